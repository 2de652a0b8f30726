// object! actions: reflect, form and mold, path selection and setting, compare, copy, select,
// put, modify, and the registration of object!.
#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/none.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "runtime/actions.h"
#include "runtime/collector.h"
#include "runtime/cycle.h"
#include "runtime/raise.h"
#include "runtime/hashtab.h"
#include "runtime/hooks.h"
#include "runtime/ownership.h"
#include "runtime/stack.h"
#include "datatypes/words.h"

namespace object {

namespace {

cell_t* values_of(node_t ctx) { return alloc::buffer_of(context::values_of(context::cell_of(ctx)))->cells(); }

bool is_symbol(int field_symbol, int32_t known) {
    return symbol::resolve(static_cast<uint32_t>(field_symbol)) == symbol::resolve(static_cast<uint32_t>(known));
}

// A new block with room for n cells, pushed; its cells are written by the caller.
cell_t* push_block(int32_t n) { return block::push_only(n); }

// A word of the object's word table as a word of the given type, bound to the object.
cell_t bound_word(node_t ctx, int32_t i, uint32_t type_id) {
    cell_t w = *context::word_at(ctx, i);
    w.header = type_id;
    ::word::set_context(&w, ctx);
    ::word::set_index(&w, i);
    return w;
}

bool handler_field_q(const cell_t* word) {
    uint32_t s = symbol::resolve(static_cast<uint32_t>(::word::symbol_of(word)));
    return s == symbol::resolve(static_cast<uint32_t>(::word::symbol_of(words::w::on_change_entry))) ||
           s == symbol::resolve(static_cast<uint32_t>(::word::symbol_of(words::w::on_deep_change_entry)));
}

}  // namespace

cell_t* reflect(cell_t* value, int field_symbol) {
    cell_t obj = *value;
    node_t ctx = obj.w1;
    collector::held_cell hold(obj);
    int32_t n = context::word_count(ctx);
    cell_t* result = stack::arguments;
    if (is_symbol(field_symbol, words::changed_symbol)) {
        cell_t* b = push_block(n);
        for (int32_t i = 0; i < n; i++) {
            if (!context::changed_q(ctx, i)) continue;
            cell_t w = bound_word(ctx, i, type::word);
            block::append_cell(b, &w);
        }
        *result = *b;
    } else if (is_symbol(field_symbol, words::class_)) {
        *result = cell::integer(static_cast<int32_t>(obj.w2));
    } else if (is_symbol(field_symbol, words::words_)) {
        cell_t* b = push_block(n);
        for (int32_t i = 0; i < n; i++) {
            cell_t w = bound_word(ctx, i, type::word);
            block::append_cell(b, &w);
        }
        *result = *b;
    } else if (is_symbol(field_symbol, words::values)) {
        cell_t* b = push_block(n);
        for (int32_t i = 0; i < n; i++) {
            cell_t v = values_of(ctx)[i];
            block::append_cell(b, &v);
        }
        *result = *b;
    } else if (is_symbol(field_symbol, words::body)) {
        cell_t* b = push_block(2 * n);
        for (int32_t i = 0; i < n; i++) {
            cell_t w = bound_word(ctx, i, type::set_word | cell::new_line_flag);
            block::append_cell(b, &w);
            cell_t v = values_of(ctx)[i];
            v.header &= ~cell::new_line_flag;
            if (cell::is(&v, type::word)) cell::set_type(&v, type::lit_word);
            else if (cell::is(&v, type::path)) cell::set_type(&v, type::lit_path);
            block::append_cell(b, &v);
        }
        *result = *b;
    } else if (is_symbol(field_symbol, words::owner)) {
        *result = *logic::of((context::cell_of(ctx)->header & cell::context_owner_flag) != 0);
    } else if (is_symbol(field_symbol, words::events_q)) {
        *result = *logic::of(obj.w3 != 0);
    } else {
        fire(err::internal_not_done);
    }
    stack::top = result + 1;
    return result;
}

int serialize(cell_t* obj_in, cell_t* buffer, mold_opts_t opts, bool indent, bool mold_mode) {
    cell_t obj = *obj_in;
    node_t ctx = obj.w1;
    int32_t n = context::word_count(ctx);
    int part = opts.part;
    if (n == 0) return part;
    if (opts.flat) indent = false;
    char separator = opts.flat ? ' ' : '\n';
    if (!opts.flat && mold_mode) {
        if (opts.only) {
            indent = false;
        } else {
            string::append_char(buffer, '\n');
            part--;
        }
    }
    cycle::guard walk(ctx);
    for (int32_t i = 0; i < n; i++) {
        if (part <= 0) return part;
        cell_t w = *context::word_at(ctx, i);
        if (!opts.all && handler_field_q(&w)) continue;
        if (indent) part = util::mold_indent(buffer, opts.indent, part);
        w.header = type::word;
        cell_t* held = stack::push(&w);
        part = actions::mold_value(held, buffer, {.part_arg = opts.part_arg, .part = part});
        string::append_text(buffer, ": ");
        part -= 2;
        cell_t v = values_of(ctx)[i];
        if (cell::type_of(&v) == 0) v.header = type::unset;
        if (cell::is(&v, type::word)) {
            string::append_char(buffer, '\'');
            part--;
        }
        *held = v;
        part = actions::mold_value(held, buffer, {.all = opts.all, .flat = opts.flat, .part_arg = opts.part_arg,
                                                  .part = part, .indent = opts.indent});
        stack::pop(1);
        if (indent || i + 1 < n) {
            string::append_char(buffer, static_cast<uint32_t>(separator));
            part--;
        }
    }
    return part;
}

int form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part) {
    if (cycle::detect(value, buffer, &part, false)) return part;
    part = serialize(value, buffer, {.part_arg = part_arg, .part = part}, false, false);
    // The last field line ends without its line feed.
    cell_t out = *buffer;
    int32_t total = string::total_length(&out);
    if (total > 0 && string::char_at(&out, total - 1) == '\n') {
        string::truncate_at(buffer, static_cast<uint32_t>(total - 1));
        part++;
    }
    return part;
}

int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    if (cycle::detect(value, buffer, &opts.part, true)) return opts.part;
    if (!opts.only) {
        string::append_text(buffer, "make object! [");
        opts.part -= 14;
    }
    int indent = opts.indent;
    mold_opts_t fields = opts;
    fields.indent = indent + 1;
    opts.part = serialize(value, buffer, fields, true, true);
    if (!opts.flat && indent > 0) opts.part = util::mold_indent(buffer, indent, opts.part);
    if (!opts.only) {
        string::append_char(buffer, ']');
        opts.part--;
    }
    return opts.part;
}

cell_t* eval_path(cell_t* parent, cell_t* element, const path_step_t& step) {
    cell_t none_path = cell::none();
    cell_t* path = step.path ? step.path : &none_path;
    cell_t* value = step.value;
    int index = step.index;
    if (!::word::plain_word_q(cell::type_of(element))) fire(err::script_invalid_path, path, element);
    cell_t obj = *parent;
    node_t ctx = obj.w1;
    // An element bound to this context names its field (a context never loses words), and so
    // does one bound to another context of the same word table (an object of the same shape:
    // the path of a loop over such objects remembers the first).
    int32_t i = ::word::index_of(element);
    node_t bound = ::word::context_of(element);
    if (i < 0 || (bound != ctx && (bound == 0 || context::table_of(context::cell_of(bound)) != context::word_table(ctx)))) {
        i = context::find_word(context::cell_of(ctx), ::word::symbol_of(element), true);
        // The path remembers the binding, so the next selection finds the field at once.
        if (i >= 0 && series::path_type_q(cell::type_of(path)) && index >= 0) {
            alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(path));
            uint32_t at = series::index_of(path) + static_cast<uint32_t>(index);
            if (at < b->tail / sizeof(cell_t)) {
                cell_t* c = b->cells() + at;
                if (::word::plain_word_q(cell::type_of(c)) && ::word::symbol_of(c) == ::word::symbol_of(element)) {
                    ::word::set_context(c, ctx);
                    ::word::set_index(c, i);
                }
            }
        }
    }
    if (!value && i >= 0) {
        cell_t* field = values_of(ctx) + i;
        if (!cell::is(field, type::unset)) return field;
    }
    if (i < 0 || !value) {  // no such field, or reading one that is unset
        if (step.get && step.tail) return &unset::value;
        fire(step.tail ? err::script_invalid_path : err::script_unset_path, path, element);
    }
    cell_t v = *value;
    collector::held_cell hold_obj(obj), hold_v(v);
    cell_t w;
    if (cell::is(element, type::word)) {
        w = *element;
        ::word::set_context(&w, ctx);
        ::word::set_index(&w, i);
    } else {
        w = bound_word(ctx, i, type::word);
    }
    if (obj.w3) {
        cell_t* old = stack::push(values_of(ctx) + i);
        context::set_in(&w, &v, context::cell_of(ctx), false);
        fire_on_change(&obj, &w, old, &v);
        stack::top = old;
    } else {
        context::set_in(&w, &v, context::cell_of(ctx), false);
    }
    return value;
}

int compare(cell_t* value, cell_t* other, int mode) {
    if (!cell::is(other, type::object)) return cmp::incomparable;
    node_t a = value->w1, b = other->w1;
    if (a == b) return 0;
    if (mode == cmp::same) return -1;
    if (cycle::find(a)) return cycle::find(b) ? 0 : -1;
    int32_t n = context::word_count(a), m = context::word_count(b);
    if (n != m) return n < m ? -1 : 1;
    if (n == 0) return 0;
    cycle::guard walk_a(a), walk_b(b);
    int field_mode = mode == cmp::not_equal ? cmp::equal : mode;
    for (int32_t i = 0; i < n; i++) {
        uint32_t s = symbol::resolve(static_cast<uint32_t>(::word::symbol_of(context::word_at(a, i))));
        uint32_t t = symbol::resolve(static_cast<uint32_t>(::word::symbol_of(context::word_at(b, i))));
        if (s != t) return s < t ? -1 : 1;
        cell_t x = values_of(a)[i], y = values_of(b)[i];
        uint32_t tx = cell::type_of(&x), ty = cell::type_of(&y);
        if (tx != ty) {
            auto wordy = [](uint32_t k) { return (k >= type::word && k <= type::refinement) || k == type::issue; };
            auto number = [](uint32_t k) { return k == type::integer || k == type::float_ || k == type::percent; };
            if (!(wordy(tx) && wordy(ty)) && !(number(tx) && number(ty))) return tx < ty ? -1 : 1;
        }
        int r = actions::compare_value(&x, &y, field_mode);
        if (r != 0) return r;
    }
    return 0;
}

cell_t* copy(cell_t* value, cell_t* result, cell_t* part, bool deep, cell_t* kind) {
    if (part) fire(err::script_invalid_refine_arg, words::ref::part, part);
    return clone(value, result, deep, kind, true);
}

cell_t* select(cell_t* series, cell_t* value, const find_opts_t&) {
    if (!::word::plain_word_q(cell::type_of(value))) {
        cell_t dt = cell::datatype(cell::type_of(value));
        fire(err::script_invalid_type, &dt);
    }
    return select_value(series, value);
}

cell_t* put(cell_t* series, cell_t* key, cell_t* value, bool) {
    if (!cell::is(key, type::word)) {
        cell_t dt = cell::datatype(cell::type_of(key));
        fire(err::script_invalid_key_type, &dt);
    }
    eval_path(series, key, {.value = value, .tail = true});
    return value;
}

cell_t* modify(cell_t* target, cell_t* field, cell_t* value, bool) {
    int s = static_cast<int>(field->w2);
    cell_t obj = *target;
    collector::held_cell hold(obj);
    if (is_symbol(s, words::changed_symbol)) {
        if (!cell::is(value, type::none)) fire(err::script_invalid_arg, value);
        context::clear_changed(obj.w1);
    } else if (is_symbol(s, words::owner)) {
        ownership::bind_owner(&hold.value, &hold.value, &none::value);
    } else if (is_symbol(s, words::owned)) {
        if (cell::is(value, type::none)) {
            ownership::unbind(&hold.value);
        } else if (cell::is(value, type::block) && block::length(value) >= 2) {
            cell_t owner = *block::ts_head(value);
            cell_t word = *(block::ts_head(value) + 1);
            collector::held_cell h1(owner), h2(word);
            ownership::bind_owner(&hold.value, &h1.value, &h2.value);
        }
    }
    return value;
}

namespace {
// The context, and the node w3 names when it is set.
void mark_payload(const cell_t* c) {
    collector::mark_context(c->w1);
    if (c->w3) collector::mark_node(c->w3);
}
// By identity: the context.
uint32_t hash_payload(const cell_t* c, bool) { return hashtab::hash_int(c->w1); }
const char* elision_text(const cell_t*) { return "make object! [...]"; }
}  // namespace

void init() {
    action_row_t row = empty_row();
    row.make = make;
    row.reflect = reflect;
    row.form = form;
    row.mold = mold;
    row.eval_path = eval_path;
    row.compare = compare;
    row.copy = copy;
    row.put = put;
    row.select = select;
    row.modify = modify;
    row.mark = mark_payload;
    row.hash = hash_payload;
    row.reference = reference_t::yes;
    row.cycle = elision_text;
    datatype::register_(type::object, 0, "object!", row);
    context::on_change_hook = [](cell_t* owner, cell_t* word, cell_t* old_value, cell_t* new_value) {
        fire_on_change(owner, word, old_value, new_value);
    };
    hooks::object_deep_change = fire_on_deep_change;
}

}  // namespace object
