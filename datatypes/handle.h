// handle!: an operating-system object carried as an opaque value: w1 its class, w2 its value
// (a descriptor or a handle-table index, as the maker chooses), w3 always -1.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/cell.h"

namespace handle {

enum class_id : uint32_t { null = 0, fd = 1, monitor = 2, window = 3, font = 4, rich_text = 5 };
constexpr uint32_t class_count = 6;

inline uint32_t class_of(const cell_t* h) {
    TUL_ASSERT(cell::is(h, type::handle));
    return h->w1;
}
inline uint32_t value_of(const cell_t* h) {
    TUL_ASSERT(cell::is(h, type::handle));
    return h->w2;
}
inline void set_class(cell_t* h, uint32_t cls) {
    TUL_ASSERT(cell::is(h, type::handle));
    h->w1 = cls;
}
inline void set_value(cell_t* h, uint32_t value) {
    TUL_ASSERT(cell::is(h, type::handle));
    h->w2 = value;
}

void init();
void init_names();
const char* class_name(uint32_t cls);  // "null", "fd" ... ; null outside the table

cell_t* make_at(cell_t* c, uint32_t value, uint32_t cls);

std::string form_text(const cell_t* c);                // "000000FFh"
std::string mold_text(const cell_t* c, bool all);      // "#[handle! 000000FFh monitor]" / "handle!"

}  // namespace handle
