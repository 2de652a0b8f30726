// object! construction and copying: make from a spec block or object (with or without a
// prototype), construct, clone, and the methods rebound to each new object.
#include <algorithm>
#include <cstring>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/none.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "runtime/actions.h"
#include "runtime/collector.h"
#include "runtime/cycle.h"
#include "runtime/raise.h"
#include "runtime/hashtab.h"
#include "runtime/hooks.h"
#include "runtime/stack.h"
#include "datatypes/words.h"

namespace object {

namespace {

alloc::series_buffer_t* values_buffer(node_t ctx) { return alloc::buffer_of(context::values_of(context::cell_of(ctx))); }
cell_t* value_at(node_t ctx, int32_t i) { return values_buffer(ctx)->cells() + i; }

// The series an object's copy gives fresh copies of (field series), and those a deep clone
// copies (deep-clone series: no hash!, binary!, vector! or image!).
inline bool field_series_q(uint32_t t) { return series::series_type_q(t); }
bool deep_clone_q(uint32_t t) { return (series::block_like_q(t) && t != type::hash) || series::string_like_q(t); }

// The types of a context's values, one bit a type (read in place); `lines` tells whether any
// of them carries a new-line mark.
uint64_t value_types(node_t ctx, bool& lines) {
    alloc::series_buffer_t* b = values_buffer(ctx);
    uint64_t types = 0;
    uint32_t marks = 0;
    for (const cell_t *v = b->cells(), *end = b->tail_cell(); v < end; v++) {
        types |= uint64_t{1} << cell::type_of(v);
        marks |= v->header;
    }
    lines = (marks & cell::new_line_flag) != 0;
    return types;
}

uint64_t types_where(bool (*pred)(uint32_t)) {
    uint64_t types = 0;
    for (uint32_t t = 0; t < type::max_types; t++)
        if (pred(t)) types |= uint64_t{1} << t;
    return types;
}

// The first value at or after `from` whose type pred selects, or -1 (read in place: nothing here
// allocates).
template <class Pred>
int32_t next_value(node_t ctx, int32_t from, Pred selected) {
    alloc::series_buffer_t* b = values_buffer(ctx);
    int32_t n = static_cast<int32_t>(b->tail / sizeof(cell_t));
    const cell_t* v = b->cells();
    for (int32_t i = from; i < n; i++)
        if (selected(cell::type_of(v + i))) return i;
    return -1;
}

// Replaces each selected value of the context by its deep copy; with rebind, a copy of an
// any-block is bound to the context (self included).
template <class Pred>
void copy_series_fields(node_t ctx, Pred selected, bool rebind) {
    for (int32_t i = next_value(ctx, 0, selected); i >= 0; i = next_value(ctx, i + 1, selected)) {
        cell_t v = *value_at(ctx, i);
        cell_t* c = actions::push_copy(&v, true, nullptr);
        if (rebind && series::block_like_q(cell::type_of(c))) context::bind_block(c, context::cell_of(ctx), true);
        cell_t copy = *c;
        copy.header = (copy.header & ~cell::new_line_flag) | (v.header & cell::new_line_flag);
        *value_at(ctx, i) = copy;
        stack::pop(1);
    }
}

const uint64_t function_types = uint64_t{1} << type::function;
const uint64_t field_series_types = types_where(field_series_q);

void rebind_all_functions(node_t ctx) {
    auto function_q = [](uint32_t t) { return t == type::function; };
    for (int32_t i = next_value(ctx, 0, function_q); i >= 0; i = next_value(ctx, i + 1, function_q))
        rebind_function(ctx, i);
}

// A new context node sharing the source context's word table, with a shallow copy of its
// values and of its changed marks. Both contexts are flagged shared, and the first of them to
// add a word takes a copy of the table for itself (context::own_table).
// The caller keeps the source alive (a held cell, or an argument on the value stack).
node_t copy_context(node_t source) {
    int32_t n = context::word_count(source);
    node_t ctx = alloc::alloc_cells(2);
    collector::held_node hold_ctx(ctx);
    {
        alloc::series_buffer_t* b = alloc::buffer_of(ctx);
        b->cells()[0] = cell::unset();
        b->cells()[1] = cell::unset();
        b->tail = 32;
    }
    uint32_t flags = cell::context_object_flag | cell::context_shared_flag |
                     (context::cell_of(source)->header & cell::context_no_handlers_flag);
    *context::cell_of(ctx) = cell::context(context::object_kind, flags, context::word_table(source), 0, ctx);
    context::cell_of(source)->header |= cell::context_shared_flag;
    if (context::marks_of(source)) context::copy_marks(source, ctx);
    node_t values = alloc::alloc_cells(static_cast<uint32_t>(n > 0 ? n : 1));
    alloc::series_buffer_t* to = alloc::buffer_of(values);
    alloc::series_buffer_t* from = values_buffer(source);
    uint32_t have = std::min(from->tail / 16, static_cast<uint32_t>(n));
    // Cell by cell: most objects have a few fields, fewer than a call of memcpy costs.
    cell_t* c = to->cells();
    const cell_t* v = from->cells();
    uint32_t i = 0;
    for (; i < have; i++) c[i] = v[i];
    for (uint32_t size = static_cast<uint32_t>(to->size) / 16; i < size; i++) c[i] = cell::unset();
    to->tail = have * 16;
    context::set_values(context::cell_of(ctx), values);
    return ctx;
}

// A value that evaluates to itself and that a word may hold without being called.
constexpr uint64_t plain_types = [] {
    uint64_t m = 0;
    for (uint32_t t : {type::integer, type::float_, type::logic, type::none, type::string, type::char_, type::block,
                       type::pair, type::tuple, type::object, type::map, type::binary, type::date, type::time})
        m |= uint64_t{1} << t;
    return m;
}();
inline bool plain_value_q(uint32_t t) { return t < 64 && ((plain_types >> t) & 1) != 0; }

// The value `v` (a cell of the spec) evaluates to when it is a plain value or a word holding
// one, else nullptr (the evaluator is needed: a call, an unset or unbound word, a path ...).
const cell_t* plain_value_of(const cell_t* v) {
    uint32_t t = cell::type_of(v);
    if (plain_value_q(t)) return v;
    if (t != type::word || word::index_of(v) < 0) return nullptr;
    const cell_t* value = context::value_at(word::context_of(v) ? word::context_of(v) : context::global, word::index_of(v));
    return value && plain_value_q(cell::type_of(value)) ? value : nullptr;
}

// A spec's leading fields of the plainest form, `field: value` with the value a plain one or a
// word holding one and followed by the next set-word or the end, are stored as evaluating them
// stores them: nothing is called, nothing can fail and (for an object without change handlers,
// outside a trace) nothing can see the evaluator's frames, which are left out. A field bound to
// the object is stored in its slot without marking it changed (make clears those marks at its
// end), so the context is not given marks only to lose them. Returns the position from which
// the evaluator goes on (the spec's end when it has nothing left to do).
uint32_t set_plain_fields(const cell_t* body, const cell_t* obj) {
    uint32_t pos = series::index_of(body);
    if (obj->w3 != 0 || hooks::trace_error) return pos;
    node_t ctx = obj->w1;
    int32_t count = context::word_count(ctx);
    cell_t* values = values_buffer(ctx)->cells();
    alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(body));
    for (;;) {
        uint32_t end = b->tail / sizeof(cell_t);
        if (pos >= end) return end;
        const cell_t* c = b->cells() + pos;
        if (!cell::is(c, type::set_word) || pos + 1 >= end) return pos;
        if (pos + 2 < end && !cell::is(c + 2, type::set_word)) return pos;
        const cell_t* value = plain_value_of(c + 1);
        if (!value) return pos;
        int32_t index = word::index_of(c);
        if (word::context_of(c) == ctx && index >= 0 && index < count) {
            values[index] = *value;
            values[index].header &= ~cell::new_line_flag;
        } else {
            // Another context's field: its set may run code, so the addresses are read again.
            cell_t word = *c, v = *value;
            context::set(&word, &v);
            count = context::word_count(ctx);
            values = values_buffer(ctx)->cells();
            b = alloc::buffer_of(series::node_of(body));
        }
        pos += 2;
    }
}

// The object clone starts from, into dest: a new context sharing the source's word table, the
// values as they are (series shared, methods still bound to the source).
node_t copy_object(const cell_t& source, cell_t* dest, bool fresh_events) {
    node_t ctx = copy_context(source.w1);
    *dest = cell::object(cell::type_of(&source), ctx, source.w2);
    dest->w3 = fresh_events ? 0 : source.w3;
    update_owner(dest);
    return ctx;
}

}  // namespace

cell_t* clone(const cell_t* source_in, cell_t* dest, bool deep, const cell_t* types, bool fresh_events) {
    cell_t source = *source_in;
    collector::held_cell hold(source);
    node_t ctx = copy_object(source, dest, fresh_events);
    if (context::word_count(ctx) == 0) return dest;
    bool typed = types && !cell::is(types, type::none);
    if (deep && !typed) {
        copy_series_fields(ctx, deep_clone_q, false);
        rebind_all_functions(ctx);
    } else {
        rebind_all_functions(ctx);
        if (typed) {
            if (deep && cycle::find(source.w1)) {
                cycle::reset();
                fire(err::internal_no_cycle);
            }
            struct walk_t {
                bool on;
                walk_t(bool d, node_t n) : on(d) { if (on) cycle::push(n); }
                ~walk_t() { if (on) cycle::pop(); }
            } walk(deep, source.w1);
            cell_t values = cell::block(context::values_of(context::cell_of(ctx)));
            collector::held_cell hold_values(values);
            block::copy_typed_values(&hold_values.value, 0, static_cast<uint32_t>(context::word_count(ctx)), 1,
                                     deep, types);
        }
    }
    if (fresh_events) attach_events(dest);
    return dest;
}

void copy_from_prototype(node_t proto_ctx, node_t new_ctx, bool scalars) {
    // Most prototypes hold no series: they are found without a step per field.
    if (!scalars && next_value(proto_ctx, 0, [](uint32_t t) { return field_series_q(t); }) < 0) return;
    collector::held_node hold(proto_ctx);
    int32_t n = context::word_count(proto_ctx);
    if (context::word_count(new_ctx) < n) n = context::word_count(new_ctx);
    for (int32_t i = 0; i < n; i++) {
        cell_t v = *value_at(proto_ctx, i);
        uint32_t t = cell::type_of(&v);
        if (!scalars && !field_series_q(t)) continue;
        if (field_series_q(t)) {
            cell_t* c = actions::push_copy(&v, true, nullptr);
            if (series::block_like_q(t)) context::bind_block(c, context::cell_of(new_ctx), true);
            cell_t copy = *c;
            copy.header &= ~cell::new_line_flag;
            *value_at(new_ctx, i) = copy;
            stack::pop(1);
        } else if (scalars) {
            *value_at(new_ctx, i) = v;
        }
    }
}

void rebind_function(node_t obj_ctx, int32_t index) {
    cell_t fn = *value_at(obj_ctx, index);
    collector::held_cell hold(fn);
    cell_t body = *function::body_of(&fn);
    if (!cell::is(&body, type::block)) fire(err::script_bad_func_def, &fn);
    uint32_t length = alloc::buffer_of(series::node_of(&body))->tail / sizeof(cell_t);
    if (series::index_of(&body) > length) series::set_index(&body, length);  // a head beyond the tail is taken at the tail
    // A context of its own: the same words, a new node.
    int32_t n = context::word_count(function::context_of(&fn));
    node_t fn_ctx = context::make_node(n, true, false, context::cell_of(function::context_of(&fn)), context::function_kind);
    collector::held_node hold_ctx(fn_ctx);
    for (int32_t i = 0; i < n; i++) word::set_context(context::word_at(fn_ctx, i), fn_ctx);
    cell_t spec = cell::block(function::spec_node(&fn));
    // The body is copied deep (paths too) and bound to the object, then to the function, so
    // arguments and locals win over fields of the same name: one walk does the three.
    function::push(&spec, nullptr,
                   {.ctx = fn_ctx, .owner = obj_ctx, .flags = fn.header & ~cell::type_mask & ~cell::new_line_flag});
    cell_t* copy = context::copy_bound_method(&body, fn_ctx, obj_ctx);
    cell_t made = stack::top[-2];
    *function::body_of(&made) = *copy;
    stack::pop(2);
    cell_t* slot = value_at(obj_ctx, index);
    made.header |= slot->header & cell::new_line_flag;
    *slot = made;
}

bool rebind_functions(node_t new_ctx, node_t spec_ctx) {
    collector::held_node hold(spec_ctx), hold_new(new_ctx);
    int32_t before = context::word_count(new_ctx);
    for (int32_t i = 0; i < context::word_count(spec_ctx); i++) {
        cell_t w = *context::word_at(spec_ctx, i);
        cell_t v = *value_at(spec_ctx, i);
        context::put(context::cell_of(new_ctx), &w, &v);
    }
    int32_t n = context::word_count(new_ctx);
    context::claim_words(new_ctx);
    copy_series_fields(new_ctx, field_series_q, false);
    rebind_all_functions(new_ctx);
    return n > before;
}

cell_t* make(cell_t* proto, cell_t* spec, int) {
    bool from_proto = cell::is(proto, type::object);
    uint32_t t = cell::type_of(spec);
    if (t != type::block && t != type::object) fire(err::syntax_malconstruct, spec);
    cell_t* obj = stack::push_slot();
    *obj = none::value;
    uint64_t types = 0;
    bool lines = true;  // the values may carry new-line marks, which make clears at its end
    if (from_proto && t == type::block) {
        // A shallow clone (as clone gives it) with its methods rebound; the prototype's series
        // are copied below. One look at the types tells whether either step has work.
        node_t copy = copy_object(*proto, obj, false);
        types = value_types(copy, lines);
        if (types & function_types) rebind_all_functions(copy);
    } else if (from_proto) {
        // A shallow clone with its methods rebound.
        clone(proto, obj, true, nullptr, false);
    } else {
        make_at(obj, 4);
    }
    node_t ctx = obj->w1;
    bool grew;
    if (t == type::object) {
        grew = rebind_functions(ctx, spec->w1);
    } else {
        cell_t* body = stack::push(spec);
        int flat = context::collect_and_bind_flat(context::cell_of(ctx), body);
        if (flat >= 0) {
            grew = flat == 1;
        } else {
            grew = context::collect_set_words(context::cell_of(ctx), body);
            context::bind_block(body, context::cell_of(ctx), true);
        }
        if (from_proto && (types & field_series_types)) copy_from_prototype(proto->w1, ctx, false);
        cell_t rest = *body;
        series::set_index(&rest, set_plain_fields(body, obj));
        if (series::index_of(&rest) < alloc::buffer_of(series::node_of(&rest))->tail / sizeof(cell_t)) {
            hooks::eval_block(&rest);
            lines = true;
        }
        stack::top = obj + 1;
        context::clear_changed(ctx);
        // Stored values keep the marks of their cells; the plain fields and the copies of the
        // prototype's series are stored without them.
        if (lines || grew) clear_new_lines(values_buffer(ctx));
    }
    obj->w2 = (grew || !from_proto) ? next_class_id() : proto->w2;
    if (context::cell_of(ctx)->header & cell::context_no_handlers_flag) {
        // Words known to name no handler: no events, nothing owned deeply.
        obj->w3 = 0;
        update_owner(obj);
    } else {
        attach_events(obj);
    }
    return obj;
}

bool construct_fields(node_t ctx, const cell_t* spec_in, bool only) {
    cell_t spec = *spec_in;
    collector::held_cell hold(spec), hold_ctx(*context::cell_of(ctx));
    int32_t before = context::word_count(ctx);
    uint32_t end = alloc::buffer_of(series::node_of(&spec))->tail / sizeof(cell_t);
    uint32_t i = series::index_of(&spec) < end ? series::index_of(&spec) : end;
    while (i < end) {
        if (!cell::is(alloc::buffer_of(series::node_of(&spec))->cells() + i, type::set_word)) {
            i++;
            continue;
        }
        // A run of set-words takes the value after it (none when the run ends the spec).
        uint32_t run = i;
        while (i < end && cell::is(alloc::buffer_of(series::node_of(&spec))->cells() + i, type::set_word)) i++;
        cell_t value = i < end ? alloc::buffer_of(series::node_of(&spec))->cells()[i] : none::value;
        if (!only && cell::is(&value, type::word)) {
            uint32_t s = symbol::resolve(static_cast<uint32_t>(word::symbol_of(&value)));
            auto is = [&](int32_t sym) { return s == symbol::resolve(static_cast<uint32_t>(sym)); };
            if (is(words::true_) || is(words::yes) || is(words::on)) value = logic::true_;
            else if (is(words::false_) || is(words::no) || is(words::off)) value = logic::false_;
            else if (is(words::none)) value = none::value;
        }
        value.header &= ~cell::new_line_flag;
        for (uint32_t k = run; k < i; k++) {
            cell_t w = alloc::buffer_of(series::node_of(&spec))->cells()[k];
            context::put(context::cell_of(ctx), &w, &value);
        }
    }
    context::claim_words(ctx);
    return context::word_count(ctx) > before;
}

cell_t* construct(const cell_t* spec_in, const cell_t* proto, bool only) {
    cell_t spec = *spec_in;
    collector::held_cell hold(spec);
    cell_t* obj = stack::push_slot();
    *obj = none::value;
    if (proto) {
        clone(proto, obj, true, nullptr, true);
    } else {
        make_at(obj, 4);
        obj->w2 = next_class_id();
        update_owner(obj);
    }
    construct_fields(obj->w1, &spec, only);
    return obj;
}

}  // namespace object
