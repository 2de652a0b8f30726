// Where the native readers read their text argument: the string's buffer by node (reading
// allocates, and a collection may move the buffer), its unit, and the characters left to read.
#pragma once
#include <cstdint>

#include "datatypes/series.h"
#include "datatypes/string.h"
#include "runtime/memory.h"

namespace text_cursor {

struct cursor_t {
    alloc::node_t node = 0;
    uint32_t unit = 1;
    uint32_t at = 0, end = 0;

    // From the string's index to its tail; an index past the tail leaves nothing to read.
    void open(const cell_t* text) {
        alloc::series_buffer_t* b = series::buffer(text);
        node = series::node_of(text);
        unit = b->unit();
        end = (b->tail - b->head) / unit;
        at = series::index_of(text) < end ? series::index_of(text) : end;
    }

    const uint8_t* base() const { return alloc::buffer_of(node)->head_ptr(); }
    uint32_t char_at(const uint8_t* p, uint32_t i) const { return string::get_char(p + i * unit, unit); }
};

}  // namespace text_cursor
