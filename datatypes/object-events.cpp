// object! accessors and change events: the event record, on-change* and on-deep-change*, and
// `set` with an object target.
#include <vector>

#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/none.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "runtime/collector.h"
#include "runtime/raise.h"
#include "runtime/hooks.h"
#include "runtime/ownership.h"
#include "runtime/stack.h"
#include "datatypes/words.h"

namespace object {

namespace {

uint32_t class_counter = first_class_id;

constexpr int record_cells = 4;
enum record_cell : int { change_numbers = 0, change_spec = 1, deep_numbers = 2, deep_spec = 3 };

cell_t* record_of(node_t events) { return alloc::buffer_of(events)->cells(); }

// A record's numbers cell: the field index (-1: no such handler) and the local count, each a
// full word, in a cell the collector passes over.
cell_t numbers(int32_t index, int32_t count) {
    cell_t c = cell::none();
    c.w1 = static_cast<uint32_t>(index);
    c.w2 = static_cast<uint32_t>(count);
    return c;
}

uint32_t canonical_symbol(int32_t symbol) { return symbol::resolve(static_cast<uint32_t>(symbol)); }

cell_t* values_of(node_t ctx) { return alloc::buffer_of(context::values_of(context::cell_of(ctx)))->cells(); }

// The index of a handler field, read from the record; -1 without a record or that handler.
int32_t handler_index(const cell_t* obj, int which) {
    if (!obj->w3) return -1;
    return static_cast<int32_t>(record_of(obj->w3)[which].w1);
}

// The handler's local count, recomputed when the field holds a function of another spec.
void refresh_count(node_t events, int which, const cell_t* handler) {
    cell_t* r = record_of(events);
    if (cell::is(&r[which + 1], type::block) && r[which + 1].w2 == handler->w2) return;
    r[which].w2 = static_cast<uint32_t>(function::count_locals(handler->w2, 0, false));
    r[which + 1] = cell::block(handler->w2);
}

// Calls a handler with the given arguments; its result is dropped.
void call_handler(const cell_t* handler, const cell_t* args, int count, const cell_t* name, int kind) {
    cell_t* top = stack::top;
    hooks::call_with(handler, args, count, name, kind);
    stack::top = top;
}

}  // namespace

// ---- accessors -------------------------------------------------------------------------------

void update_owner(const cell_t* obj) {
    cell_t v = *obj;
    v.header &= ~cell::new_line_flag;
    *context::owner_of(obj->w1) = v;
}

cell_t* push(node_t ctx, uint32_t class_id) {
    // A context whose values were never written takes its preset unset cells.
    alloc::series_buffer_t* values = alloc::buffer_of(context::values_of(context::cell_of(ctx)));
    if (values->tail == 0) values->tail = static_cast<uint32_t>(context::word_count(ctx)) * sizeof(cell_t);
    cell_t* c = stack::push_slot();
    *c = cell::object(type::object, ctx, class_id);
    update_owner(c);
    return c;
}

cell_t* make_at(cell_t* c, int32_t capacity) {
    cell::set_type(c, type::unset);  // the collector may mark the target while the context is made
    node_t ctx = context::make_node(capacity, false, true, nullptr, context::object_kind);
    alloc::buffer_of(context::values_of(context::cell_of(ctx)))->tail = 0;
    c->header = (c->header & cell::new_line_flag) | type::object;
    c->w1 = ctx;
    c->w2 = 0;
    c->w3 = 0;
    update_owner(c);
    return c;
}

uint32_t next_class_id() { return ++class_counter; }

int32_t find_word(const cell_t* obj, const cell_t* word) {
    return context::find_word(context::cell_of(obj->w1), ::word::symbol_of(word), true);
}

cell_t* select_value(const cell_t* obj, const cell_t* word) {
    int32_t i = find_word(obj, word);
    return i < 0 ? &none::value : values_of(obj->w1) + i;
}

cell_t* word_at(node_t ctx, int32_t index) { return context::word_at(ctx, index); }

cell_t* field_of(const cell_t* obj, int32_t symbol) {
    if (!obj || symbol < 0 || !cell::is(obj, type::object)) return nullptr;
    return context::value_of_symbol(symbol, obj->w1);
}

cell_t* system_object() {
    if (words::system_ < 0 || !context::global) return nullptr;
    cell_t* sys = context::value_of_symbol(words::system_, context::global);
    return sys && cell::is(sys, type::object) ? sys : nullptr;
}

cell_t* get_values(const cell_t* obj) { return values_of(obj->w1); }
int32_t get_size(const cell_t* obj) { return context::word_count(obj->w1); }

void clear_new_lines(alloc::series_buffer_t* b) {
    for (cell_t* c = b->cells(); c < b->tail_cell(); c++) c->header &= ~cell::new_line_flag;
}

// ---- change events ---------------------------------------------------------------------------

node_t make_events(node_t spec1, node_t spec2, int32_t index1, int32_t count1, int32_t index2,
                   int32_t count2) {
    node_t events = alloc::alloc_cells(record_cells);
    cell_t* r = record_of(events);
    r[change_numbers] = numbers(index1, count1);
    r[change_spec] = spec1 ? cell::block(spec1) : cell::none();
    r[deep_numbers] = numbers(index2, count2);
    r[deep_spec] = spec2 ? cell::block(spec2) : cell::none();
    alloc::buffer_of(events)->tail = record_cells * sizeof(cell_t);
    return events;
}

node_t find_events(const cell_t* ctx) {
    node_t node = context::node_of(ctx);
    uint32_t change = canonical_symbol(::word::symbol_of(words::w::on_change_entry));
    uint32_t deep = canonical_symbol(::word::symbol_of(words::w::on_deep_change_entry));
    int32_t index[2] = {-1, -1};
    alloc::series_buffer_t* words = alloc::buffer_of(context::words_block(node));
    int32_t n = static_cast<int32_t>(words->tail / sizeof(cell_t));
    for (int32_t i = 0; i < n; i++) {
        uint32_t s = ::word::canonical_of(words->cells() + i);
        if (s == change) index[0] = i;
        if (s == deep) index[1] = i;
    }
    if (index[0] < 0 && index[1] < 0) return 0;
    node_t spec[2] = {0, 0};
    int32_t count[2] = {0, 0};
    for (int k = 0; k < 2; k++) {
        if (index[k] < 0) continue;
        const cell_t* v = values_of(node) + index[k];
        if (!cell::is(v, type::function) && !cell::is(v, type::routine)) {
            cell_t w = *context::word_at(node, index[k]);
            ::word::set_context(&w, node);
            cell_t dt = cell::datatype(cell::type_of(v));
            fire(err::script_bad_field_set, &w, &dt);
        }
        spec[k] = function::spec_node(v);
        count[k] = function::count_locals(function::spec_node(v), 0, false);
    }
    return make_events(spec[0], spec[1], index[0], count[0], index[1], count[1]);
}

void attach_events(cell_t* obj) {
    // The words of most objects were found to name no handler when their prototype was made:
    // the flag travels with the words (copy_context) and goes when a word is added.
    cell_t* ctx = context::cell_of(obj->w1);
    node_t events = 0;
    if (!(ctx->header & cell::context_no_handlers_flag)) {
        events = find_events(ctx);
        if (!events) context::cell_of(obj->w1)->header |= cell::context_no_handlers_flag;
    }
    obj->w3 = events;
    update_owner(obj);
    if (on_deep_change_q(obj)) {
        cell_t o = *obj;
        collector::held_cell hold(o);
        ownership::bind_owner(&hold.value, &hold.value, &none::value);
    }
}

bool on_deep_change_q(const cell_t* obj) { return handler_index(obj, deep_numbers) != -1; }
int32_t change_handler_index(const cell_t* obj) { return handler_index(obj, change_numbers); }
int32_t deep_handler_index(const cell_t* obj) { return handler_index(obj, deep_numbers); }

void fire_on_change(const cell_t* obj_in, const cell_t* word_in, const cell_t* old_value,
                    const cell_t* new_value) {
    cell_t obj = *obj_in;
    int32_t index = handler_index(&obj, change_numbers);
    if (index < 0) return;
    cell_t handler = values_of(obj.w1)[index];
    if (!cell::is(&handler, type::function)) fire(err::script_invalid_obj_evt, &handler);
    refresh_count(obj.w3, change_numbers, &handler);
    cell_t args[3] = {*word_in, *old_value, *new_value};
    // A field set while the object is being made arrives as its set-word; handlers get a word.
    if (cell::is(&args[0], type::set_word)) cell::set_type(&args[0], type::word);
    // A field the prototype lacked had no value before: the watcher is told none, which every
    // watcher's `old` takes.
    if (cell::is(&args[1], type::unset)) args[1] = none::value;
    if (::word::context_of(&args[0]) != obj.w1 || ::word::index_of(&args[0]) < 0)
        context::bind_word(context::cell_of(obj.w1), &args[0]);
    collector::held_cell hold_obj(obj);
    call_handler(&handler, args, 3, words::w::on_change_entry, hooks::callback::change);
}

void fire_on_deep_change(const cell_t* owner_in, const cell_t* word, const cell_t* target,
                         const cell_t* action, const cell_t* value, int32_t index, int32_t part) {
    cell_t owner = *owner_in;
    if (!owner.w3) fire(err::script_invalid_obj_evt, &owner);
    int32_t at = handler_index(&owner, deep_numbers);
    if (at < 0) return;
    cell_t handler = values_of(owner.w1)[at];
    if (!cell::is(&handler, type::function)) return;
    refresh_count(owner.w3, deep_numbers, &handler);
    cell_t args[7] = {owner,
                      *word,
                      *target,
                      *action,
                      value ? *value : none::value,
                      cell::integer(index),
                      cell::integer(part)};
    call_handler(&handler, args, 7, words::w::on_deep_change_entry, hooks::callback::deep_change);
}

// ---- set with an object target ---------------------------------------------------------------

void set_many(cell_t* obj_in, const cell_t* value_in, bool any, bool only, bool some) {
    cell_t obj = *obj_in, value = *value_in;
    collector::held_cell hold_obj(obj), hold_value(value);
    node_t ctx = obj.w1;
    int32_t change = handler_index(&obj, change_numbers);
    int32_t deep = handler_index(&obj, deep_numbers);
    int32_t n = context::word_count(ctx);
    bool from_block = !only && cell::is(&value, type::block);
    bool from_object = !only && cell::is(&value, type::object);

    // The value field i gets (nullptr: skip the field).
    auto source = [&](int32_t i) -> const cell_t* {
        if (from_block) {
            uint32_t at = series::index_of(&value) + static_cast<uint32_t>(i);
            alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(&value));
            return at < b->tail / sizeof(cell_t) ? b->cells() + at : &none::value;
        }
        if (from_object) {
            int32_t j = find_word(&value, context::word_at(ctx, i));
            return j < 0 ? nullptr : values_of(value.w1) + j;
        }
        return &value;
    };

    if ((from_block || from_object) && !some && !any) {
        for (int32_t i = 0; i < n; i++) {
            const cell_t* v = source(i);
            if (v && cell::is(v, type::unset)) {
                cell_t w = *context::word_at(ctx, i);
                ::word::set_context(&w, ctx);
                fire(err::script_need_value, &w);
            }
        }
    }
    for (int32_t i = 0; i < n; i++) {
        const cell_t* src = source(i);
        if (!src) continue;
        cell_t v = *src;
        if (some && (from_block || from_object) && cell::is(&v, type::none)) continue;
        cell_t* slot = values_of(ctx) + i;
        if (obj.w3 && i != change && i != deep) {
            cell_t* old = stack::push(slot);
            *(values_of(ctx) + i) = v;
            (values_of(ctx) + i)->header &= ~cell::new_line_flag;
            cell_t w = *context::word_at(ctx, i);
            fire_on_change(&obj, &w, old, &v);
            stack::pop(1);
        } else {
            *slot = v;
            slot->header &= ~cell::new_line_flag;
        }
        context::mark_changed(ctx, i);
    }
}

}  // namespace object
