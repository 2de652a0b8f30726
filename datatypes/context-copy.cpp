// A function body's deep copy bound to the function's new context in the same walk: the copy
// block::clone(body, true, true) makes, then what bind_block(copy, ctx, false) does to it. The
// copies are fresh and unshared, so nothing needs the walked set, the explicit stack or the
// code-change notices bind_block needs for blocks that may be shared or prepared.
#include <cstring>

#include "datatypes/block.h"
#include "datatypes/context-binder.h"
#include "datatypes/context.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/words.h"
#include "runtime/collector.h"
#include "runtime/memory.h"
#include "runtime/stack.h"

namespace context {

namespace {

// Binding one context: the copy of bind_block(copy, ctx, false).
struct one_context_t {
    static constexpr uint32_t buffer_flags = 0;
    node_t ctx;
    word_lookup_t look;
    void word(cell_t* p) const {
        int32_t index = look.find(p->w2);
        if (index >= 0) {
            p->w1 = ctx;
            p->w3 = static_cast<uint32_t>(index);
        }
    }
    void hash(cell_t* h) const { bind_block(h, cell_of(ctx), false); }
};

// A method's body for a new object: the copy of bind_block(copy, object, true) followed by
// bind_block(copy, fn, false), so the function's arguments and locals win over the fields.
struct method_t {
    // One copy per object, most of them run a few times: the evaluator prepares them later.
    static constexpr uint32_t buffer_flags = alloc::flag_method_copy;
    node_t fn, object;
    word_lookup_t fn_look, object_look;
    // The function's words by canonical id, when they are few and distinct (a word then matches
    // one of them at most, as the table's lookup finds it); count 0: the table is asked.
    uint32_t canonical[16] = {};
    int32_t count = 0;

    void init() {
        int32_t n = word_count(fn);
        if (n > 16) return;
        for (int32_t i = 0; i < n; i++) {
            uint32_t c = symbol::resolve(word_at(fn, i)->w2);
            for (int32_t k = 0; k < i; k++)
                if (canonical[k] == c) return;
            canonical[i] = c;
        }
        count = n;
    }
    int32_t find_in_fn(uint32_t symbol) const {
        if (count == 0) return fn_look.find(symbol);
        uint32_t c = symbol::resolve(symbol);
        for (int32_t i = 0; i < count; i++)
            if (canonical[i] == c) return i;
        return -1;
    }
    void word(cell_t* p) const {
        int32_t index = find_in_fn(p->w2);
        if (index >= 0) {
            p->w1 = fn;
            p->w3 = static_cast<uint32_t>(index);
        } else if (cell::is(p, type::word) && static_cast<int32_t>(p->w2) == words::self) {
            p->w1 = object;
            p->w3 = cell::no_index;
        } else if ((index = object_look.find(p->w2)) >= 0) {
            p->w1 = object;
            p->w3 = static_cast<uint32_t>(index);
        }
    }
    void hash(cell_t* h) const {
        bind_block(h, cell_of(object), true);
        bind_block(h, cell_of(fn), false);
    }
};

// Pushes the copy of source from its head (a block cell, index 0, its type source's), its
// nested blocks, parens and paths copied the same way, its words bound by `bind`.
// A nested hash! is not copied (as clone leaves it); it is bound in place, as binding the whole
// copy would bind it.
template <class Bind>
may_allocate cell_t* copy_level(const cell_t* source, const Bind& bind) {
    cell_t src = *source;
    collector::held_node hold(src.w2);
    int32_t n = block::length(&src);
    cell_t* c = stack::push_slot();
    *c = cell::unset();
    alloc::node_t node = alloc::alloc_cells(static_cast<uint32_t>(n > 0 ? n : 1));
    c->w2 = node;
    c->header = type::block;
    // A copy of the library's code stays the library's.
    alloc::buffer_of(node)->flags |= Bind::buffer_flags | (alloc::buffer_of(src.w2)->flags & alloc::flag_library);
    if (n > 0) {
        alloc::series_buffer_t* t = alloc::buffer_of(node);
        std::memcpy(t->head_cell(), block::ts_head(&src), static_cast<size_t>(n) * sizeof(cell_t));
        t->tail = t->head + static_cast<uint32_t>(n) * sizeof(cell_t);
        cell_t* cells = t->head_cell();  // derived again after each nested copy, which allocates
        for (int32_t i = 0; i < n; i++) {
            cell_t* p = cells + i;
            uint32_t ty = cell::type_of(p);
            if (bound_kind_q(ty)) {
                bind.word(p);
            } else if (ty == type::block || ty == type::paren || series::path_type_q(ty)) {
                uint32_t header = p->header;
                cell_t nested = *p;
                cell_t* copy = copy_level(&nested, bind);
                copy->header = header;
                cells = alloc::buffer_of(node)->head_cell();
                cells[i] = *copy;
                stack::pop(1);
            } else if (ty == type::hash && p->w2) {
                cell_t shared = *p;
                bind.hash(&shared);
            }
        }
    }
    c->header = cell::type_of(&src);
    return c;
}

}  // namespace

cell_t* copy_bound(const cell_t* block, node_t ctx) {
    collector::held_node hold(ctx);
    // The binder's table as bind_block would open it for the copy (index 0, the same length).
    int32_t n = block::length(block);
    binder::scope_t binder(ctx, 16 + 4 * static_cast<uint32_t>(n));
    return copy_level(block, one_context_t{ctx, {*cell_of(ctx), binder.opened}});
}

cell_t* copy_bound_method(const cell_t* block, node_t fn, node_t object) {
    collector::held_node hold(fn), hold_object(object);
    // The binder (one table at a time) serves the object's words, often many; the function's
    // few are looked up in its own table.
    int32_t n = block::length(block);
    binder::scope_t binder(object, 16 + 4 * static_cast<uint32_t>(n));
    method_t method{.fn = fn,
                    .object = object,
                    .fn_look = {*cell_of(fn), false},
                    .object_look = {*cell_of(object), binder.opened}};
    method.init();
    return copy_level(block, method);
}

}  // namespace context
