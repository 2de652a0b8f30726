// native! values.
#include "datatypes/native.h"

#include "runtime/throw.h"

namespace native {

entry_t table[table_size] = {};
int filled = 0;

int register_entry(entry_t fn) {
    if (filled >= table_size) rt::fatal(101);
    table[filled++] = fn;
    return filled;
}

}  // namespace native
