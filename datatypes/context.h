// Contexts: a word table and the values of those words, in the same order.
//
// A context node is a series of two cells: [0] the context! cell, [1] the owner (a copy of the
// function, native, action, routine or object value whose context this is; unset for the
// global context). The context! cell:
//   header  type context!, the kind, stack-held values, made for an object (runtime/cell.h)
//   w1      node of the word table (a symbols-kind hash record; its keys block holds one word
//           cell per word, in index order)
//   w2      heap context: node of the values block;
//           stack-held context: 1 + the value-stack cell index of the running call's first
//           argument cell (value i is that cell + i), 0 while no call of the owner runs
//   w3      the context's own node, so that a copy of the cell (a native's more block keeps
//           one) still names its context
// A word cell keeps its context node in w1 and its index in w3 (cell::no_index while unresolved).
//
// Objects of one shape share one word table (an object made from a prototype takes the
// prototype's): the context! cell's shared flag says the table may have other users. A shared
// table is never changed: its words' w1 names whichever context made it, so a word read from
// the keys is bound to the context it is read for before it is handed out. A context that adds
// a word first takes a copy of its own (own_table).
//
// An object's changed marks (a bit a field) are kept beside its values, not in the table, so
// that setting a field leaves the table shared. The node grows a third cell at the first mark
// (most objects never have one: make clears its own): a none! cell whose w1-w3 hold the marks
// of fields 0-95, or, once a field beyond them is marked, a binary! cell naming a byte series
// with every field's mark (bit i % 8 of byte i / 8; bytes past its tail are clear), which the
// collector keeps through the cell.
#pragma once
#include <cstdint>

#include "runtime/cell.h"
#include "runtime/hashtab.h"
#include "runtime/memory.h"
#include "runtime/stack.h"

namespace context {

using alloc::node_t;

enum kind : uint32_t { global_kind = 0, function_kind = 1, object_kind = 2 };

extern node_t global;  // the global context's node (held by the collector through the root)

// object!'s change notification, installed by its module: called after a field of an object
// with an event record was set, with the old value (pushed) and the new one.
using change_hook_t = void (*)(cell_t* owner, cell_t* word, cell_t* old_value, cell_t* new_value);
extern change_hook_t on_change_hook;

// Node and cell access. A context is passed as its node or as its context! cell (cell 0 of
// the node); cells move with the buffer, so re-derive them after any allocation.
// Inline: making and binding objects reach them many times for each object.
inline cell_t* cell_of(node_t ctx) { return alloc::buffer_of(ctx)->cells(); }       // cell 0
inline cell_t* owner_of(node_t ctx) { return alloc::buffer_of(ctx)->cells() + 1; }  // cell 1
node_t node_of(const cell_t* ctx_cell);
inline void set_node(cell_t* ctx_cell, node_t ctx) {
    TUL_ASSERT(cell::is(ctx_cell, type::context));
    ctx_cell->w3 = ctx;
}
// The word table's node (w1).
inline node_t table_of(const cell_t* ctx_cell) {
    TUL_ASSERT(cell::is(ctx_cell, type::context));
    return ctx_cell->w1;
}
inline void set_table(cell_t* ctx_cell, node_t table) {
    TUL_ASSERT(cell::is(ctx_cell, type::context));
    ctx_cell->w1 = table;
}
// w2: the values block's node (heap context) or the frame word (stack-held: 1 + the value-stack
// index of the first argument, 0 while no call runs).
inline uint32_t values_of(const cell_t* ctx_cell) {
    TUL_ASSERT(cell::is(ctx_cell, type::context));
    return ctx_cell->w2;
}
inline void set_values(cell_t* ctx_cell, uint32_t values) {
    TUL_ASSERT(cell::is(ctx_cell, type::context));
    ctx_cell->w2 = values;
}
inline uint32_t kind_of(const cell_t* ctx_cell) { return cell::context_kind(ctx_cell); }
inline bool stack_held_q(const cell_t* ctx_cell) { return cell::context_stack_held_q(ctx_cell); }
inline bool shared_q(const cell_t* ctx_cell) { return ctx_cell->header & cell::context_shared_flag; }
// Gives a context whose table is shared a copy of its own (keys bound to it).
may_allocate void own_table(node_t ctx);
// Points the table's words at the context, unless the table is shared.
void claim_words(node_t ctx);
inline node_t word_table(node_t ctx) { return cell_of(ctx)->w1; }
// The keys block of the word table.
inline node_t words_block(node_t ctx) { return hashtab::record(word_table(ctx))->keys; }
inline int32_t word_count(node_t ctx) {
    return static_cast<int32_t>(alloc::buffer_of(words_block(ctx))->tail / sizeof(cell_t));
}
// The word-table entry.
inline cell_t* word_at(node_t ctx, int32_t index) { return alloc::buffer_of(words_block(ctx))->cells() + index; }
// The cell holding value `index`: the argument frame's cell for a stack-held context, the
// values block's cell otherwise; nullptr when the context has no values (no running call).
inline cell_t* value_at(node_t ctx, int32_t index) {
    cell_t* c = cell_of(ctx);
    if (c->w2 == 0) return nullptr;
    if (stack_held_q(c)) return stack::bottom + (c->w2 - 1) + index;
    return alloc::buffer_of(c->w2)->cells() + index;
}

// Changed marks.
constexpr int32_t inline_marks = 96;
// The marks cell, or nullptr while the context has no marks.
inline cell_t* marks_of(node_t ctx) {
    alloc::series_buffer_t* b = alloc::buffer_of(ctx);
    return b->tail >= 3 * sizeof(cell_t) ? b->cells() + 2 : nullptr;
}
inline uint32_t& inline_mark_word(cell_t* marks, int32_t index) {
    int32_t k = index >> 5;
    return k == 0 ? marks->w1 : k == 1 ? marks->w2 : marks->w3;
}
bool mark_in_series(const cell_t* marks, int32_t index);
// Marks field `index` when the marks have room for it, without allocating; false otherwise.
inline bool mark_in_place(node_t ctx, int32_t index) {
    cell_t* m = marks_of(ctx);
    if (!m) return false;
    if (index < inline_marks && cell::is(m, type::none)) {
        inline_mark_word(m, index) |= 1u << (index & 31);
        return true;
    }
    return mark_in_series(m, index);
}
// Marks field `index`, growing the marks as needed (mark_in_place succeeds for it afterwards).
may_allocate void mark_changed(node_t ctx, int32_t index);
bool changed_q(node_t ctx, int32_t index);
bool any_changed_q(node_t ctx);
inline void clear_changed(node_t ctx) {
    if (cell_t* m = marks_of(ctx)) *m = cell::none();
}
// Gives `to` (a context without marks) a copy of the marks of `from`.
may_allocate void copy_marks(node_t from, node_t to);

// Finding and adding words (symbol ids; any_case compares canonical ids).
int32_t find_word(const cell_t* ctx, int32_t symbol, bool any_case);
may_allocate int32_t add_word(cell_t* ctx, int32_t symbol, bool any_case, int32_t* out_index);
may_allocate int32_t add(cell_t* ctx, const cell_t* word);
may_allocate void put(cell_t* ctx, const cell_t* word, const cell_t* value);
cell_t* value_of_symbol(int32_t symbol, node_t ctx);

// The global context.
may_allocate cell_t* add_global(int32_t symbol);
may_allocate cell_t* make_global_word(int32_t symbol, bool any_case, bool respell);
may_allocate cell_t* set_global(int32_t symbol, const cell_t* value);

// Reading and writing a word's value.
may_allocate cell_t* set_in(cell_t* word, const cell_t* value, cell_t* ctx, bool notify);
may_allocate cell_t* set(cell_t* word, const cell_t* value);
cell_t* get_in(cell_t* word, cell_t* ctx);
cell_t* get(cell_t* word);

// Making contexts.
may_allocate node_t make_node(int32_t slots, bool stack_held, bool for_object, cell_t* source,
                              uint32_t kind);
may_allocate node_t make_from_spec(const cell_t* spec, bool stack_held, bool for_object, uint32_t kind);
may_allocate node_t clone_words(cell_t* holder, uint32_t kind);

// Binding.
int32_t bind_word(cell_t* ctx, cell_t* word);
cell_t* bind_block(cell_t* block, cell_t* ctx, bool self);
// Pushes the deep copy block::clone(block, true, true) makes, bound as bind_block(copy, ctx,
// false) would bind it, in one walk (context-copy.cpp).
may_allocate cell_t* copy_bound(const cell_t* block, node_t ctx);
// The same copy bound as bind_block(copy, object, true) then bind_block(copy, fn, false) would
// bind it: a method's body for a new object.
may_allocate cell_t* copy_bound_method(const cell_t* block, node_t fn, node_t object);
may_allocate bool collect_set_words(cell_t* ctx, cell_t* block);
// collect_set_words then bind_block(block, ctx, true) for a short block that holds no block,
// paren or path (an object's spec, most often), in two plain passes: 1 when the context grew, 0
// when it did not, -1 when the block is not of that kind and nothing was done.
may_allocate int collect_and_bind_flat(cell_t* ctx, cell_t* block);

void init();         // registers context!
void init_global();  // makes the global context

}  // namespace context
