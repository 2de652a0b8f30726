// block! internals: the ts_ primitives, constructors, single-cell insertion, lookups and cloning.
#include "datatypes/block.h"

#include <cstring>

#include "datatypes/none.h"
#include "datatypes/series-internal.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "runtime/actions.h"
#include "runtime/collector.h"
#include "runtime/hooks.h"
#include "runtime/root.h"
#include "runtime/stack.h"

using alloc::series_buffer_t;

namespace block {

namespace {
inline cell_t* start_of(series_buffer_t* s) { return reinterpret_cast<cell_t*>(s->head_ptr()); }
// Counts from the start of the buffer's data, not from a value's head. The head and tail fields
// are byte offsets, hence the division.
inline int32_t cells_in(const series_buffer_t* s) {
    return static_cast<int32_t>((s->tail - s->head) / sizeof(cell_t));
}
inline void set_tail(series_buffer_t* s, const cell_t* end) {
    s->tail = static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(end) - s->data());
}
}  // namespace

// With 3 cells in the buffer and a head of 5 this gives -2; use length() where a count is needed.
int32_t ts_length_q(const cell_t* b) { return cells_in(series::buffer(b)) - static_cast<int32_t>(b->w1); }

// Writes to the caller's cell when the head lies past the tail: a head of 5 over 3 cells becomes 3
// and stays so.
cell_t* ts_head(cell_t* b) {
    series_buffer_t* s = series::buffer(b);
    int32_t n = cells_in(s);
    if (static_cast<int32_t>(b->w1) > n) b->w1 = static_cast<uint32_t>(n);
    return start_of(s) + b->w1;
}

cell_t* ts_tail(const cell_t* b) { return series::buffer(b)->tail_cell(); }

bool ts_tail_q(const cell_t* b) { return static_cast<int32_t>(b->w1) == cells_in(series::buffer(b)); }

// The index counts from the buffer start, so callers add the head (w1) themselves. There is no
// bounds check.
cell_t* ts_abs_at(const cell_t* b, uint32_t index) { return start_of(series::buffer(b)) + index; }

void clear_at_head(cell_t* b) {
    series_buffer_t* s = series::buffer(b);
    hooks::changing(s);
    if (static_cast<int32_t>(b->w1) < cells_in(s)) set_tail(s, start_of(s) + b->w1);
}

// The index is absolute, as in ts_abs_at, and must not exceed the number of cells in use, since
// the tail is set to it unchecked.
void truncate_at(cell_t* b, uint32_t index) {
    series_buffer_t* s = series::buffer(b);
    hooks::changing(s);
    set_tail(s, start_of(s) + index);
}

namespace {
// The growth of append_cell: the value is held while the block expands, as the caller may
// keep it nowhere else (a series just made and popped, a C++ local) and the expansion may
// collect.
[[gnu::noinline]] cell_t* append_growing(cell_t* b, const cell_t* value) {
    collector::held_cell v(*value);  // a copy: the value may also live in the buffer that grows
    cell_t* c = alloc::block_tail_cell(b);
    *c = v.value;
    return c;
}
}  // namespace

cell_t* append_cell(cell_t* b, const cell_t* value) {
    series_buffer_t* s = series::buffer(b);
    // Offsets and size are in bytes: with a tail of 48 and a size of 64 one more 16-byte cell just
    // fits, and with a tail of 64 the block has to grow.
    if (s->tail + sizeof(cell_t) > static_cast<uint32_t>(s->size)) return append_growing(b, value);
    cell_t v = *value;
    hooks::changing(s);
    cell_t* c = s->tail_cell();
    *c = v;
    s->tail += sizeof(cell_t);
    return c;
}

// Opens a gap by moving the following cells up one place, then writes the value there. The value
// is copied first because it may live in the very buffer that is expanded or shifted.
cell_t* insert_cell(cell_t* b, const cell_t* value, bool advance, bool at_start) {
    cell_t v = *value;
    series_buffer_t* s = series::buffer(b);
    hooks::changing(s);
    uint32_t need = (s->tail - s->head) + sizeof(cell_t);
    if (static_cast<uint32_t>(s->size) < need + s->head) {
        collector::held_cell hold(v);  // as in append_cell (node ids never move: v stays good)
        // Asks for twice the need, so that repeated inserts seldom expand: a full block of 4 cells
        // needs 80 bytes and requests 160, room for 10 cells.
        alloc::expand_series_copy(s, need * 2);
    }
    s = series::buffer(b);
    cell_t* start = start_of(s);
    int32_t n = cells_in(s);
    int32_t head = static_cast<int32_t>(b->w1) > n ? n : static_cast<int32_t>(b->w1);
    cell_t* pos = at_start ? start : start + head;
    cell_t* tail = s->tail_cell();
    if (pos != tail) std::memmove(pos + 1, pos, static_cast<size_t>(tail - pos) * sizeof(cell_t));
    s->tail += sizeof(cell_t);
    *pos = v;
    // With at_start this keeps the head on the cell it was on before the shift; otherwise it puts
    // the head just after the new value.
    if (advance) b->w1++;
    return b;
}

// Scans every cell from the head, not just key positions, and returns the one after the first
// matching word, set-word, get-word or lit-word. Unless strict, both symbols are resolved, so
// aliases match. A word in the last place, like no match, gives the shared none cell, which
// callers must not write to.
cell_t* select_word(cell_t* b, const cell_t* w, bool strict) {
    uint32_t sym = static_cast<uint32_t>(word::symbol_of(w));
    if (!strict) sym = symbol::resolve(sym);
    cell_t* p = ts_head(b);
    cell_t* tail = ts_tail(b);
    for (; p < tail; p++) {
        uint32_t t = cell::type_of(p);
        if (t != type::word && t != type::set_word && t != type::get_word && t != type::lit_word)
            continue;
        uint32_t ps = static_cast<uint32_t>(word::symbol_of(p));
        if (!strict) ps = symbol::resolve(ps);
        if (ps == sym) return p + 1 < tail ? p + 1 : &none::value;
    }
    return &none::value;
}

namespace {
// Deep-clones the nested blocks of a fresh clone held in `c` (a stack cell).
void clone_nested(cell_t* c, bool paths) {
    int32_t n = length(c);
    cell_t* cells = start_of(series::buffer(c));  // re-derived after each nested clone, which allocates
    for (int32_t i = 0; i < n; i++) {
        cell_t* p = cells + i;
        uint32_t t = cell::type_of(p);
        if (t != type::block && !(paths && (t == type::paren || series::path_type_q(t)))) continue;
        // clone returns a header holding the type alone. The saved header puts back the other bits
        // of the nested value.
        uint32_t header = p->header;
        cell_t nested = *p;
        cell_t* copy = clone(&nested, true, paths);
        copy->header = header;
        cells = start_of(series::buffer(c));
        cells[i] = *copy;
        stack::pop(1);
    }
}
}  // namespace

// The result is left on the value stack for the caller to pop. The source cell is copied and its
// node held, because the allocation below may collect and may move the buffer the cell lives in.
cell_t* clone(const cell_t* source, bool deep, bool paths) {
    cell_t src = *source;
    collector::held_node hold(src.w2);
    int32_t n = length(&src);
    cell_t* c = stack::push_slot();
    *c = cell::unset();
    alloc::node_t node = alloc::alloc_cells(static_cast<uint32_t>(n > 0 ? n : 1));
    c->w2 = node;
    c->header = type::block;
    // A copy of the library's code stays the library's.
    alloc::buffer_of(node)->flags |= alloc::buffer_of(src.w2)->flags & alloc::flag_library;
    if (n > 0) {
        series_buffer_t* t = alloc::buffer_of(node);
        std::memcpy(start_of(t), ts_head(&src), static_cast<size_t>(n) * sizeof(cell_t));
        // The tail must be set before the nested clones: clone_nested takes its count from it.
        t->tail = t->head + static_cast<uint32_t>(n) * sizeof(cell_t);
        if (deep) clone_nested(c, paths);
    }
    c->header = cell::type_of(&src);
    return c;
}

// Constructors.

cell_t* make_at(cell_t* c, int32_t capacity) {
    // While the allocation runs the cell is typed unset, so a collection does not follow the stale
    // node in w2.
    cell::set_type(c, type::unset);
    c->w1 = 0;
    c->w2 = alloc::alloc_cells(static_cast<uint32_t>(capacity < 1 ? 1 : capacity));
    c->w3 = 0;
    cell::set_type(c, type::block);
    return c;
}

namespace {
cell_t* new_cell_in(cell_t* parent) {
    return parent ? alloc::block_tail_cell(parent) : boot::root_append(nullptr);
}
}  // namespace

cell_t* make_fixed_in(cell_t* parent, int32_t capacity) {
    uint32_t n = static_cast<uint32_t>(capacity < 1 ? 1 : capacity);
    alloc::node_t node = alloc::alloc_fixed_series(n, sizeof(cell_t), 0);
    cell_t* c = new_cell_in(parent);
    *c = cell::block(node);
    return c;
}

cell_t* make_in(cell_t* parent, int32_t capacity) {
    // No cell refers to the new node yet, and getting the parent's tail cell may allocate, so the
    // node is held until it is stored.
    collector::held_node h(alloc::alloc_cells(static_cast<uint32_t>(capacity < 1 ? 1 : capacity)));
    cell_t* c = new_cell_in(parent);
    *c = cell::block(h.node);
    return c;
}

cell_t* push_only(int32_t capacity) {
    // make_at keeps the upper header bits, so the slot is overwritten first to drop whatever an
    // earlier value left there.
    cell_t* c = stack::push_slot();
    *c = cell::unset();
    return make_at(c, capacity);
}

// Support of compiled code.

}  // namespace block
