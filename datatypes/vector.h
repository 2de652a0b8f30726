// vector!: numbers or characters of one element type packed in a byte series.
//   w1 the position (in elements), w2 the series' node (its unit is the element size),
//   w3 the element type: char! or integer! (1, 2 or 4 bytes), float! (4 or 8), percent! (8).
// The series actions inherited from string! reach the elements through get_value/set_value.
#pragma once
#include <cstdint>

#include "runtime/actions.h"
#include "runtime/cell.h"

namespace vector {

// The element type (w3): char!, integer!, float! or percent!'s id.
inline uint32_t element_type_of(const cell_t* v) {
    TUL_ASSERT(cell::is(v, type::vector));
    return v->w3;
}
inline void set_element_type(cell_t* v, uint32_t element_type) {
    TUL_ASSERT(cell::is(v, type::vector));
    v->w3 = element_type;
}

may_allocate cell_t* make_at(cell_t* c, int64_t count, uint32_t element_type, uint32_t unit);
cell_t get_value(const uint8_t* p, uint32_t unit, uint32_t element_type);
may_allocate cell_t* push_value(const uint8_t* p, uint32_t unit, uint32_t element_type);
// Stores the value; a value of the other group (numbers vs. characters) raises invalid-type.
void set_value(uint8_t* p, const cell_t* value, uint32_t unit, uint32_t element_type);
// The same, for a value that must have exactly the element type (invalid-arg otherwise).
void store(uint8_t* p, const cell_t* value, uint32_t unit, uint32_t element_type);
may_allocate cell_t* to_block(const cell_t* v, cell_t* block);

void init();

}  // namespace vector
