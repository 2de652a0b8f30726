// Reading the parse input: its limit, its elements and copies of its parts.
#include <cstring>

#include "datatypes/binary.h"
#include "datatypes/block.h"
#include "datatypes/string.h"
#include "evaluator/parse-internal.h"

namespace parse {

cell_t engine_t::element(uint32_t index) const {
    alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(input));
    switch (k()) {
        case k_block: return b->head_cell()[index];
        case k_binary: return cell::integer(b->head_ptr()[index]);
        default: {
            // Characters are stored unit bytes wide, so index 3 with a unit of 2 reads from byte 6
            // past the head.
            uint32_t u = b->unit();
            return cell::char_(string::get_char(b->head_ptr() + index * u, u));
        }
    }
}

// Copies the elements [from, to) into a new series; a to at or before from gives an empty one.
// Both must lie within the input's tail.
void engine_t::copy_part(uint32_t from, uint32_t to, cell_t* out) const {
    uint32_t n = to > from ? to - from : 0;
    uint32_t t = cell::type_of(input);
    *out = cell::unset();
    uint32_t unit;
    switch (k()) {
        case k_block: block::make_at(out, static_cast<int32_t>(n)); unit = sizeof(cell_t); break;
        case k_binary: binary::make_at(out, n); unit = 1; break;
        default:
            unit = alloc::buffer_of(series::node_of(input))->unit();
            string::make_at(out, n, unit);
            break;
    }
    // Both buffers re-read after the allocation.
    alloc::series_buffer_t* d = alloc::buffer_of(series::node_of(out));
    alloc::series_buffer_t* s = alloc::buffer_of(series::node_of(input));
    std::memcpy(d->head_ptr(), s->head_ptr() + from * unit, n * unit);
    // tail is a byte offset in the buffer, not a count: three elements of unit 2 put it at head +
    // 6.
    d->tail = d->head + n * unit;
    // The copy is built as one of three kinds, and takes the input's exact type last.
    cell::set_type(out, t);
}

}  // namespace parse
