// A function body's deep copy bound to the function's new context in the same walk: the copy
// block::clone(body, true, true) makes, then what bind_block(copy, ctx, false) does to it. The
// copies are fresh and unshared, so nothing needs the walked set, the explicit stack or the
// code-change notices bind_block needs for blocks that may be shared or prepared.
#include <cstring>

#include "datatypes/block.h"
#include "datatypes/context-binder.h"
#include "datatypes/context.h"
#include "datatypes/series.h"
#include "runtime/collector.h"
#include "runtime/stack.h"

namespace context {

namespace {

// Pushes the copy of source from its head (a block cell, index 0, its type source's), its
// nested blocks, parens and paths copied the same way, its words bound where ctx holds them.
// A nested hash! is not copied (as clone leaves it); it is bound in place, as binding the whole
// copy would bind it.
may_allocate cell_t* copy_level(const cell_t* source, node_t ctx, const word_lookup_t& look) {
    cell_t src = *source;
    collector::held_node hold(src.w2);
    int32_t n = block::length(&src);
    cell_t* c = stack::push_slot();
    *c = cell::unset();
    alloc::node_t node = alloc::alloc_cells(static_cast<uint32_t>(n > 0 ? n : 1));
    c->w2 = node;
    c->header = type::block;
    if (n > 0) {
        alloc::series_buffer_t* t = alloc::buffer_of(node);
        std::memcpy(t->head_cell(), block::ts_head(&src), static_cast<size_t>(n) * sizeof(cell_t));
        t->tail = t->head + static_cast<uint32_t>(n) * sizeof(cell_t);
        cell_t* cells = t->head_cell();  // derived again after each nested copy, which allocates
        for (int32_t i = 0; i < n; i++) {
            cell_t* p = cells + i;
            uint32_t ty = cell::type_of(p);
            if (bound_kind_q(ty)) {
                int32_t index = look.find(p->w2);
                if (index >= 0) {
                    p->w1 = ctx;
                    p->w3 = static_cast<uint32_t>(index);
                }
            } else if (ty == type::block || ty == type::paren || series::path_type_q(ty)) {
                uint32_t header = p->header;
                cell_t nested = *p;
                cell_t* copy = copy_level(&nested, ctx, look);
                copy->header = header;
                cells = alloc::buffer_of(node)->head_cell();
                cells[i] = *copy;
                stack::pop(1);
            } else if (ty == type::hash && p->w2) {
                cell_t shared = *p;
                bind_block(&shared, cell_of(ctx), false);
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
    return copy_level(block, ctx, {*cell_of(ctx), binder.opened});
}

}  // namespace context
