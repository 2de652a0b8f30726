// function! and routine! values: construction, spec validation, automatic locals, actions.
#include "datatypes/function.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/callable-text.h"
#include "datatypes/context.h"
#include "datatypes/none.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "runtime/actions.h"
#include "runtime/collector.h"
#include "runtime/raise.h"
#include "runtime/hashtab.h"
#include "runtime/stack.h"
#include "datatypes/words.h"

namespace function {

namespace {

// Symbols live as long as the process, so callers keep what this gives in a static.
uint32_t canonical_of(const char* text) { return symbol::resolve(symbol::make(text)); }
// Gives the canonical id, the same form ::word::canonical_of yields, so count_locals can compare
// the two directly. The word in words::w::local serves when it is set; otherwise the symbol is
// made from its text.
uint32_t local_symbol() {
    return words::w::local ? symbol::resolve(static_cast<uint32_t>(::word::symbol_of(words::w::local))) : canonical_of("local");
}

// set-word! is not among these types, so check_duplicates passes over `return:`, and collect_words
// adds its own set-word! test where it wants one.
bool word_type_q(uint32_t t) {
    return t == type::word || t == type::lit_word || t == type::get_word || t == type::refinement;
}

// The cells of a block from its head (clipped at the tail): a copy, since checks may allocate.
std::vector<cell_t> cells_of(const cell_t* block) {
    // The tail counts bytes while the index counts cells, hence the division by 16. With 4 cells
    // and an index of 7, head is pulled back to 4 and the copy comes out empty.
    alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(block));
    uint32_t n = b->tail / 16;
    uint32_t head = series::index_of(block) < n ? series::index_of(block) : n;
    return std::vector<cell_t>(b->cells() + head, b->cells() + n);
}

// The same copy, kept inline when short (a spec or a type block nearly always is): checking
// the specs of the library's functions at start-up made and freed two vectors for each.
class short_copy_t {
public:
    explicit short_copy_t(const cell_t* block) {
        alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(block));
        uint32_t n = b->tail / 16;
        uint32_t head = series::index_of(block) < n ? series::index_of(block) : n;
        count_ = n - head;
        // Up to 24 cells stay in inline_, and from 25 on they go to the vector. data_ points at
        // whichever was filled, so the accessors need not tell them apart.
        if (count_ <= inline_count) {
            std::copy(b->cells() + head, b->cells() + n, inline_);
            data_ = inline_;
        } else {
            more_.assign(b->cells() + head, b->cells() + n);
            data_ = more_.data();
        }
    }
    // data_ may point into the object's own inline_, so a memberwise copy would go on reading the
    // source's array; copying is therefore deleted.
    short_copy_t(const short_copy_t&) = delete;
    short_copy_t& operator=(const short_copy_t&) = delete;
    const cell_t* begin() const { return data_; }
    const cell_t* end() const { return data_ + count_; }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const cell_t& operator[](size_t i) const { return data_[i]; }

private:
    static constexpr uint32_t inline_count = 24;
    cell_t inline_[inline_count];
    std::vector<cell_t> more_;
    const cell_t* data_;
    size_t count_;
};

// The five slots start out unset and the tail is set to 80 bytes to cover them all, so a slot that
// push leaves alone reads as unset.
may_allocate node_t more_block() {
    node_t more = alloc::alloc_unset_cells(5);
    alloc::buffer_of(more)->tail = 5 * 16;
    return more;
}

// A type block's entries: a word's value, or the entry itself, is a datatype!, typeset! or word!.
void check_type_block(const cell_t* block) {
    for (const cell_t& e : short_copy_t(block)) {
        cell_t entry = e;
        const cell_t* v = &entry;
        // A word is looked up one step: `integer!` passes through the datatype it holds. A word
        // without a value raises script_no_value instead of the type error, and both errors name
        // the entry as written in the block.
        if (cell::is(&entry, type::word)) {
            v = context::get(&entry);
            if (cell::is(v, type::unset)) fire(err::script_no_value, &entry);
        }
        uint32_t t = cell::type_of(v);
        if (t != type::datatype && t != type::typeset && t != type::word)
            fire(err::script_invalid_type_spec, &entry);
    }
}

// Raises when two names of a spec share a canonical symbol, whatever their word types: [a /a] and
// [a 'a] are both refused. The search is linear over the names seen so far.
void check_duplicates(const short_copy_t& spec) {
    uint32_t inline_seen[24];
    std::vector<uint32_t> more;
    uint32_t* seen = inline_seen;
    // seen gets room for as many entries as the spec has cells, so the names, which are at most
    // that many, cannot run past it.
    if (spec.size() > std::size(inline_seen)) {
        more.resize(spec.size());
        seen = more.data();
    }
    size_t count = 0;
    for (const cell_t& v : spec) {
        if (!word_type_q(cell::type_of(&v))) continue;
        uint32_t s = ::word::canonical_of(&v);
        for (size_t k = 0; k < count; k++)
            if (seen[k] == s) fire(err::script_dup_vars, &v);
        seen[count++] = s;
    }
}

}  // namespace

cell_t* more_of(const cell_t* f) { return alloc::buffer_of(f->w3)->cells(); }
cell_t* body_of(const cell_t* f) { return more_of(f) + more_body; }

// Walks the spec once, with i on the current item and type_at looking up to two cells ahead. The
// order enforced is an optional attribute block, arguments and refinements, `return:` with its
// type block, then /local and its words. Strings pass as items of their own. Gives the header
// flags from the attribute block, or raises.
uint32_t validate_spec(const cell_t* spec) {
    short_copy_t cells(spec);
    uint32_t flags = 0;
    size_t i = 0;
    // Whatever cell is at fault, the error carries the whole spec.
    auto bad = [&] { fire(err::script_bad_func_def, spec); };
    // A block counts as attributes only in first place. Its entries must be word! cells; words
    // other than the two known ones are accepted and set no flag.
    if (!cells.empty() && cell::is(&cells[0], type::block)) {
        static const uint32_t trace = canonical_of("trace"), no_trace = canonical_of("no-trace");
        for (const cell_t& a : short_copy_t(&cells[0])) {
            if (!cell::is(&a, type::word)) bad();
            if (::word::canonical_of(&a) == trace) flags |= trace_flag;
            if (::word::canonical_of(&a) == no_trace) flags |= no_trace_flag;
        }
        i = 1;
    }
    static const uint32_t local = canonical_of("local"), return_ = canonical_of("return");
    bool return_seen = false, local_seen = false;
    const size_t n = cells.size();
    // Beyond the last cell the type reads as 0, so the look-ahead tests below can treat 0 as the
    // end of the spec without a bounds check of their own.
    auto type_at = [&](size_t k) { return k < n ? cell::type_of(&cells[k]) : 0u; };
    while (i < n) {
        const cell_t& v = cells[i];
        uint32_t t = cell::type_of(&v);
        switch (t) {
            case type::word: case type::lit_word: case type::get_word:
                // After /local plain words alone may follow; a lit-word! or get-word! there is
                // refused.
                if (local_seen && t != type::word) bad();
                // The type block must come before the description: `a [integer!] "text"` passes,
                // `a "text" [integer!]` does not.
                if (type_at(i + 1) == type::string && type_at(i + 2) == type::block) bad();
                // `return:` closes the argument list, so a word after it is an error until /local
                // has opened the locals.
                if (return_seen && !local_seen) bad();
                if (type_at(i + 1) == type::block) {
                    check_type_block(&cells[i + 1]);
                    // Steps over the type block just checked; left in place, it would reach the
                    // default case and be refused as an item.
                    i++;
                }
                break;
            case type::set_word: {
                // `return:` is the one set-word! a spec may hold, once, and before /local. Its
                // type block is required, and what follows the block must be a string, a
                // refinement or the end.
                if (::word::canonical_of(&v) != return_ || return_seen || local_seen) bad();
                if (type_at(i + 1) != type::block) bad();
                uint32_t after = type_at(i + 2);
                if (after != 0 && after != type::refinement && after != type::string) bad();
                return_seen = true;
                i++;
                break;
            }
            case type::refinement: {
                if (::word::canonical_of(&v) == local) {
                    // /local may come after `return:`, while other refinements must precede both.
                    // A second /local gets through here and is caught by check_duplicates.
                    local_seen = true;
                } else if (local_seen || return_seen) {
                    bad();
                }
                uint32_t next = type_at(i + 1);
                if (next != 0 && next != type::word && next != type::get_word && next != type::lit_word &&
                    next != type::refinement && next != type::set_word && next != type::string)
                    bad();
                break;
            }
            case type::string: break;
            default: bad();
        }
        i++;
    }
    check_duplicates(cells);
    return flags;
}

// Builds the function! cell and leaves it on the stack, returning its context node rather than the
// cell. The spec, body, more block and context are held for the collector while the later steps
// allocate.
node_t push(const cell_t* spec_in, const cell_t* body_in, const push_opts_t& opts) {
    node_t ctx = opts.ctx;
    collector::held_cell spec(*spec_in);
    collector::held_cell body(body_in ? *body_in : none::value);
    // A positioned spec is copied from its head; a head beyond the tail is taken at the tail.
    auto clip = [](cell_t* b) {
        uint32_t n = alloc::buffer_of(series::node_of(b))->tail / 16;
        if (series::index_of(b) > n) series::set_index(b, n);
    };
    clip(&spec.value);
    if (body_in) clip(&body.value);
    // The function cell keeps the spec's node and no index, so a position past the head would be
    // lost. Cloning makes the wanted part a series of its own; the clone is then taken off the
    // stack.
    if (series::index_of(&spec.value) > 0) {
        spec.value = *block::clone(&spec.value, false, false);
        stack::pop(1);
    }
    node_t more = more_block();
    collector::held_node hold_more(more);
    bool made = ctx == 0;
    if (made) ctx = context::make_from_spec(&spec.value, true, false, context::function_kind);
    collector::held_node hold_ctx(ctx);
    cell_t* f = stack::push_slot();
    *f = cell::unset();
    f->w1 = ctx;
    f->w2 = spec.value.w2;
    f->w3 = more;
    f->header = type::function | opts.flags;
    // The context's owner cell gets a copy of the finished function cell, so the header and all
    // three payload words must be set before this point.
    cell_t fn = *f;
    *context::owner_of(ctx) = fn;
    cell_t copy = none::value;
    if (body_in) {
        // A context made here takes the copy's words as it is made; a given one is the caller's
        // to bind.
        copy = made ? *context::copy_bound(&body.value, ctx) : *block::clone(&body.value, true, true);
        // Drops the body copy, which leaves the function cell on top again, where make expects it.
        stack::pop(1);
    }
    // The cell pointer is taken after the body has been copied, so no raw pointer into the more
    // block is kept across an allocation.
    cell_t* m = alloc::buffer_of(more)->cells();
    m[more_body] = copy;
    // Zero means none for both the code and the owner, and in that case the slot stays unset.
    if (opts.code) m[more_code] = cell::integer(opts.code);
    if (opts.owner) m[more_owner] = cell::integer(opts.owner);
    return ctx;
}

// Expects a block whose first two cells are the spec and body blocks; further cells are ignored.
// The spec is validated before the body's type is looked at, so with both wrong the spec's error
// is raised.
cell_t* make(cell_t* proto, cell_t* spec, int) {
    if (!cell::is(spec, type::block)) fire(err::script_bad_func_def, spec);
    std::vector<cell_t> cells = cells_of(spec);
    if (cells.size() < 2 || !cell::is(&cells[0], type::block)) fire(err::script_bad_func_def, spec);
    uint32_t flags = validate_spec(&cells[0]);
    if (!cell::is(&cells[1], type::block)) fire(err::script_bad_func_def, spec);
    push(&cells[0], &cells[1], {.flags = flags});
    // push returns the context node, so the function cell it left is picked up from the top of the
    // stack.
    return stack::top - 1;
}

// Counts /local itself as one, plus each word! after it: [a /local b c] gives 3. Without a /local
// the result is 0, or -1 when ask is set, which lets a caller tell a missing /local from an empty
// one. The scan runs over the whole series from its head, whatever position a cell of it has.
int32_t count_locals(node_t spec, int32_t start, bool ask) {
    alloc::series_buffer_t* b = alloc::buffer_of(spec);
    int32_t n = static_cast<int32_t>(b->tail / 16);
    uint32_t local = local_symbol();
    int32_t count = 0;
    bool found = false;
    for (int32_t i = start < 0 ? 0 : start; i < n; i++) {
        const cell_t* v = b->cells() + i;
        if (!found) {
            if (cell::is(v, type::refinement) && ::word::canonical_of(v) == local) {
                found = true;
                count = 1;
            }
        } else if (cell::is(v, type::word)) {
            count++;
        }
    }
    if (!found) return ask ? -1 : 0;
    return count;
}

// Finds the names a body sets and makes them locals, changing the caller's spec in place. With the
// spec [a] and the body [b: a foreach c d []], the spec becomes [a /local b c] and the block [b c]
// is left on the stack and returned.
cell_t* collect_words(cell_t* spec, cell_t* body) {
    // The collected list (a new block on the stack) and the known names (canonical ids).
    cell_t* collected = block::push_only(8);
    std::vector<uint32_t> known;
    std::vector<cell_t> found;
    std::vector<cell_t> spec_cells = cells_of(spec);
    // All names of the spec are known from the start, those after /extern included; this is what
    // keeps extern words from being collected when the body sets them.
    for (const cell_t& v : spec_cells)
        if (word_type_q(cell::type_of(&v)) || cell::is(&v, type::set_word)) known.push_back(::word::canonical_of(&v));

    static const uint32_t extern_ = canonical_of("extern"), local = canonical_of("local");
    // Takes a name once, by canonical symbol, in order of first appearance. The stored cell gets a
    // bare word! header, so a set-word! from the body becomes a plain word.
    auto add_local = [&](const cell_t* v) {
        uint32_t s = ::word::canonical_of(v);
        for (uint32_t k : known)
            if (k == s) return;
        cell_t w = *v;
        w.header = type::word;
        found.push_back(w);
        known.push_back(s);
    };

    // /extern: its words stay outside; a /local after them is kept; the spec ends before it.
    size_t at = spec_cells.size();
    for (size_t i = 0; i < spec_cells.size(); i++) {
        const cell_t& v = spec_cells[i];
        if (word_type_q(cell::type_of(&v)) || cell::is(&v, type::set_word)) {
            if (::word::canonical_of(&v) == extern_) {
                at = i;
                break;
            }
        }
    }
    // The search stops at the first word named `extern` of whichever type, but the spec is cut
    // only when that cell is a refinement.
    bool has_extern = at < spec_cells.size() && cell::is(&spec_cells[at], type::refinement);
    if (has_extern) {
        size_t i = at + 1;
        while (i < spec_cells.size() && cell::is(&spec_cells[i], type::word)) i++;
        if (i < spec_cells.size() && cell::is(&spec_cells[i], type::refinement) && ::word::canonical_of(&spec_cells[i]) == local) {
            for (size_t k = i + 1; k < spec_cells.size(); k++)
                if (cell::is(&spec_cells[k], type::word)) add_local(&spec_cells[k]);
        }
        // This check comes before the cut, so a spec refused here still has its full length.
        for (size_t k = 0; k < spec_cells.size(); k++) {
            uint32_t t = cell::type_of(&spec_cells[k]);
            if (!word_type_q(t) && t != type::set_word && t != type::block && t != type::string)
                fire(err::script_bad_func_extern, &spec_cells[k]);
        }
        // at counts from the spec's position and the tail from the series head, so the index is
        // added: [a /extern b] at its head has at = 1 and keeps 16 bytes, the single cell `a`.
        alloc::buffer_of(series::node_of(spec))->tail = static_cast<uint32_t>((series::index_of(spec) + at) * 16);
        spec_cells.resize(at);
    }

    // The body, walked with an explicit stack. Each block (at each position) is walked once:
    // a body that holds itself, or the same block many times over, ends.
    static const uint32_t foreach_ = canonical_of("foreach"),
                          remove_each = canonical_of("remove-each"), repeat = canonical_of("repeat");
    std::unordered_set<uint64_t> walked;
    // The key packs the node into the high 32 bits and the index into the low 32. The same series
    // at two positions is two keys, and the overlap does no harm since add_local drops repeated
    // names.
    auto first_visit = [&](const cell_t* b) {
        return walked.insert(static_cast<uint64_t>(series::node_of(b)) << 32 | series::index_of(b)).second;
    };
    std::vector<std::vector<cell_t>> walk;
    first_visit(body);
    walk.push_back(cells_of(body));
    std::vector<size_t> pos{0};
    // walk and pos grow and shrink together: one copied level and the next index in it. The index
    // moves on before a nested block is entered, so the outer level resumes after that block.
    while (!walk.empty()) {
        std::vector<cell_t>& level = walk.back();
        size_t& i = pos.back();
        if (i >= level.size()) {
            walk.pop_back();
            pos.pop_back();
            continue;
        }
        cell_t v = level[i++];
        uint32_t t = cell::type_of(&v);
        if (t == type::set_word) {
            add_local(&v);
        } else if (t == type::word && i < level.size()) {
            // Loops are recognised by the word's symbol, not by what it is bound to. The next cell
            // is looked at but not consumed, so a block of loop words is also walked as code in
            // its turn.
            uint32_t s = ::word::canonical_of(&v);
            const cell_t& next = level[i];
            uint32_t nt = cell::type_of(&next);
            if (s == foreach_ || s == remove_each) {
                if (nt == type::block) {
                    // `foreach [k v] data` makes both k and v local. Set-words in such a block are
                    // picked up by the ordinary walk.
                    for (const cell_t& e : cells_of(&next)) {
                        uint32_t et = cell::type_of(&e);
                        if (et == type::word || et == type::get_word || et == type::lit_word) add_local(&e);
                    }
                } else if (nt == type::word || nt == type::set_word) {
                    add_local(&next);
                }
            } else if (s == repeat && (nt == type::word || nt == type::set_word)) {
                add_local(&next);
            }
        } else if ((t == type::block || t == type::paren) && first_visit(&v)) {
            std::vector<cell_t> inner = cells_of(&v);
            // push_back may move the vectors, after which level and i dangle. Both are fetched
            // afresh at the top of the loop and must not be used below this point.
            walk.push_back(std::move(inner));
            pos.push_back(0);
        }
    }

    // The collected words, less `local`, go after a /local at the spec's end.
    std::vector<cell_t> locals;
    for (const cell_t& w : found)
        if (::word::canonical_of(&w) != local) locals.push_back(w);
    for (const cell_t& w : locals) block::append_cell(collected, &w);
    // The test is on found, not locals: a body that sets just `local` still gets a /local in its
    // spec, with no words after it.
    if (!found.empty()) {
        // A /local already in the spec is reused; a second one would be a duplicate name.
        if (count_locals(spec->w2, 0, true) < 0) {
            cell_t r = cell::refinement(symbol::make("local"));
            block::append_cell(spec, &r);
        }
        for (const cell_t& w : locals) block::append_cell(spec, &w);
    }
    return collected;
}

// The spec and body are handed out as the function's own series, not copies, so changes made
// through the result reach the function.
cell_t* reflect(cell_t* value, int field_symbol) {
    cell_t result;
    if (field_symbol == words::spec) {
        result = cell::block(value->w2);
    } else if (field_symbol == words::body) {
        result = *body_of(value);
    } else if (field_symbol == words::words_) {
        // Lists every word of the context, locals too, with the headers reset so that each shows
        // as word!.
        node_t ctx = value->w1;
        int32_t n = context::word_count(ctx);
        cell_t* b = block::push_only(n);
        for (int32_t i = 0; i < n; i++) {
            cell_t w = *context::word_at(ctx, i);
            w.header = type::word;
            block::append_cell(b, &w);
        }
        result = *b;
        stack::pop(1);
    } else {
        fire(err::internal_not_done);
    }
    *stack::arguments = result;
    return stack::arguments;
}

int form(cell_t*, cell_t* buffer, cell_t*, int part) {
    string::append_text(buffer, "?function?");
    return part - 10;
}

// Each literal written is charged to opts.part, 5 for "func " and 5 for " none", and the remainder
// is returned. opts is a local copy, so clearing only affects the nested spec and body and not the
// caller.
int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    string::append_text(buffer, "func ");
    cell_t spec = cell::block(value->w2);
    cell_t body = *body_of(value);
    opts.only = false;
    opts.part -= 5;
    opts.part = block::mold(&spec, buffer, opts);
    if (cell::is(&body, type::none)) {
        string::append_text(buffer, " none");
        return opts.part - 5;
    }
    return block::mold(&body, buffer, opts);
}

// The words compared are the more-block nodes: copies of one function cell share theirs, while
// each push allocates a new one, even for identical source.
int compare(cell_t* v1, cell_t* v2, int mode) {
    return callable::compare_word(v1, v2, mode, v1->w3, v2->w3);
}

namespace {
// The context, the spec and the more block.
void mark_payload(const cell_t* c) {
    collector::mark_context(c->w1);
    collector::mark_node(c->w2);
    collector::mark_node(c->w3);
}
uint32_t hash_payload(const cell_t* c, bool) { return hashtab::hash_cell_words(c, 1, 12); }
}  // namespace

// routine! registers this type as its parent and inherits the reflect and mark slots, so these two
// must keep to the cell layout that both types share.
void init() {
    action_row_t row = empty_row();
    row.make = make;
    row.reflect = reflect;
    row.form = form;
    row.mold = mold;
    row.compare = compare;
    row.mark = mark_payload;
    row.hash = hash_payload;
    row.reference = reference_t::yes;
    datatype::register_(type::function, type::context, "function!", row);
}

}  // namespace function

namespace routine {

// Unlike function::push, this stores the body uncopied and unbound, writes the code entry even
// when it is 0, and returns the stacked cell.
cell_t* push(const cell_t* spec_in, const cell_t* body_in, int32_t code, int32_t return_type,
             uint32_t flag) {
    collector::held_cell spec(*spec_in);
    collector::held_cell body(body_in ? *body_in : none::value);
    alloc::node_t ctx = context::make_from_spec(&spec.value, true, false, context::function_kind);
    collector::held_node hold_ctx(ctx);
    alloc::node_t more = alloc::alloc_unset_cells(5);
    alloc::buffer_of(more)->tail = 5 * 16;
    cell_t* m = alloc::buffer_of(more)->cells();
    m[0] = body.value;
    m[2] = cell::integer(code);
    m[4] = cell::integer(return_type);
    // The arity: every word! of the whole spec series.
    alloc::series_buffer_t* sb = alloc::buffer_of(spec.value.w2);
    // Type blocks are not entered and `return:` is a set-word!, so [a [integer!] b [integer!]
    // return: [integer!]] has arity 2.
    uint32_t arity = 0;
    for (uint32_t i = 0; i < sb->tail / 16; i++)
        if (cell::is(sb->cells() + i, type::word)) arity++;
    cell_t r = cell::callable(cell::routine_header(flag != 0, arity), ctx, spec.value.w2, more);
    return stack::push(&r);
}

int form(cell_t*, cell_t* buffer, cell_t*, int part) {
    string::append_text(buffer, "?routine?");
    return part - 9;
}

int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    string::append_text(buffer, "routine ");
    cell_t spec = cell::block(value->w2);
    cell_t body = *function::body_of(value);
    opts.part -= 8;
    opts.part = block::mold(&spec, buffer, opts);
    // A body that is not a block is molded by its own type's action, after a space that is charged
    // to the part count as well.
    if (cell::is(&body, type::block)) return block::mold(&body, buffer, opts);
    string::append_char(buffer, ' ');
    opts.part -= 1;
    return actions::mold_value(&body, buffer, opts);
}

int compare(cell_t* v1, cell_t* v2, int mode) {
    return callable::compare_word(v1, v2, mode, v1->w3, v2->w3);
}

// make is null here, since routine cells are built by routine::push from a code entry that a spec
// block could not supply.
void init() {
    action_row_t row = empty_row();
    row.make = nullptr;
    row.reflect = inherit_slot<slot::reflect>();
    row.form = form;
    row.mold = mold;
    row.compare = compare;
    row.mark = inherit_slot<slot::mark>();  // function!'s
    datatype::register_(type::routine, type::function, "routine!", row);
}

}  // namespace routine
