// object!: a context of kind object with an identity. The cell:
//   header  type object! (error! and port! share the layout under their own ids)
//   w1      node of the object's context (heap values)
//   w2      class id: objects of one shape share it
//   w3      node of the event record, or 0 when the object has no change handlers
// Cell 1 of the context node (the owner) holds a copy of the object value: every operation
// that sets w2 or w3 writes it there again.
//
// Event record: a series of four cells, written in place.
//   [0] on-change*:      w1 the field's index (-1 when the object has no such field, a full
//                        word: objects may have more fields than 16 bits count), w2 the
//                        handler's /local count
//   [1]                  the handler's spec block (none until known): the local count is
//                        recomputed when the field is given a function with another spec
//   [2], [3]             the same for on-deep-change*
#pragma once
#include <cstdint>

#include "runtime/actions.h"
#include "runtime/cell.h"
#include "runtime/memory.h"

namespace object {

using alloc::node_t;

constexpr uint32_t first_class_id = 1000000;  // ids made at run time count up from here

// ---- accessors -------------------------------------------------------------------------------

// object!, error! and port! cells.
inline bool object_cell_q(const cell_t* obj) {
    uint32_t t = cell::type_of(obj);
    return t == type::object || t == type::error || t == type::port;
}
inline node_t context_of(const cell_t* obj) {
    TUL_ASSERT(object_cell_q(obj));
    return obj->w1;
}
inline uint32_t class_of(const cell_t* obj) {
    TUL_ASSERT(object_cell_q(obj));
    return obj->w2;
}
inline node_t events_of(const cell_t* obj) {
    TUL_ASSERT(object_cell_q(obj));
    return obj->w3;
}
inline void set_context(cell_t* obj, node_t ctx) {
    TUL_ASSERT(object_cell_q(obj));
    obj->w1 = ctx;
}
inline void set_class(cell_t* obj, uint32_t class_id) {
    TUL_ASSERT(object_cell_q(obj));
    obj->w2 = class_id;
}
inline void set_events(cell_t* obj, node_t record) {
    TUL_ASSERT(object_cell_q(obj));
    obj->w3 = record;
}
// The first field index of the object's change and deep-change handlers, from its events record;
// -1 without a record or that handler.
int32_t change_handler_index(const cell_t* obj);
int32_t deep_handler_index(const cell_t* obj);

// Constructors: a pushed object! over an existing context, and an empty object in a cell.
may_allocate cell_t* push(node_t ctx, uint32_t class_id);
may_allocate cell_t* make_at(cell_t* c, int32_t capacity);
uint32_t next_class_id();
// Writes the object value into its context's owner cell.
void update_owner(const cell_t* obj);

int32_t find_word(const cell_t* obj, const cell_t* word);  // canonical lookup; -1 when absent
cell_t* select_value(const cell_t* obj, const cell_t* word);  // the value cell, or none's
// The value of a field by symbol id (any case), or null when obj is no object or lacks it.
cell_t* field_of(const cell_t* obj, int32_t symbol);
// The object the global word `system` holds, or null before it exists. Run-time settings are
// read from it live (system/state/stack-trace, system/locale/months). Both pointers are good
// until the next allocation.
cell_t* system_object();
cell_t* word_at(node_t ctx, int32_t index);
cell_t* get_values(const cell_t* obj);
int32_t get_size(const cell_t* obj);
void clear_new_lines(alloc::series_buffer_t* b);

// ---- change events ---------------------------------------------------------------------------

may_allocate node_t make_events(node_t spec1, node_t spec2, int32_t index1, int32_t count1,
                                int32_t index2, int32_t count2);
// The record for the handlers the context holds, or 0 when it has none; raises script
// bad-field-set when a handler field holds something else than a function.
may_allocate node_t find_events(const cell_t* ctx);
may_allocate void attach_events(cell_t* obj);
bool on_deep_change_q(const cell_t* obj);
may_allocate void fire_on_change(const cell_t* obj, const cell_t* word, const cell_t* old_value,
                                 const cell_t* new_value);
may_allocate void fire_on_deep_change(const cell_t* owner, const cell_t* word, const cell_t* target,
                                      const cell_t* action, const cell_t* value, int32_t index,
                                      int32_t part);
// `set` with an object target.
may_allocate void set_many(cell_t* obj, const cell_t* value, bool any, bool only, bool some);

// ---- making and copying ----------------------------------------------------------------------

may_allocate cell_t* make(cell_t* proto, cell_t* spec, int type);
may_allocate cell_t* construct(const cell_t* spec, const cell_t* proto, bool only);
may_allocate bool construct_fields(node_t ctx, const cell_t* spec, bool only);
may_allocate cell_t* clone(const cell_t* source, cell_t* dest, bool deep, const cell_t* types,
                           bool fresh_events);
may_allocate void copy_from_prototype(node_t proto_ctx, node_t new_ctx, bool scalars);
may_allocate bool rebind_functions(node_t new_ctx, node_t spec_ctx);
may_allocate void rebind_function(node_t ctx, int32_t index);

// ---- actions ---------------------------------------------------------------------------------

// The field lines of form (mold = false) and mold: opts.indent is the level of the lines.
may_allocate int serialize(cell_t* obj, cell_t* buffer, mold_opts_t opts, bool indent, bool mold);
may_allocate cell_t* reflect(cell_t* value, int field_symbol);
may_allocate int form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part);
may_allocate int mold(cell_t* value, cell_t* buffer, mold_opts_t opts);
may_allocate cell_t* eval_path(cell_t* parent, cell_t* element, const path_step_t& step);
int compare(cell_t* value, cell_t* other, int mode);
may_allocate cell_t* copy(cell_t* value, cell_t* result, cell_t* part, bool deep, cell_t* kind);
cell_t* select(cell_t* series, cell_t* value, const find_opts_t& opts);
may_allocate cell_t* put(cell_t* series, cell_t* key, cell_t* value, bool case_);
may_allocate cell_t* modify(cell_t* target, cell_t* field, cell_t* value, bool case_);

void init();

}  // namespace object
