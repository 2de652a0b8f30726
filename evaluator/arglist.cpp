// Argument lists: what a callable's spec asks for, built once per value and kept in its more
// block, so calls never re-read the spec.
#include "datatypes/callable-text.h"
#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/native.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/typeset.h"
#include "datatypes/word.h"
#include "evaluator/interp-internal.h"
#include "runtime/collector.h"
#include "runtime/raise.h"

namespace interpreter {

namespace {

bool native_like_q(const cell_t* fn) {
    uint32_t t = cell::type_of(fn);
    return t == type::native || t == type::action;
}

cell_t* more_cell(const cell_t* fn, int i) {
    return alloc::buffer_of(callable::more_node(fn))->cells() + i;
}

uint32_t used_cells(alloc::node_t n) { return alloc::buffer_of(n)->tail / sizeof(cell_t); }

cell_t callable_spec(const cell_t* fn) { return cell::block(callable::spec_node(fn)); }

// The list block's last cell (re-derived: the buffer moves as it grows).
cell_t* last_entry(const cell_t* list) {
    alloc::node_t node = series::node_of(list);
    return alloc::buffer_of(node)->cells() + (used_cells(node) - 1);
}

// Appends one cell to the list block on the stack; the buffer may move.
cell_t* append(cell_t* list) { return alloc::block_tail_cell(list); }

}  // namespace

alloc::node_t argument_context(const cell_t* fn) {
    if (native_like_q(fn)) return native::context_of(fn);
    return function::context_of(fn);
}

bool argument_list_made(const cell_t* fn, arg_list_t* list) {
    const cell_t* cached = more_cell(fn, 1);
    if (!cell::is(cached, type::block)) return false;
    alloc::node_t node = series::node_of(cached);
    *list = {node, used_cells(node)};
    return true;
}

arg_list_t argument_list(const cell_t* fn) {
    arg_list_t made;
    if (argument_list_made(fn, &made)) return made;
    bool native_q = native_like_q(fn);
    if (native_q && !native::shape_kept_q(fn)) {
        cell_t spec = callable_spec(fn);
        fire(err::script_bad_func_def, &spec);
    }
    cell_t held_fn = *fn;
    collector::held_cell hold(held_fn);
    alloc::node_t spec = callable::spec_node(fn);
    collector::held_node hold_spec(spec);
    uint32_t n = used_cells(spec);
    cell_t* list = stack::push_slot();
    *list = cell::unset();  // the collector marks the slot while the block is made
    *list = cell::block(alloc::alloc_cells(n + 1));
    int32_t refinements = 0, locals = 0;
    for (uint32_t i = 0; i < n; i++) {
        const cell_t* v = alloc::buffer_of(spec)->cells() + i;
        uint32_t t = cell::type_of(v);
        if (t == type::word || t == type::get_word || t == type::lit_word) {
            uint32_t kind = t == type::word ? arg_normal : t == type::get_word ? arg_get : arg_lit;
            cell_t* entry;
            if (i + 1 < n && cell::is(v + 1, type::block) &&
                alloc::buffer_of(series::node_of(v + 1))->tail >
                    series::index_of(v + 1) * sizeof(cell_t)) {
                cell_t types = v[1];
                entry = append(list);
                typeset::make_empty(entry);
                collector::held_cell hold_types(types);
                alloc::node_t types_node = series::node_of(&types);
                for (uint32_t k = series::index_of(&types); k < used_cells(types_node); k++) {
                    cell_t e = alloc::buffer_of(types_node)->cells()[k];
                    entry = last_entry(list);
                    typeset::add_type(entry, &e);
                }
                entry = last_entry(list);
            } else {
                entry = append(list);
                typeset::make_default(entry);
            }
            entry->header = (entry->header & ~arg_kind_mask) | kind;
        } else if (t == type::set_word) {
            // `return:` documents the result; it has no context word, so it takes no entry.
            if (symbol::resolve(word::symbol_of(v)) != sym.return_) fire(err::script_bad_func_def, v);
        } else if (t == type::refinement) {
            if (symbol::resolve(word::symbol_of(v)) == sym.local) {
                // /local and the words after it, up to a set-word or the end.
                locals = 1;
                uint32_t k = i + 1;
                for (; k < n; k++) {
                    const cell_t* l = alloc::buffer_of(spec)->cells() + k;
                    if (cell::is(l, type::set_word)) break;
                    if (cell::is(l, type::word)) locals++;
                }
                i = k - 1;
                continue;
            }
            cell_t r = *v;
            refinements++;
            if (native_q) word::set_index(&r, refinements);
            *append(list) = r;
        }
    }
    // A function's frame has a cell for every word of its context, whatever its spec (which
    // may have been edited since the context was made) names: the words it no longer names are
    // none.
    uint32_t extra = 0;
    if (!native_q) {
        int32_t words = context::word_count(function::context_of(fn));
        int32_t cells = static_cast<int32_t>(used_cells(series::node_of(list))) + locals;
        if (cells < words) extra = static_cast<uint32_t>(words - cells);
    }
    cell_t* count = append(list);
    *count = cell::integer(native_q ? refinements : locals);
    integer::set_spare(count, extra);
    alloc::node_t node = series::node_of(list);
    *more_cell(&held_fn, 1) = *list;
    stack::pop(1);
    return {node, used_cells(node)};
}

void make_argument_list(const cell_t* fn) {
    cell_t f = *fn;
    if (cell::is(&f, type::op)) f.header = cell::op_wrapped_type(&f);  // as its call sees it
    if (!callable_q(cell::type_of(&f))) return;
    // A native whose spec lost its shape is refused by its call, which says so.
    if (native_like_q(&f) && !native::shape_kept_q(&f)) return;
    argument_list(&f);
}

cell_t spec_word(const cell_t* fn, uint32_t n) {
    alloc::node_t spec = callable::spec_node(fn);
    uint32_t len = used_cells(spec);
    uint32_t seen = 0;
    for (uint32_t i = 0; i < len; i++) {
        const cell_t* v = alloc::buffer_of(spec)->cells() + i;
        uint32_t t = cell::type_of(v);
        if (t == type::word || t == type::lit_word || t == type::get_word || t == type::refinement) {
            if (seen++ == n) {
                cell_t w = *v;
                cell::set_type(&w, type::word);
                return w;
            }
        }
    }
    return frame_word(sym.anon);
}

}  // namespace interpreter
