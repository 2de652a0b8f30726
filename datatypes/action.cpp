// action! values.
#include "datatypes/action.h"

namespace action {

entry_t table[table_size] = {};

}  // namespace action
