// Tulbin references: a path of indices from the output block's first cell to a value read before.
#include "datatypes/callable-text.h"
#include "datatypes/context.h"
#include "datatypes/error.h"
#include "datatypes/function.h"
#include "datatypes/native.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "datatypes/word.h"
#include "runtime/raise.h"
#include "runtime/memory.h"
#include "services/tulbin-internal.h"
#include "services/tulbin-read.h"

namespace tulbin {

using alloc::node_t;

// Reads an index count and that many indices into path_, then has resolve() walk them; the start
// position goes along so that a bad path is reported where it began.
cell_t reader_t::path() {
    size_t at = p_;
    uint32_t n;
    if (full_) {
        if (le32() != full::reference_record) bad(at);
        n = le32();
        // An index takes four bytes here and at least one in the compact format, so a count the
        // remaining input cannot hold is refused before path_ grows.
        if (n < 1 || n > max_path || static_cast<uint64_t>(n) * 4 > end_ - p_) bad(at);
    } else {
        n = varint();
        if (n < 1 || n > max_path || n > end_ - p_) bad(at);
    }
    path_.resize(n);
    for (uint32_t i = 0; i < n; i++) path_[i] = number();
    return resolve(at);
}

// The cell the path designates, counted from the output block's first cell.
cell_t reader_t::resolve(size_t at) {
    // A copy set to index 0: the first index counts from the block's first cell, wherever out_
    // itself stands.
    cell_t cur = *out_;
    series::set_index(&cur, 0);
    size_t n = path_.size();
    for (size_t k = 0; k < n; k++) {
        uint32_t i = path_[k];
        uint32_t t = cell::type_of(&cur);
        node_t series = 0;
        if (word::word_or_refinement_q(t)) {
            node_t ctx = word::context_of(&cur);
            if (ctx == 0 || ctx == context::global) bad(at);
            cell_t* cc = context::cell_of(ctx);
            // A function's context has no values to step into, so the word stands for its function
            // and the index picks spec or body below.
            if (context::stack_held_q(cc)) {
                cur = *context::owner_of(ctx);
                if (!cell::is(&cur, type::function)) bad(at);
                t = type::function;
            } else {
                series = context::values_of(cc);
            }
        }
        if (block_like_q(t) || t == type::hash || t == type::map) {
            series = series::node_of(&cur);
        } else if (t == type::object || t == type::error) {
            series = context::values_of(context::cell_of(object::context_of(&cur)));
            // Index 0 is an error's first argument field; the fields before it cannot be reached.
            if (t == type::error) i += error::f_arg1;
        } else if (t == type::native || t == type::action) {
            series = native::spec_node(&cur);
        } else if (t == type::function || t == type::op) {
            // Index 0 is the spec, 1 a function's body. The path 3, 0, 2 takes cell 3 of the
            // output, a function, then cell 2 of its spec; 3, 0 gives the spec block itself.
            if (i == 0) {
                if (k + 1 == n) {
                    cur = cell::block(callable::spec_node(&cur));
                    continue;
                }
                series = callable::spec_node(&cur);
                i = path_[++k];
            } else if (i == 1 && t == type::function) {
                cur = *function::body_of(&cur);
                if (!cell::is(&cur, type::block)) bad(at);
                continue;
            } else {
                bad(at);
            }
        } else if (!series) {
            bad(at);
        }
        // The tail covers only cells read so far, so a forward reference fails.
        if (!series || i >= cell_total(series)) bad(at);
        cur = cells_of(series)[i];
    }
    // The new-line mark belongs to the place the value was found in, not to the reference.
    cur.header &= ~cell::new_line_flag;
    return cur;
}

// Answers 0 for a value without a context, which callers refuse; an op! counts as the type it
// wraps.
node_t reader_t::owner_context(const cell_t& c) {
    uint32_t t = cell::type_of(&c);
    if (t == type::op) t = cell::op_wrapped_type(&c);
    if (t == type::object || t == type::error) return object::context_of(&c);
    if (t == type::function) return function::context_of(&c);
    if (word::word_or_refinement_q(t)) return word::context_of(&c);
    return 0;
}

}  // namespace tulbin
