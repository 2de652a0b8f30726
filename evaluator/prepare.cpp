// Preparing a block: its expressions decoded into operations, as the general evaluator would
// walk them (eval_block, eval_expression and its infix loop, eval_code's argument fetching,
// eval_set_word, parens, the control natives). Nothing is evaluated: word values are looked at
// to choose the operations, and every such choice becomes a guard checked when it runs.
//
// What is not decoded (paths, refinements, callees of other shapes, words without a value yet)
// becomes a hand-back: the general evaluator runs that expression, and prepared code takes
// over again at the next expression that starts where one was prepared.
#include <cstring>
#include <memory>

#include "datatypes/callable-text.h"
#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/integer.h"
#include "datatypes/native.h"
#include "datatypes/object.h"
#include "datatypes/path.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/typeset.h"
#include "datatypes/word.h"
#include "evaluator/interp-internal.h"
#include "evaluator/prepared.h"
#include "evaluator/routines.h"
#include "runtime/stack.h"

namespace prepared {

namespace {

using interpreter::code_t;

constexpr uint32_t max_depth = 64;       // nesting of inlined blocks and expressions
// Every type a value can have: the ids 1 to count_ - 1 but the run time's own cell kinds, which
// no expression gives (an argument that takes all of these is never checked). A triple! joins
// them once a script may hold one (triples_handed_out): any-type! leaves it out, so from then on
// an any-type! argument is checked, as the general evaluator checks it.
constexpr uint64_t triple_bit = uint64_t{1} << type::triple;
constexpr uint64_t script_types = ((uint64_t{1} << type::count_) - 1) &
                                  ~(uint64_t{1} | uint64_t{1} << type::symbol | uint64_t{1} << type::context |
                                    triple_bit | uint64_t{1} << type::series);
uint64_t all_types = script_types;
uint64_t set_types = all_types & ~(uint64_t{1} << type::unset);  // any value but unset
// What a standard operator gives when prepared code goes on after it: the comparisons a logic!
// (anything else raised an error), the others any value.
inline uint64_t operator_types(int f) {
    return f >= interpreter::fast_equal ? uint64_t{1} << type::logic : set_types;
}
constexpr uint32_t no_pos = ~0u;         // an expression whose end is not known
constexpr uint32_t max_copied_ops = 40;  // an operator's right operand made in both layouts

// The same cell, the new-line marker aside.
inline bool same_value(const cell_t& a, const cell_t& b) {
    return ((a.header ^ b.header) & ~cell::new_line_flag) == 0 && cell::same_payload(&a, &b);
}

// The source of a block being decoded: its node, the cell it is known by (a const) and its end.
struct source_t {
    alloc::node_t node;
    uint32_t block;  // const index
    uint32_t end;
    cell_t at(uint32_t pos) const { return alloc::buffer_of(node)->cells()[pos]; }
};

// Where an expression is decoded: its source and position, whether it stops after its first
// value (an operator's operand), the slot its value goes to and the construct that takes it.
struct site_t {
    const source_t& s;
    uint32_t pos;
    bool prefix_only;
    uint32_t slot;
    uint32_t owner;
    // The same expression further on (after a call's arguments).
    site_t at(uint32_t p) const { return {s, p, prefix_only, slot, owner}; }
};

// all, any or case of a literal block, its call made up to the block's expressions.
struct literal_call_t {
    uint32_t own;    // the construct of the native's loop over the block
    uint32_t frame;  // the native's frame
    uint32_t k;      // const index of the native's word
    uint32_t next;   // the position after the block
    uint32_t head;   // the block's expressions: from head to end
    uint32_t end;
    source_t inner;
};

struct builder_t {
    entry_t& e;
    uint32_t depth = 0;
    bool too_deep = false;

    uint32_t add_const(const cell_t& c) {
        e.consts.push_back(c);
        return static_cast<uint32_t>(e.consts.size() - 1);
    }
    // A block the code was made from: its cell (for current_code) and the end the general
    // evaluator's code position over it has (its tail when its evaluation starts, which is
    // the tail now while this code stays valid).
    uint32_t add_block(const cell_t& b, uint32_t end) {
        uint32_t k = add_const(b);
        if (e.ends.size() <= k) e.ends.resize(k + 1, 0);
        e.ends[k] = end;
        return k;
    }
    // The block cell at const k with its index at pos: what current_code holds while the
    // expression at pos runs.
    uint32_t at_position(uint32_t k, uint32_t pos) {
        cell_t c = e.consts[k];
        series::set_index(&c, pos);
        return add_const(c);
    }
    uint32_t add_fail(uint8_t ph, const site_t& site) {
        e.fails.push_back({ph, site.prefix_only, site.s.block, site.pos, site.slot, site.owner});
        return static_cast<uint32_t>(e.fails.size() - 1);
    }
    uint32_t add_construct(const construct_t& c) {
        e.constructs.push_back(c);
        return static_cast<uint32_t>(e.constructs.size() - 1);
    }
    uint32_t emit(uint8_t code, uint32_t src, uint32_t k = 0, uint32_t x = 0, uint32_t y = 0,
                  uint32_t f = 0, uint8_t a = 0) {
        e.ops.push_back({code, a, 0, 0, src, k, x, y, f, 0, 0, 0});
        op_t& o = e.ops.back();  // frame_header
        if (code == op_enter) o.w = record_header(interpreter::sym.body, stack::eval);
        else if (code == op_paren) o.w = record_header(interpreter::sym.body, stack::native);
        else if (code == op_set) o.w = record_header(word::symbol_of(&e.consts[k]), stack::native);
        else if (code == op_set_path) o.w = record_header(interpreter::sym.set_path, stack::native);
        else if (code == op_not_op) {
            // Where the word's value lives, found once (a word's index never changes).
            int h = word_home(e.consts[k], o.x, o.y);
            o.home = h == 1 ? home_global : h == 2 ? home_local : home_other;
        }
        return static_cast<uint32_t>(e.ops.size() - 1);
    }
    // The header of an interpreted frame of the kind named by a word of the symbol, as the
    // general evaluator's push_frame writes it.
    static uint32_t record_header(uint32_t symbol, uint32_t kind) {
        return (symbol & stack::frame_symbol_mask) | (kind << stack::kind_shift) | stack::interpreted_bit;
    }
    // Where a bound, resolved word's value lives: the global context (x: its index), a
    // function's context (x: the index, y: the context), or elsewhere (0).
    int word_home(const cell_t& w, uint32_t& x, uint32_t& y) {
        x = word::index_of(&w);
        y = word::context_of(&w);
        if (y == interpreter::global_ctx) return 1;
        if (context::kind_of(context::cell_of(y)) == context::function_kind) return 2;
        return 0;
    }
    uint32_t here() const { return static_cast<uint32_t>(e.ops.size()); }
    // A branch or condition block starting at op enter and left at op lv that is one such
    // value: op_block_fast tries it without the block's frame.
    void fuse_block(uint32_t enter, uint32_t lv) {
        if (e.ops[enter].code != op_enter_stmt || e.ops[lv].y != leave_chained) return;
        if (plain_statements_q(enter + 1, lv)) {
            e.ops[enter].code = op_block_fast;
            e.ops[enter].z = lv;
            return;
        }
        // `return` of such a value: op_call, the value's ops, maybe its check, op_return (not
        // exit), op_call_end, then the block's end.
        uint32_t ret = lv - 2;
        if (lv < enter + 5 || e.ops[enter + 1].code != op_call || e.ops[ret].code != op_return ||
            e.ops[ret].a != 0 || e.ops[lv - 1].code != op_call_end)
            return;
        uint32_t end = e.ops[ret - 1].code == op_arg_check ? ret - 1 : ret;
        if (arithmetic_q(enter + 2, end)) {
            e.ops[enter].code = op_return_fast;
            e.ops[enter].z = ret;
        }
    }
    // if, unless or either (op_native at op i) whose condition (the ops up to its blocks' ops)
    // is a word read that does its operator with an integer constant itself: op_cond_fast (if
    // and unless: op_cond_fast_if).
    void fuse_condition(uint32_t i, uint32_t blocks) {
        const op_t& read = e.ops[i + 1];
        if (blocks == i + 3 && (read.code == op_read_local || read.code == op_read_global) && read.a) {
            e.ops[i].code = e.ops[i].a == c_either ? op_cond_fast : op_cond_fast_if;
            return;
        }
        // A one-type predicate (op_call, its argument's read, its check, op_call_end) of a
        // word's value, maybe checked as the condition: op_cond_word. (A word's value alone
        // costs about as little as its own ops: measured, the step gained 20 instructions
        // when the branch did not run and cost 36 when it did.)
        uint32_t o = predicate_of_word(i + 1);
        if (!o) return;
        if (e.ops[o].code == op_arg_check) o++;
        if (o == blocks) e.ops[i].code = op_cond_word;
    }
    // A one-type predicate (op_call at op o, its argument's read, the check that a word after
    // it is no operator, its check, op_call_end) of a word's value: the op after it, and its op_call's a set to the type tested; else 0.
    uint32_t predicate_of_word(uint32_t o) {
        if (e.ops[o].code != op_call) return 0;
        const plan_t& p = e.plans[e.ops[o].y];
        if (p.kind != type::routine || p.args != 1 || routines::at(p.index).tested_type < 0) return 0;
        uint32_t call = o;
        uint8_t c = e.ops[++o].code;
        if (!((c == op_read_local || c == op_read_global) && !e.ops[o].a) && c != op_get_word) return 0;
        if (e.ops[++o].code == op_not_op) o++;
        if (e.ops[o].code == op_arg_check) o++;
        if (e.ops[o].code != op_call_end) return 0;
        e.ops[call].a = static_cast<uint8_t>(routines::at(p.index).tested_type);
        return o + 1;
    }
    // all or any (op_native at op i, op_native_end at end) whose every expression is a word's
    // plain value or a one-type predicate of one: op_all_words.
    void fuse_words(uint32_t i, uint32_t end) {
        if (e.ops[i].code != op_native || e.ops[i + 1].code != op_const) return;
        uint32_t o = i + 2;
        if (e.ops[o].code == op_not_op) o++;
        while (o < end) {
            if (e.ops[o++].code != op_paren) return;
            uint8_t c = e.ops[o].code;
            if (((c == op_read_local || c == op_read_global) && !e.ops[o].a) || c == op_get_word) o++;
            else if (!(o = predicate_of_word(o))) return;
            if (e.ops[o].code == op_not_op) o++;
            if (e.ops[o++].code != op_all_test) return;
        }
        e.ops[i].code = op_all_words;
    }
    // Whether ops first..lv are statements op_block_fast can do: set-words made op_set_fast
    // (each maybe followed by checks that a word is no operator), the last maybe a value
    // arithmetic_q accepts.
    bool plain_statements_q(uint32_t first, uint32_t lv) {
        uint32_t i = first;
        while (i < lv) {
            if (i != first && e.ops[i++].code != op_stmt) return false;
            if (i < lv && e.ops[i].code == op_set_fast) {
                i = e.ops[i].z + 1;
                while (i < lv && e.ops[i].code == op_not_op) i++;
                continue;
            }
            return arithmetic_q(i, lv);
        }
        return true;
    }
    // Whether ops first..end are a value op_set_fast can compute: a constant or a word read,
    // then operators with a constant or a word as the right operand (and checks that a word
    // after it is no operator).
    // A right operand may also be a paren holding one such value (op_infix, the paren's ops,
    // op_infix_end, the second layout): its op_paren then gets the distances from op_infix to
    // the paren's op_leave (x) and to the op after the operator (y).
    bool arithmetic_q(uint32_t first, uint32_t end) {
        if (first >= end) return false;
        uint8_t c = e.ops[first].code;
        if (c != op_const && c != op_read_global && c != op_read_local) return false;
        for (uint32_t i = first + 1; i < end; i++) {
            c = e.ops[i].code;
            if (c == op_infix) {
                uint32_t after = paren_operand(i, end);
                if (after == no_op) return false;
                i = after - 1;
                continue;
            }
            if (c != op_infix_const && c != op_infix_word && c != op_not_op) return false;
        }
        return true;
    }
    // The op after the operator at op i whose right operand is a paren of one plain value, or
    // no_op.
    uint32_t paren_operand(uint32_t i, uint32_t end) {
        uint32_t second = e.ops[i].z;
        if (!second || second >= end || i + 3 >= end || e.ops[second - 1].code != op_infix_end) return no_op;
        uint32_t lv = second - 2;
        if (e.ops[i + 1].code != op_paren || e.ops[i + 2].code != op_enter_stmt || e.ops[lv].code != op_leave ||
            e.ops[lv].y != leave_paren)
            return no_op;
        uint32_t after = e.ops[second - 1].z;
        if (after > end || !arithmetic_q(i + 3, lv)) return no_op;
        e.ops[i + 1].x = lv - i;
        e.ops[i + 1].y = after - i;
        return after;
    }
    // The guard of op i: the word (const k) must hold the callable `expected`.
    void guard(uint32_t i, const cell_t& expected) {
        op_t& o = e.ops[i];
        const cell_t& w = e.consts[o.k];
        uint32_t x, y;
        o.home = static_cast<uint8_t>(word_home(w, x, y));
        o.w = word::index_of(&w);
        o.t = static_cast<uint8_t>(cell::type_of(&expected));
        o.id = callable::more_node(&expected);
        // A call's frame: its kind is the guard's type's.
        if (o.code == op_call || o.code == op_native)  // call_header
            o.z = record_header(word::symbol_of(&w),
                                o.t == type::function || o.t == type::routine ? stack::function : stack::native);
    }
    // A block's end: its result at base, its frame popped as `mode` says, on at the next op.
    uint32_t leave(uint32_t src, uint32_t base, uint8_t mode, uint32_t reg) {
        uint32_t i = emit(op_leave, src, 0, base, mode, 0, static_cast<uint8_t>(reg));
        e.ops[i].z = i + 1;
        return i;
    }
    void note_block(alloc::node_t n) {
        for (alloc::node_t b : e.blocks)
            if (b == n) return;
        e.blocks.push_back(n);
    }
    void note_callable(alloc::node_t more) {
        for (alloc::node_t m : e.callables)
            if (m == more) return;
        e.callables.push_back(more);
    }
    bool take_reg(uint32_t& r) {
        if (e.regs >= max_regs) return false;
        r = e.regs++;
        return true;
    }
    // The current_code registers of a control native's blocks (either and while have two),
    // taken before any of its code is made; the caller checked there is room.
    void take_block_regs(int which, uint32_t regs[2]) {
        take_reg(regs[0]);
        if (which == c_either || which == c_while) take_reg(regs[1]);
    }

    // A hand-back: the general evaluator goes on from here.
    uint32_t hand_back(uint8_t ph, const site_t& site) {
        last_types = all_types;
        emit(op_hand_back, site.pos, 0, 0, 0, add_fail(ph, site));
        return no_pos;
    }

    bool statements(const source_t& s, uint32_t pos, uint32_t base, uint32_t owner);
    uint32_t expression(const site_t& site);
    uint32_t word_value(const site_t& site, const cell_t& word);
    uint32_t call(const site_t& site, const cell_t& word, const cell_t& fn, uint32_t plan);
    void fuse_reduce(uint32_t i);
    // The construct a call at site resumes through: the callee word's constant k, its plan.
    uint32_t arg_construct(const site_t& site, uint32_t k, uint32_t plan) {
        return named_construct(k_arg, site.prefix_only, site.owner, site.slot, site.s.block, k, plan);
    }
    // A construct named by the word or path constant k (calls, set-words, set-paths).
    uint32_t named_construct(uint8_t kind, bool prefix_only, uint32_t owner, uint32_t slot, uint32_t block,
                             uint32_t k, uint32_t plan = 0) {
        construct_t c{};
        c.kind = kind;
        c.prefix_only = prefix_only;
        c.parent = owner;
        c.slot = slot;
        c.block = block;
        c.word = k;
        c.plan = plan;
        return add_construct(c);
    }
    uint32_t arguments(const source_t& s, uint32_t pos, uint32_t call_construct, uint32_t first,
                       uint32_t plan);
    uint32_t end_call(const site_t& site, uint32_t k, uint32_t plan);
    // Whether argument i of the plan must be type-checked after the expression just decoded.
    bool passes(int which, construct_t bc, uint32_t lbase, const cell_t& first, const cell_t& body,
                const uint32_t regs[2]);
    bool check_needed(const plan_t& p, uint32_t i) const {
        if (p.any_type) return false;
        return (last_types & ~e.masks[p.masks + i]) != 0;
    }
    // The types the last expression decoded may give (bit by type id).
    uint64_t last_types = all_types;
    uint32_t control(const site_t& site, const cell_t& word, const cell_t& fn, uint32_t plan, int which);
    uint32_t conjunction(const site_t& site, const cell_t& word, const cell_t& fn, uint32_t plan, bool any);
    bool literal_block_call(const site_t& site, const cell_t& word, const cell_t& fn, uint32_t plan, int which,
                            literal_call_t& out);
    uint32_t choice(const site_t& site, const cell_t& word, const cell_t& fn, uint32_t plan);
    uint32_t infix(const site_t& site);
    uint32_t other_operator(const site_t& site,
                            const cell_t& w, const cell_t& v);
    uint32_t paren(const site_t& site,
                   const cell_t& p);
    bool branch(cell_t block, uint32_t base, construct_t c, uint32_t reg, uint32_t& construct_out);
    bool plan_of(const cell_t& fn, uint32_t& plan);
    bool refined_plan(const cell_t& fn, const cell_t& path, uint32_t& plan);
    // A plan's argument typesets and type masks start here (types, masks, any_type), each
    // argument's then added in order.
    void argument_types(plan_t& p) {
        p.types = static_cast<uint32_t>(e.consts.size());
        p.any_type = true;
        p.masks = static_cast<uint32_t>(e.masks.size());
    }
    void add_argument_type(plan_t& p, const cell_t& entry) {
        static_assert(type::max_types <= 64);
        e.consts.push_back(entry);
        uint64_t mask = 0;
        for (uint32_t id = 0; id < type::max_types; id++)
            if (typeset::member_q(&entry, id)) mask |= uint64_t{1} << id;
        e.masks.push_back(mask);
        if ((mask & all_types) != all_types) p.any_type = false;
    }
    void refined_arguments(plan_t& p, const std::vector<cell_t>& entries, const std::vector<uint32_t>& positions,
                           const std::vector<int32_t>& refs);
    uint32_t path_value(const site_t& site,
                        const cell_t& path);
    uint32_t set_path(const site_t& site,
                      const cell_t& path);
    uint32_t function_path(const site_t& site,
                           const cell_t& path, const cell_t& fn, uint32_t at);
    bool micro_block(uint32_t b, uint8_t last);
    bool micro_value(uint32_t first, uint32_t end);
    // The enclosing inlined loop of a construct (for break and continue), or no_op.
    uint32_t enclosing_loop(uint32_t construct) const;
};

// Whether the callable's argument list can be had here: it was built already (by a call), or
// building it will neither refuse the spec nor find a stack full. Preparing raises nothing:
// the general evaluator raises those errors when it makes the call.
bool list_safe_q(const cell_t* fn) {
    if (cell::is(alloc::buffer_of(callable::more_node(fn))->cells() + 1, type::block)) return true;
    if (stack::top + 2 >= stack::limit || stack::frame_top + 2 >= stack::frame_limit) return false;
    uint32_t t = cell::type_of(fn);
    if ((t == type::native || t == type::action) && !native::shape_kept_q(fn)) return false;
    alloc::series_buffer_t* b = alloc::buffer_of(callable::spec_node(fn));
    for (uint32_t i = 0; i < b->tail / sizeof(cell_t); i++) {
        const cell_t* v = b->cells() + i;
        if (cell::is(v, type::set_word) && symbol::resolve(word::symbol_of(v)) != interpreter::sym.return_)
            return false;
    }
    return true;
}

// A cell the general evaluator pushes as it is: no word, path, paren or callable.
bool constant_q(const cell_t& v) {
    switch (cell::type_of(&v)) {
        case type::word: case type::set_word: case type::get_word: case type::lit_word:
        case type::refinement: case type::paren: case type::path: case type::get_path:
        case type::set_path: case type::lit_path: case type::op: case type::native:
        case type::action: case type::function: case type::routine: case type::issue:
            return false;
        default:
            return true;
    }
}

// A word that holds a plain value now (op_read guards that it still does).
bool plain_word_q(const cell_t& w) {
    if (!cell::is(&w, type::word) || word::index_of(&w) < 0) return false;
    const cell_t* v = interpreter::fast_value(&w);
    if (!v) return false;
    uint32_t t = cell::type_of(v);
    return t != type::unset && t != type::op && !interpreter::callable_q(t);
}

uint32_t builder_t::enclosing_loop(uint32_t c) const {
    while (c != no_op) {
        const construct_t& k = e.constructs[c];
        if (loop_body_q(k.kind)) return c;
        if (k.kind == k_while_cond) return no_op;  // break in a condition is an error
        c = k.parent;
    }
    return no_op;
}

// A callable's argument list as the general evaluator reads it, ending in its integer entry;
// false when it cannot be read safely or is not of that form.
static bool argument_entries(const cell_t& fn, std::vector<cell_t>& entries) {
    if (!list_safe_q(&fn)) return false;
    // A type block naming something that is no type is refused only when the call is made.
    bool built = stack::attempt([&] {
        interpreter::arg_list_t list = interpreter::argument_list(&fn);  // may allocate
        entries.assign(list.cells(), list.cells() + list.count);
    });
    return built && !entries.empty() && cell::is(&entries.back(), type::integer);
}

// The plan of a callable: its mandatory arguments (normal, get or literal kind) and what its
// unused refinements and locals take, from the argument list the general evaluator uses.
bool builder_t::plan_of(const cell_t& fn_in, uint32_t& plan_out) {
    cell_t fn = fn_in;
    uint32_t t = cell::type_of(&fn);
    if (t != type::native && t != type::action && t != type::function && t != type::routine) return false;
    for (uint32_t i = 0; i < e.plans.size(); i++) {
        if (e.plans[i].refs == ~0u && same_value(e.consts[e.plans[i].fn], fn)) {
            plan_out = i;
            return true;
        }
    }
    std::vector<cell_t> entries;
    if (!argument_entries(fn, entries)) return false;
    uint32_t n = static_cast<uint32_t>(entries.size() - 1);
    uint32_t args = 0;
    while (args < n && cell::is(&entries[args], type::typeset)) args++;
    if (args > 32) return false;
    int32_t tail_count = interpreter::tail_count_of(&entries.back());
    plan_t p{};
    p.kind = static_cast<uint8_t>(t);
    p.args = static_cast<uint8_t>(args);
    // A routine's entry is its index in the routine registry (a function's index is unused).
    if (t == type::routine)
        p.index = static_cast<uint32_t>(integer::get(function::more_of(&fn) + function::more_code));
    else p.index = t == type::function ? function::context_of(&fn) : native::index_of(&fn);
    p.fn = add_const(fn);
    argument_types(p);
    for (uint32_t i = 0; i < args; i++) add_argument_type(p, entries[i]);
    if (t == type::function) {
        p.ctx = function::context_of(&fn);
        p.body = add_const(alloc::buffer_of(function::more_node(&fn))->cells()[0]);
        p.ctx_slot = alloc::node_slot(p.ctx);
        // A body that is no block is never run (the call gives none).
        if (cell::is(&e.consts[p.body], type::block)) {
            p.body_state = state_slot(series::node_of(&e.consts[p.body]));
            if (!p.body_state) return false;  // no room: the general evaluator makes the call
        }
        p.tail = static_cast<uint32_t>(e.consts.size());
        // The cells of unused refinements (false, then none per argument), then the locals.
        for (uint32_t i = args; i < n; i++)
            e.consts.push_back(cell::is(&entries[i], type::refinement) ? cell::logic(false) : cell::none());
        if (tail_count > 0) {
            e.consts.push_back(cell::logic(false));
            for (int32_t i = 1; i < tail_count; i++) e.consts.push_back(cell::none());
        }
        // The context words an edited spec no longer names.
        uint32_t unnamed = interpreter::unnamed_words_of(&entries.back());
        for (uint32_t i = 0; i < unnamed; i++) e.consts.push_back(cell::none());
        p.tail_count = static_cast<uint32_t>(e.consts.size()) - p.tail;
    } else {
        if (tail_count > 32 || tail_count < 0 || (t == type::routine && tail_count != 0)) return false;
        p.refinements = static_cast<uint8_t>(tail_count);
    }
    note_callable(callable::more_node(&fn));
    e.plans.push_back(p);
    plan_out = static_cast<uint32_t>(e.plans.size() - 1);
    return true;
}

// A refined call's arguments in the order its path names them: their typesets and type masks,
// their places in the frame (positions) and the refinements named
// (refs).
void builder_t::refined_arguments(plan_t& p, const std::vector<cell_t>& entries, const std::vector<uint32_t>& positions,
                                  const std::vector<int32_t>& refs) {
    argument_types(p);
    for (uint32_t at : positions) add_argument_type(p, entries[at]);
    p.positions = static_cast<uint32_t>(e.positions.size());
    e.positions.insert(e.positions.end(), positions.begin(), positions.end());
    p.refs = static_cast<uint32_t>(e.refs.size());
    e.refs.insert(e.refs.end(), refs.begin(), refs.end());
}

// The plan of a native's or action's call through a path whose other elements are words naming
// its refinements: the mandatory arguments, then each refinement's in the path's order, all of
// normal kind; the refinement positions the entry reads made once. False (the general evaluator
// makes the call, raising what it raises) for anything else: a function, a refinement named
// twice or not at all, a get-word element, an argument of another kind.
bool builder_t::refined_plan(const cell_t& fn_in, const cell_t& path, uint32_t& plan_out) {
    cell_t fn = fn_in;
    uint32_t t = cell::type_of(&fn);
    if (t != type::native && t != type::action) return false;
    for (uint32_t i = 0; i < e.plans.size(); i++) {
        const plan_t& q = e.plans[i];
        if (q.refs != ~0u && same_value(e.consts[q.fn], fn) && same_value(e.consts[q.fn + 1], path)) {
            plan_out = i;
            return true;
        }
    }
    std::vector<cell_t> entries;
    if (!argument_entries(fn, entries)) return false;
    uint32_t n = static_cast<uint32_t>(entries.size() - 1);
    int32_t tail_count = interpreter::tail_count_of(&entries.back());
    if (tail_count <= 0 || tail_count > 32) return false;
    std::vector<uint32_t> positions;
    std::vector<int32_t> refs(static_cast<size_t>(tail_count), -1);
    auto normal_arg = [&](uint32_t i) {
        return cell::is(&entries[i], type::typeset) && (entries[i].header & cell::arg_kind_mask) == cell::arg_normal;
    };
    uint32_t args = 0;
    while (args < n && cell::is(&entries[args], type::typeset)) {
        if (!normal_arg(args)) return false;
        positions.push_back(args++);
    }
    alloc::series_buffer_t* pb = alloc::buffer_of(series::node_of(&path));
    uint32_t len = pb->tail / sizeof(cell_t);
    cell_t ctx_cell = *context::cell_of(interpreter::argument_context(&fn));
    for (uint32_t k = series::index_of(&path) + 1; k < len; k++) {
        cell_t el = alloc::buffer_of(series::node_of(&path))->cells()[k];
        if (!cell::is(&el, type::word)) return false;
        int32_t index = context::find_word(&ctx_cell, word::symbol_of(&el), true);
        if (index < 0 || static_cast<uint32_t>(index) >= n || !cell::is(&entries[index], type::refinement))
            return false;
        int32_t ordinal = interpreter::refinement_ordinal(&entries[index]);
        if (ordinal < 1 || ordinal > tail_count || refs[ordinal - 1] != -1) return false;
        refs[ordinal - 1] = static_cast<int32_t>(positions.size());
        for (uint32_t i = static_cast<uint32_t>(index) + 1; i < n && cell::is(&entries[i], type::typeset); i++) {
            if (!normal_arg(i)) return false;
            positions.push_back(i);
        }
    }
    if (positions.size() > 32) return false;
    plan_t p{};
    p.kind = static_cast<uint8_t>(t);
    p.args = static_cast<uint8_t>(positions.size());
    p.index = native::index_of(&fn);
    p.fn = add_const(fn);
    add_const(path);  // at p.fn + 1: what the plan was made for
    refined_arguments(p, entries, positions, refs);
    p.refinements = static_cast<uint8_t>(tail_count);
    note_callable(native::more_node(&fn));
    note_block(series::node_of(&path));  // a change to the path drops the plan
    e.plans.push_back(p);
    plan_out = static_cast<uint32_t>(e.plans.size() - 1);
    return true;
}

// The values a path's head may hold for a read: the kinds whose selection only reads, and none
// (a local or an unused refinement's argument not set yet when this is made, which the run
// reads as whatever it holds then: the read hands back for any other head).
bool path_parent_q(uint32_t t) {
    return t == type::object || t == type::block || t == type::map || t == type::hash || t == type::event ||
           t == type::pair || t == type::point2D || t == type::point3D || t == type::none;
}

// Whether the path's cells from..end are all words.
bool words_only_q(alloc::series_buffer_t* pb, uint32_t from, uint32_t end) {
    for (uint32_t i = from; i < end; i++)
        if (!cell::is(pb->cells() + i, type::word)) return false;
    return true;
}
// Whether the path's words from..end select, in the object v and the objects its fields hold, a
// field holding a function now (the path is then a call).
bool leads_to_function_q(cell_t v, alloc::series_buffer_t* pb, uint32_t from, uint32_t end) {
    for (uint32_t i = from; i < end && cell::is(&v, type::object); i++) {
        alloc::node_t ctx = object::context_of(&v);
        int32_t at = context::find_word(context::cell_of(ctx), word::symbol_of(pb->cells() + i), true);
        if (at < 0) return false;
        v = alloc::buffer_of(context::values_of(context::cell_of(ctx)))->cells()[at];
        if (interpreter::callable_q(cell::type_of(&v))) return true;
    }
    return false;
}

// A path: a refined call of a native or action (the path held at slot, the callee above it, as
// the path walk holds them), or a read of an object, block, map or event; anything else is handed
// back.
uint32_t builder_t::path_value(const site_t& site, const cell_t& path) {
    const source_t& s = site.s;
    const uint32_t pos = site.pos;
    alloc::series_buffer_t* pb = alloc::buffer_of(series::node_of(&path));
    uint32_t len = pb->tail / sizeof(cell_t);
    if (series::index_of(&path) + 1 >= len) return hand_back(phase_start, site);
    cell_t head = pb->cells()[series::index_of(&path)];
    if (!cell::is(&head, type::word) || word::context_of(&head) == 0 || word::index_of(&head) < 0)
        return hand_back(phase_start, site);
    const cell_t* v = interpreter::fast_value(&head);
    if (!v) return hand_back(phase_start, site);
    uint32_t t = cell::type_of(v);
    bool get = cell::is(&path, type::get_path);
    // Fields of objects by words: a straight read while each element is bound to the object it
    // selects in. A head and one word of a path that is no get-path are op_field_read's (which
    // also reads an object of the same word table), and a function met is a call.
    uint32_t first = series::index_of(&path) + 1, count = len - first;
    if (t == type::object && (get || count >= 2) && count <= 255 && words_only_q(pb, first, len) &&
        (get || !leads_to_function_q(*v, pb, first, len))) {
        uint32_t f = add_fail(phase_start, site);
        uint32_t k = add_const(head);
        uint32_t op = emit(op_field_path, pos, k, add_const(path), get ? 1 : 0, f, static_cast<uint8_t>(count));
        uint32_t x, y;
        e.ops[op].home = static_cast<uint8_t>(word_home(head, x, y));
        e.ops[op].w = x;
        last_types = all_types;
        return pos + 1;
    }
    if (get) {
        // A get-path only reads (a function met is its value): the head's value must be one
        // whose selection reads.
        if (!path_parent_q(t)) return hand_back(phase_start, site);
        uint32_t f = add_fail(phase_start, site);
        emit(op_path_read, pos, add_const(path), 0, 0, f, 1);
        last_types = all_types;
        return pos + 1;
    }
    if (t == type::function) return function_path(site, path, *v, 0);
    if (t == type::object) {
        // Fields by words bound to their objects down to a function: a call.
        cell_t parent = *v;
        for (uint32_t i = series::index_of(&path) + 1; i < len; i++) {
            cell_t el = pb->cells()[i];
            if (!cell::is(&el, type::word) || word::context_of(&el) != object::context_of(&parent) ||
                word::index_of(&el) < 0)
                break;
            const cell_t* ctx_cell = alloc::buffer_of(object::context_of(&parent))->cells();
            cell_t field = alloc::buffer_of(context::values_of(ctx_cell))->cells()[word::index_of(&el)];
            if (cell::is(&field, type::function))
                return function_path(site, path, field, i - series::index_of(&path));
            if (!cell::is(&field, type::object)) break;
            parent = field;
        }
    }
    if (t == type::object && series::index_of(&path) + 2 == len && cell::is(pb->cells() + len - 1, type::word)) {
        // An object's field: read by the index the object's word table gives it.
        cell_t el = pb->cells()[len - 1];
        alloc::node_t ctx = object::context_of(v);
        int32_t i = context::find_word(context::cell_of(ctx), word::symbol_of(&el), true);
        if (i >= 0) {
            alloc::node_t table = context::word_table(ctx);
            uint32_t f = add_fail(phase_start, site);
            uint32_t k = add_const(head);
            uint32_t op = emit(op_field_read, pos, k, add_const(path), static_cast<uint32_t>(i), f);
            uint32_t x, y;
            e.ops[op].home = static_cast<uint8_t>(word_home(head, x, y));
            e.ops[op].w = x;
            e.ops[op].id = table;
            note_callable(table);        // its death drops the code before the node is reused
            note_block(series::node_of(&path));  // so does a change to the path
            last_types = all_types;
            return pos + 1;
        }
    }
    if (path_parent_q(t)) {
        uint32_t f = add_fail(phase_start, site);
        emit(op_path_read, pos, add_const(path), 0, 0, f);
        last_types = all_types;
        return pos + 1;
    }
    if (t != type::native && t != type::action) return hand_back(phase_start, site);
    cell_t fn = *v;
    fn.header &= ~cell::new_line_flag;
    uint32_t plan;
    if (!refined_plan(fn, path, plan)) return hand_back(phase_start, site);
    uint32_t k = add_const(head);
    construct_t c{};
    c.kind = k_path_arg;
    c.prefix_only = site.prefix_only;
    c.parent = site.owner;
    c.slot = site.slot + 1;
    c.block = s.block;
    c.word = k;
    c.plan = plan;
    uint32_t call_c = add_construct(c);
    uint32_t f = add_fail(phase_start, site);
    uint32_t i = emit(op_path_call, pos, k, add_const(path), plan, f);
    // guard() writes the call's frame header for op_call only.
    guard(i, fn);
    e.ops[i].z = record_header(word::symbol_of(&head), stack::native);
    uint32_t next = arguments(s, pos + 1, call_c, 0, plan);
    if (next == no_pos) return no_pos;
    emit(op_path_end, next, k, site.slot, plan, add_fail(phase_infix, site.at(next)));
    last_types = all_types;
    return next;
}

// A path that calls a function: its head word holds it (at 0), or fields of objects by words
// bound to them lead to it (at: the function's element). The elements after it name its
// refinements. Made only when each argument is a value that can be had with nothing changed (a
// constant, a lit-word, a get-word, a word holding a plain value): op_path_fn checks the path
// still leads to the function and every argument first, so that anything else hands the whole
// expression back before it started, then makes the call as the path walk and eval_arguments
// make it (the path held below the callee, the frame named by the function's word, the
// mandatory arguments, the refinements' cells, each named refinement's flag and arguments in
// the path's order, each checked as fetched).
uint32_t builder_t::function_path(const site_t& site,
                                  const cell_t& path_in, const cell_t& fn_in, uint32_t at) {
    const source_t& s = site.s;
    const uint32_t pos = site.pos;
    cell_t path = path_in, fn = fn_in;
    fn.header &= ~cell::new_line_flag;
    uint32_t basic;
    if (!plan_of(fn, basic)) return hand_back(phase_start, site);
    std::vector<cell_t> entries;
    if (!argument_entries(fn, entries)) return hand_back(phase_start, site);
    uint32_t n = static_cast<uint32_t>(entries.size() - 1);
    auto normal_arg = [&](uint32_t i) {
        return cell::is(&entries[i], type::typeset) && (entries[i].header & cell::arg_kind_mask) == cell::arg_normal;
    };
    std::vector<uint32_t> positions;
    std::vector<int32_t> flags;
    uint32_t args = 0;
    while (args < n && cell::is(&entries[args], type::typeset)) {
        if (!normal_arg(args)) return hand_back(phase_start, site);
        positions.push_back(args++);
    }
    cell_t ctx_cell = *context::cell_of(interpreter::argument_context(&fn));
    alloc::series_buffer_t* pb = alloc::buffer_of(series::node_of(&path));
    uint32_t len = pb->tail / sizeof(cell_t);
    for (uint32_t k = series::index_of(&path) + at + 1; k < len; k++) {
        cell_t el = alloc::buffer_of(series::node_of(&path))->cells()[k];
        if (!cell::is(&el, type::word)) return hand_back(phase_start, site);
        int32_t index = context::find_word(&ctx_cell, word::symbol_of(&el), true);
        if (index < 0 || static_cast<uint32_t>(index) >= n || !cell::is(&entries[index], type::refinement))
            return hand_back(phase_start, site);
        for (int32_t f : flags)
            if (f == index) return hand_back(phase_start, site);
        flags.push_back(index);
        for (uint32_t i = static_cast<uint32_t>(index) + 1; i < n && cell::is(&entries[i], type::typeset); i++) {
            if (!normal_arg(i)) return hand_back(phase_start, site);
            positions.push_back(i);
        }
    }
    uint32_t count = static_cast<uint32_t>(positions.size());
    if (count > 32 || pos + 1 + count > s.end) return hand_back(phase_start, site);
    for (uint32_t i = 0; i < count; i++) {
        cell_t v = s.at(pos + 1 + i);
        uint32_t vt = cell::type_of(&v);
        bool ok = vt == type::word ? plain_word_q(v)
                : vt == type::get_word || vt == type::lit_word ? word::context_of(&v) != 0 && word::index_of(&v) >= 0
                : constant_q(v);
        if (!ok) return hand_back(phase_start, site);
    }
    plan_t p = e.plans[basic];
    p.args = static_cast<uint8_t>(count);
    refined_arguments(p, entries, positions, flags);
    p.refinements = static_cast<uint8_t>(flags.size());
    e.plans.push_back(p);
    uint32_t plan = static_cast<uint32_t>(e.plans.size() - 1);
    uint32_t sources = static_cast<uint32_t>(e.consts.size());
    for (uint32_t i = 0; i < count; i++) add_const(s.at(pos + 1 + i));
    // The last argument's infix loop: a word after it must not be an operator (checked first too).
    cell_t after = pos + 1 + count < s.end ? s.at(pos + 1 + count) : cell::none();
    if (cell::is(&after, type::word)) {
        const cell_t* v = word::context_of(&after) && word::index_of(&after) >= 0 ? interpreter::fast_value(&after) : nullptr;
        if (v && cell::is(v, type::op)) return hand_back(phase_start, site);
    }
    add_const(cell::is(&after, type::word) ? after : cell::none());
    note_block(series::node_of(&path));  // a change to the path drops the code
    uint32_t next = pos + 1 + count;
    uint32_t f = add_fail(phase_start, site);
    add_fail(phase_infix, site.at(next));  // f + 1: after the call
    cell_t head = alloc::buffer_of(series::node_of(&path))->cells()[series::index_of(&path)];
    uint32_t i = emit(op_path_fn, pos, add_const(head), sources, plan, f, static_cast<uint8_t>(at));
    e.ops[i].z = add_const(path);
    if (at == 0) {
        guard(i, fn);  // the head word holds the function
    } else {
        e.ops[i].id = callable::more_node(&fn);
    }
    e.ops[i].t = static_cast<uint8_t>(type::function);
    last_types = all_types;
    return next;
}

// A set-path: the path held at slot, its value evaluated in a frame named set-path above it,
// then stored by the path walk in set mode (what a store does depends on the values the walk
// meets, and an object's change watcher runs from inside it, as in the general evaluator).
uint32_t builder_t::set_path(const site_t& site,
                             const cell_t& path) {
    const source_t& s = site.s;
    const uint32_t pos = site.pos;
    if (pos + 1 >= s.end) return hand_back(phase_start, site);  // need-value
    uint32_t k = add_const(path);
    uint32_t sp = named_construct(k_set_path, site.prefix_only, site.owner, site.slot, s.block, k);
    emit(op_set_path, pos, k, site.slot, 0, add_fail(phase_start, site));
    uint32_t next = expression({s, pos + 1, false, site.slot + 1, sp});
    if (next == no_pos) return no_pos;
    emit(op_set_path_end, next, k, site.slot, s.block, add_fail(phase_infix, site.at(next)));
    last_types = all_types;
    return next;
}

bool builder_t::statements(const source_t& s, uint32_t pos, uint32_t base, uint32_t owner) {
    bool first = true;
    while (pos < s.end) {
        if (first && !e.ops.empty() && e.ops.back().code == op_enter) {
            // The block's op_enter starts its first expression too (prepared code is never
            // rejoined at a block's first expression: a hand-back finished one before).
            e.ops.back().code = op_enter_stmt;
            e.ops.back().src = pos;
            e.ops.back().k = at_position(s.block, pos);
        } else {
            e.stmt_keys.push_back((static_cast<uint64_t>(s.block) << 32) | pos);
            e.stmt_ops.push_back(here());
            emit(op_stmt, pos, at_position(s.block, pos), base);
        }
        first = false;
        uint32_t next = expression({s, pos, false, base, owner});
        if (too_deep) return false;
        // An expression whose end is not known: prepared code can rejoin at any later
        // expression start, so go on as if it were one cell long.
        pos = next == no_pos ? pos + 1 : next;
    }
    return true;
}

uint32_t builder_t::expression(const site_t& site) {
    const source_t& s = site.s;
    const uint32_t pos = site.pos;
    if (++depth > max_depth) {
        too_deep = true;
        depth--;
        return no_pos;
    }
    struct leave_t {
        uint32_t& d;
        ~leave_t() { d--; }
    } leave{depth};
    cell_t v = s.at(pos);
    uint32_t t = cell::type_of(&v);
    uint32_t next = pos + 1;
    switch (t) {
        case type::word:
            next = word_value(site, v);
            if (next == no_pos) return no_pos;
            break;
        case type::set_word: {
            if (pos + 1 >= s.end || word::context_of(&v) == 0 || word::index_of(&v) < 0)
                return hand_back(phase_start, site);
            uint32_t k = add_const(v);
            uint32_t set = named_construct(k_set, site.prefix_only, site.owner, site.slot, s.block, k);
            uint32_t start = emit(op_set, pos, k, site.slot);
            next = expression({s, pos + 1, false, site.slot + 1, set});
            if (next == no_pos) return no_pos;
            uint32_t x, y;
            int home = word_home(v, x, y);
            uint32_t end = emit(home == 1 ? op_set_global : home == 2 ? op_set_local : op_set_end, next, k,
                                site.slot, 0, add_fail(phase_infix, site.at(next)));
            e.ops[end].x = x;
            e.ops[end].y = y;
            if (home != 0 && arithmetic_q(start + 1, end)) {
                e.ops[start].code = op_set_fast;
                e.ops[start].z = end;
            }
            last_types = set_types;
            break;
        }
        case type::paren:
            next = paren(site, v);
            if (next == no_pos) return no_pos;
            break;
        case type::get_word:
            emit(op_get_word, pos, add_const(v));
            last_types = all_types;
            break;
        case type::lit_word: {
            cell_t w = v;
            cell::set_type(&w, type::word);
            emit(op_const, pos, add_const(w));
            last_types = uint64_t{1} << type::word;
            break;
        }
        case type::lit_path: {
            cell_t p = path::plain_of(&v);
            emit(op_const, pos, add_const(p));
            last_types = uint64_t{1} << type::path;
            break;
        }
        case type::path:
        case type::get_path:
            next = path_value(site, v);
            if (next == no_pos) return no_pos;
            break;
        case type::set_path:
            next = set_path(site, v);
            if (next == no_pos) return no_pos;
            break;
        case type::op:
        case type::native:
        case type::action:
        case type::function:
        case type::routine:
            return hand_back(phase_start, site);
        case type::issue:
            if (pos + 1 < s.end && cell::is(alloc::buffer_of(s.node)->cells() + pos + 1, type::block))
                return hand_back(phase_start, site);
            emit(op_const, pos, add_const(v));
            last_types = uint64_t{1} << type::issue;
            break;
        default:
            emit(op_const, pos, add_const(v));
            last_types = uint64_t{1} << t;
            break;
    }
    if (site.prefix_only) return next;
    return infix(site.at(next));
}

// The infix loop after a value at slot: standard operators become operations; any word that
// follows gets a guard that it is still not an operator.
uint32_t builder_t::infix(const site_t& site) {
    const source_t& s = site.s;
    uint32_t pos = site.pos;
    while (pos < s.end) {
        cell_t w = s.at(pos);
        // Only a bound, resolved word can ever hold an operator.
        if (!cell::is(&w, type::word) || word::context_of(&w) == 0 || word::index_of(&w) < 0) return pos;
        const cell_t* v = interpreter::fast_value(&w);
        if (!v || !cell::is(v, type::op)) {
            uint32_t f = add_fail(phase_infix, site.at(pos));
            emit(op_not_op, pos, add_const(w), 0, 0, f);
            return pos;
        }
        int f = interpreter::fast_op_of(v);
        if (pos + 1 >= s.end) return hand_back(phase_infix, site.at(pos));
        if (f == interpreter::fast_none) {
            pos = other_operator(site.at(pos), w, *v);
            if (pos == no_pos) return no_pos;
            continue;
        }
        if (!same_value(*v, interpreter::standard_ops[f]))
            return hand_back(phase_infix, site.at(pos));
        uint32_t plan;
        cell_t opv = *v;  // plan_of may collect: the value is copied first
        cell_t fn = opv;
        fn.header = cell::op_wrapped_type(&fn);
        if (!plan_of(fn, plan)) return hand_back(phase_infix, site.at(pos));
        uint32_t k = add_const(w);
        uint32_t op = named_construct(k_infix, site.prefix_only, site.owner, site.slot, s.block, k, plan);
        e.constructs[op].counter = static_cast<uint8_t>(f);
        construct_t c = e.constructs[op];  // the second layout's construct starts as this one
        uint32_t fail = add_fail(phase_infix, site.at(pos));
        // A constant or a plain word as the right operand: one operation does all three. Its
        // failure points: f before the operator (its guard, the word's), f + 1 after it.
        // A lit-word is the constant word it gives.
        cell_t right = s.at(pos + 1);
        bool lit = cell::is(&right, type::lit_word);
        if (lit) cell::set_type(&right, type::word);
        if (lit || constant_q(right) || plain_word_q(right)) {
            bool word = !lit && !constant_q(right);
            (void)op;
            // A local or global word read just before as the left operand, and an integer
            // constant as the right one: the read tries the operator itself (flag a).
            op_t& prev = e.ops.back();
            if (!word && cell::is(&right, type::integer) &&
                (prev.code == op_read_local || prev.code == op_read_global))
                prev.a = 1;
            uint32_t i = emit(word ? op_infix_word : op_infix_const, pos, k, site.slot, plan, fail,
                              static_cast<uint8_t>(f));
            guard(i, opv);
            add_fail(phase_infix, site.at(pos + 2));
            e.ops[i].z = add_const(right);
            last_types = operator_types(f);
            pos += 2;
            continue;
        }
        uint32_t start = emit(op_infix, pos, k, site.slot, plan, fail, static_cast<uint8_t>(f));
        guard(start, opv);
        uint32_t next = expression({s, pos + 1, true, site.slot + 1, op});
        if (next == no_pos) return no_pos;
        uint32_t after = add_fail(phase_infix, site.at(next));
        uint32_t end = emit(op_infix_end, next, k, site.slot, plan, after, static_cast<uint8_t>(f));
        // The second layout, for a left operand that is no integer: the operator's frame made
        // before the right operand, whose ops are made again one cell higher. Only for a short
        // right operand: copies inside copies could double the code at each level.
        if (end - start <= max_copied_ops) {
            c.kind = k_infix_frame;
            uint32_t framed = add_construct(c);
            size_t keys = e.stmt_keys.size();
            uint32_t second = emit(op_infix_frame, pos, k, site.slot, plan);
            uint32_t next2 = expression({s, pos + 1, true, site.slot + 2, framed});
            if (too_deep) return no_pos;
            // The same source decodes the same way but for the limits on registers: a copy
            // ending in a hand-back (its end then unknown) leaves the call to it; any other
            // difference drops the copy.
            if (next2 == next) {
                emit(op_infix_call, next, k, site.slot, plan, after, static_cast<uint8_t>(f));
                e.ops[start].z = second;
            } else if (next2 == no_pos && e.ops.back().code == op_hand_back) {
                e.ops[start].z = second;
            } else {
                e.ops.resize(second);
                e.stmt_keys.resize(keys);
                e.stmt_ops.resize(keys);
            }
        }
        e.ops[end].z = here();
        last_types = operator_types(f);
        pos = next;
    }
    return pos;
}

// An operator other than the standard ones (`and`, `or`, `xor`, `//`...) wrapping a native or
// an action of two normal arguments and no refinements: the ordinary call the general
// evaluator makes for it, in op_infix's second layout (its frame first, the left operand moved
// up into it and checked, the right operand evaluated into it, then the call). Anything else is
// handed back.
uint32_t builder_t::other_operator(const site_t& site,
                                   const cell_t& w, const cell_t& v) {
    const source_t& s = site.s;
    const uint32_t pos = site.pos;
    cell_t opv = v;
    cell_t fn = opv;
    fn.header = cell::op_wrapped_type(&fn);
    uint32_t t = cell::type_of(&fn);
    uint32_t plan;
    if ((t != type::native && t != type::action) || !plan_of(fn, plan))
        return hand_back(phase_infix, site);
    const plan_t& p = e.plans[plan];
    for (uint32_t i = 0; i < p.args; i++)
        if ((e.consts[p.types + i].header & cell::arg_kind_mask) != cell::arg_normal)
            return hand_back(phase_infix, site);
    if (p.args != 2 || p.refinements != 0) return hand_back(phase_infix, site);
    uint32_t k = add_const(w);
    uint32_t framed = named_construct(k_infix_frame, site.prefix_only, site.owner, site.slot, s.block, k, plan);
    e.constructs[framed].counter = interpreter::fast_none;
    uint32_t fail = add_fail(phase_infix, site);
    guard(emit(op_infix_frame, pos, k, site.slot, plan, fail, 1), opv);
    uint32_t next = expression({s, pos + 1, true, site.slot + 2, framed});
    if (next == no_pos) return no_pos;
    uint32_t after = add_fail(phase_infix, site.at(next));
    emit(op_infix_call, next, k, site.slot, plan, after, interpreter::fast_none);
    last_types = all_types;
    return next;
}

uint32_t builder_t::word_value(const site_t& site, const cell_t& word) {
    const uint32_t pos = site.pos;
    const cell_t* v = interpreter::fast_value(&word);
    if (!v || word::index_of(&word) < 0)
        return hand_back(phase_start, site);
    uint32_t t = cell::type_of(v);
    if (t == type::unset || t == type::op) return hand_back(phase_start, site);
    if (!interpreter::callable_q(t)) {
        uint32_t f = add_fail(phase_start, site);
        uint32_t x, y;
        int home = word_home(word, x, y);
        emit(home == 1 ? op_read_global : home == 2 ? op_read_local : op_read, pos, add_const(word), x, y, f);
        last_types = set_types;
        return pos + 1;
    }
    cell_t fn = *v;
    fn.header &= ~cell::new_line_flag;
    uint32_t plan;
    if (!plan_of(fn, plan)) return hand_back(phase_start, site);
    // plan_of may have collected: the buffers moved, the node ids did not.
    for (int c = 0; c < c_reduce; c++)
        if (same_value(boot_native[c], fn)) return control(site, word, fn, plan, c);
    return call(site, word, fn, plan);
}

// A call: the callee copy at slot, its frame above it, the arguments in the frame.
uint32_t builder_t::call(const site_t& site, const cell_t& word, const cell_t& fn, uint32_t plan) {
    (void)fn;
    uint32_t k = add_const(word);
    uint32_t call_c = arg_construct(site, k, plan);
    uint32_t f = add_fail(phase_start, site);
    uint32_t start = emit(op_call, site.pos, k, site.slot, plan, f);
    guard(start, fn);
    uint32_t next = arguments(site.s, site.pos + 1, call_c, 0, plan);
    if (next == no_pos) return no_pos;
    uint32_t after = end_call(site.at(next), k, plan);
    if (same_value(boot_native[c_reduce], fn)) fuse_reduce(start);
    return after;
}

// reduce (op_call at op i) of a literal block of up to 16 words holding plain values now,
// lit-words and constants, with only checks that a word is no operator before its op_call_end:
// op_reduce_words (whose run checks that each word still holds a plain value). The block is one
// the code was made from, so that a change to it drops the code.
void builder_t::fuse_reduce(uint32_t i) {
    if (e.plans[e.ops[i].y].args != 1 || e.ops[i + 1].code != op_const) return;
    const cell_t& b = e.consts[e.ops[i + 1].k];
    if (!cell::is(&b, type::block)) return;
    uint32_t o = i + 2;
    while (e.ops[o].code == op_not_op) o++;
    if (e.ops[o].code != op_call_end || o + 1 != here()) return;
    alloc::series_buffer_t* buf = alloc::buffer_of(series::node_of(&b));
    uint32_t from = series::index_of(&b), end = buf->tail / sizeof(cell_t);
    if (from > end || end - from > 16) return;
    for (uint32_t at = from; at < end; at++) {
        const cell_t* c = buf->cells() + at;
        uint32_t t = cell::type_of(c);
        if (t == type::word ? !plain_word_q(*c) : t != type::lit_word && !constant_q(*c)) return;
    }
    note_block(series::node_of(&b));
    e.ops[i].code = op_reduce_words;
}

// Arguments first.. of the call construct, each into its frame cell, each checked as fetched.
uint32_t builder_t::arguments(const source_t& s, uint32_t pos, uint32_t call_c, uint32_t first,
                              uint32_t plan_index) {
    plan_t p = e.plans[plan_index];
    uint32_t frame = e.constructs[call_c].slot + 1;
    for (uint32_t i = first; i < p.args; i++) {
        construct_t c = e.constructs[call_c];
        c.index = i;
        uint32_t arg_c = i == first ? call_c : add_construct(c);
        if (i == first) e.constructs[call_c].index = i;
        const cell_t& entry = e.consts[p.types + i];
        uint32_t kind = entry.header & cell::arg_kind_mask;
        if (pos >= s.end) {
            // No code left: the general evaluator raises no-arg (or takes an optional literal).
            return hand_back(phase_start, {s, pos, false, frame + i, arg_c});
        }
        if (kind == cell::arg_normal) {
            pos = expression({s, pos, false, frame + i, arg_c});
            if (pos == no_pos) return no_pos;
        } else {
            cell_t v = s.at(pos);
            uint32_t vt = cell::type_of(&v);
            if (kind == cell::arg_lit && (vt == type::paren || vt == type::get_word || vt == type::get_path))
                return hand_back(phase_start, {s, pos, false, frame + i, arg_c});
            emit(op_const, pos, add_const(v));
            last_types = uint64_t{1} << vt;
            pos++;
        }
        if (check_needed(p, i)) emit(op_arg_check, pos, e.constructs[call_c].word, i, plan_index);
    }
    return pos;
}

uint32_t builder_t::paren(const site_t& site, const cell_t& p) {
    const source_t& s = site.s;
    const uint32_t pos = site.pos;
    uint32_t reg;
    if (!take_reg(reg)) return hand_back(phase_start, site);
    alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(&p));
    uint32_t end = b->tail / sizeof(cell_t);
    source_t inner{series::node_of(&p), add_block(p, end), end};
    note_block(series::node_of(&p));
    construct_t c{};
    c.kind = k_paren;
    c.prefix_only = site.prefix_only;
    c.reg = static_cast<uint8_t>(reg);
    c.parent = site.owner;
    c.slot = site.slot;
    c.index = site.slot;
    c.block = inner.block;
    c.outer = s.block;
    c.after = pos + 1;
    c.first = here() + 1;
    uint32_t pc = add_construct(c);
    emit(op_paren, pos);
    emit(op_enter, pos, inner.block, site.slot, 0, 0, static_cast<uint8_t>(reg));
    last_types = all_types;  // an empty paren gives unset
    if (!statements(inner, series::index_of(&p) < end ? series::index_of(&p) : end, site.slot, pc)) return no_pos;
    leave(pos, site.slot, leave_paren, reg);
    e.regs = reg;  // free again after the paren (see control)
    return pos + 1;
}

// A branch or loop body: its statements at base, in the construct c (filled in here), its
// saved current_code in register reg (taken by its native before any of its code).
bool builder_t::branch(cell_t block, uint32_t base, construct_t c, uint32_t reg, uint32_t& construct_out) {
    alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(&block));
    uint32_t end = b->tail / sizeof(cell_t);
    source_t inner{series::node_of(&block), add_block(block, end), end};
    note_block(series::node_of(&block));
    c.reg = static_cast<uint8_t>(reg);
    c.index = base;
    c.block = inner.block;
    c.first = here() + 1;
    uint32_t bc = add_construct(c);
    uint32_t head = series::index_of(&block);
    emit(op_enter, head, inner.block, base, 0, 0, static_cast<uint8_t>(reg));
    if (!statements(inner, head < end ? head : end, base, bc)) return false;
    construct_out = bc;
    return true;
}

// The control natives, when the word holds the boot native and the blocks are literal. Their
// frame holds what the native itself reads (the condition, the count, repeat's word); the
// blocks become ranges of the code.
uint32_t builder_t::control(const site_t& site, const cell_t& word, const cell_t& fn, uint32_t plan,
                            int which) {
    if (which == c_all || which == c_any) return conjunction(site, word, fn, plan, which == c_any);
    if (which == c_case) return choice(site, word, fn, plan);
    const plan_t p = e.plans[plan];
    uint32_t frame = site.slot + 1;
    bool exit_q = which == c_return || which == c_exit || which == c_break || which == c_continue;
    if ((which == c_break || which == c_continue) && enclosing_loop(site.owner) == no_op)
        return call(site, word, fn, plan);
    if (!exit_q && (e.counters + 3 > max_counters || e.regs + 2 > max_regs))
        return call(site, word, fn, plan);
    // Its registers are free again once its code is made: a register is used only while its
    // block runs, so the natives that follow reuse them (a long body of many ifs inlines them
    // all; only nesting is limited).
    const uint32_t regs0 = e.regs, counters0 = e.counters;
    // The registers of its blocks and a loop's count registers are taken now: the code before
    // them (the condition or count, the first block) may take every one left, and a block that
    // then found none could not hand back from where it stands (its native's frame is made and
    // its jumps are set).
    uint32_t regs[2] = {0, 0};
    uint32_t counter = 0;
    if (!exit_q) {
        take_block_regs(which, regs);
        if (which != c_if && which != c_unless && which != c_either) {
            counter = e.counters;
            e.counters += 3;
        }
    }

    uint32_t k = add_const(word);
    uint32_t call_c = arg_construct(site, k, plan);
    uint32_t f = add_fail(phase_start, site);
    uint32_t next = site.pos + 1;

    if (exit_q) {
        guard(emit(op_call, site.pos, k, site.slot, plan, f), fn);
        next = arguments(site.s, next, call_c, 0, plan);
        if (next == no_pos) return no_pos;
        uint32_t loop = which == c_break || which == c_continue ? enclosing_loop(site.owner) : no_op;
        uint8_t code = which == c_return || which == c_exit ? op_return : op_break;
        uint8_t a = which == c_exit || which == c_continue ? 1 : 0;
        emit(code, next, k, site.slot, loop, add_fail(phase_infix, site.at(next)), a);
        // Only a return outside a function's body goes on to the general call.
        emit(op_call_end, next, k, site.slot, plan, add_fail(phase_infix, site.at(next)));
        last_types = all_types;
        return next;
    }

    // The arguments in the frame: repeat's word, then the condition or the count.
    uint32_t native_op = here();
    guard(emit(op_native, site.pos, k, site.slot, plan, f, static_cast<uint8_t>(which)), fn);
    uint32_t in_frame = 0;
    if (which == c_repeat) {
        if (next >= site.s.end || !cell::is(alloc::buffer_of(site.s.node)->cells() + next, type::word)) {
            next = arguments(site.s, next, call_c, 0, plan);
            if (next == no_pos) return no_pos;
            return end_call(site.at(next), k, plan);
        }
        emit(op_const, next, add_const(site.s.at(next)));
        next++;
        in_frame++;
    }
    if (which == c_if || which == c_unless || which == c_either || which == c_loop || which == c_repeat) {
        if (next >= site.s.end) {
            next = arguments(site.s, next, call_c, in_frame, plan);
            if (next == no_pos) return no_pos;
            return end_call(site.at(next), k, plan);
        }
        construct_t ac = e.constructs[call_c];
        ac.index = in_frame;
        uint32_t arg_c = add_construct(ac);
        next = expression({site.s, next, false, frame + in_frame, arg_c});
        if (next == no_pos) return no_pos;  // handed back: the general evaluator calls it
        if (check_needed(p, in_frame)) emit(op_arg_check, next, k, in_frame, plan);
        in_frame++;
    }
    // The blocks: literal, with no operator after them; else the native is called as it is.
    int blocks = which == c_either || which == c_while ? 2 : 1;
    uint32_t block_pos[2] = {next, next + 1};
    for (int i = 0; i < blocks; i++) {
        uint32_t bp = next + static_cast<uint32_t>(i);
        bool literal = bp < site.s.end && cell::is(alloc::buffer_of(site.s.node)->cells() + bp, type::block);
        if (literal && bp + 1 < site.s.end) {
            cell_t w = site.s.at(bp + 1);
            if (cell::is(&w, type::word)) {
                const cell_t* v = interpreter::fast_value(&w);
                literal = !(v && cell::is(v, type::op));
            }
        }
        if (!literal) {
            next = arguments(site.s, next, call_c, in_frame, plan);
            if (next == no_pos) return no_pos;
            return end_call(site.at(next), k, plan);
        }
    }
    // Each block is an argument the general evaluator fetches into the frame, with its infix
    // loop: a word after it is checked still not to be an operator.
    uint32_t first_block = static_cast<uint32_t>(e.consts.size());
    uint32_t block_ops = here();
    for (int i = 0; i < blocks; i++) add_const(site.s.at(block_pos[i]));
    for (int i = 0; i < blocks; i++) {
        emit(op_const, block_pos[i], first_block + static_cast<uint32_t>(i));
        uint32_t after = block_pos[i] + 1;
        if (after < site.s.end && cell::is(alloc::buffer_of(site.s.node)->cells() + after, type::word)) {
            construct_t ac = e.constructs[call_c];
            ac.index = in_frame;
            uint32_t arg_c = add_construct(ac);
            cell_t w = site.s.at(after);
            emit(op_not_op, after, add_const(w), 0, 0,
                 add_fail(phase_infix, {site.s, after, false, frame + in_frame, arg_c}));
        }
        in_frame++;
    }
    next = block_pos[blocks - 1] + 1;
    uint32_t after_fail = add_fail(phase_infix, site.at(next));

    construct_t bc{};
    bc.prefix_only = site.prefix_only;
    bc.parent = site.owner;
    bc.slot = site.slot;
    bc.outer = site.s.block;
    bc.after = next;
    bc.word = k;
    bc.plan = plan;
    bc.frame = frame;
    uint32_t body_c;
    cell_t b0 = e.consts[first_block];
    uint32_t base = frame + in_frame;
    switch (which) {
        case c_if:
        case c_unless: {
            uint32_t test = emit(op_if, block_pos[0], 0, 0, 0, 0, which == c_unless);
            fuse_condition(native_op, block_ops);
            bc.kind = k_branch;
            if (!branch(b0, base, bc, regs[0], body_c)) return no_pos;
            fuse_block(test + 1, leave(block_pos[0], base, leave_chained, regs[0]));
            e.ops[test].x = here();
            break;
        }
        case c_either: {
            uint32_t test = emit(op_either, block_pos[0]);
            fuse_condition(native_op, block_ops);
            bc.kind = k_branch;
            if (!branch(b0, base, bc, regs[0], body_c)) return no_pos;
            uint32_t first_leave = leave(block_pos[0], base, leave_chained, regs[0]);
            fuse_block(test + 1, first_leave);
            e.ops[test].y = here();
            if (!branch(e.consts[first_block + 1], base, bc, regs[1], body_c)) return no_pos;
            fuse_block(e.ops[test].y, leave(block_pos[1], base, leave_chained, regs[1]));
            e.ops[first_leave].z = here();
            break;
        }
        default: {
            // Loops: three count registers (count, passes, the loop frame's depth), the loop
            // frame above the native's own cells, then the passes.
            bc.counter = static_cast<uint8_t>(counter);
            uint32_t start = no_op;
            if (which == c_loop || which == c_repeat)
                start = emit(op_loop_start, block_pos[0], 0, 0, frame + (which == c_repeat ? 1 : 0), 0,
                             static_cast<uint8_t>(counter));
            emit(op_loop_frame, block_pos[0], 0, base, 0, 0, static_cast<uint8_t>(counter));
            cell_t body = e.consts[first_block + (which == c_while ? 1 : 0)];
            if (!passes(which, bc, base, b0, body, regs)) return no_pos;
            if (start != no_op) e.ops[start].x = here();
            break;
        }
    }
    emit(op_native_end, next, k, site.slot, plan, after_fail);
    last_types = all_types;
    e.regs = regs0;
    e.counters = counters0;
    return next;  // the caller's infix loop goes on from here
}

// all, any and case of a literal block, up to its expressions: the block, and no operator
// after it (else false: the native's own call); the native's guarded call with the block as its
// argument (fetched with its infix loop when a word follows), and the construct of the native's
// loop over the block (kind k_all or k_case).
bool builder_t::literal_block_call(const site_t& site, const cell_t& word, const cell_t& fn, uint32_t plan,
                                   int which, literal_call_t& out) {
    uint32_t bp = site.pos + 1;
    if (bp >= site.s.end || !cell::is(alloc::buffer_of(site.s.node)->cells() + bp, type::block)) return false;
    cell_t block = site.s.at(bp);
    uint32_t end = alloc::buffer_of(series::node_of(&block))->tail / sizeof(cell_t);
    uint32_t head = series::index_of(&block);
    bool word_after = bp + 1 < site.s.end && cell::is(alloc::buffer_of(site.s.node)->cells() + bp + 1, type::word);
    if (word_after) {
        cell_t w = site.s.at(bp + 1);
        const cell_t* v = interpreter::fast_value(&w);
        if (v && cell::is(v, type::op)) return false;
    }
    if (head >= end) return false;
    uint32_t k = add_const(word);
    uint32_t frame = site.slot + 1;
    uint32_t call_c = arg_construct(site, k, plan);
    guard(emit(op_native, site.pos, k, site.slot, plan, add_fail(phase_start, site), static_cast<uint8_t>(which)), fn);
    uint32_t bk = add_block(block, end);
    note_block(series::node_of(&block));
    emit(op_const, bp, bk);
    uint32_t next = bp + 1;
    if (word_after)
        emit(op_not_op, next, add_const(site.s.at(next)), 0, 0, add_fail(phase_infix, {site.s, next, false, frame, call_c}));
    construct_t lc{};
    lc.kind = which == c_case ? k_case : k_all;
    lc.counter = which == c_any;
    lc.prefix_only = site.prefix_only;
    lc.parent = site.owner;
    lc.slot = site.slot;
    lc.index = frame + 1;
    lc.block = bk;
    lc.outer = site.s.block;
    lc.after = next;
    lc.word = k;
    lc.plan = plan;
    lc.frame = frame;
    out = {add_construct(lc), frame, k, next, head, end, {series::node_of(&block), bk, end}};
    return true;
}

// all and any of a literal block: its expressions run in the native's frame as the native runs
// them (each in an interpreted frame named <body>, with no evaluation frame of the block and
// current_code left as it is), each tested as it ends. An empty block, or a block that is no
// literal, is the native's own call.
uint32_t builder_t::conjunction(const site_t& site, const cell_t& word, const cell_t& fn, uint32_t plan, bool any) {
    literal_call_t lc;
    uint32_t native_op = here();
    if (!literal_block_call(site, word, fn, plan, any ? c_any : c_all, lc)) return call(site, word, fn, plan);
    const source_t& inner = lc.inner;
    uint32_t frame = lc.frame, own = lc.own, k = lc.k, next = lc.next, head = lc.head, end = lc.end;
    std::vector<uint32_t> tests;
    uint32_t after = head;
    while (after < end) {
        emit(op_paren, after);  // eval_next's frame
        after = expression({inner, after, false, frame + 1, own});
        if (after == no_pos) break;  // the general evaluator goes on with the rest of the block
        tests.push_back(emit(op_all_test, after, 0, 0, 0, 0, any));
    }
    if (after != no_pos) e.ops[tests.back()].y = 1;
    else if (tests.empty()) return no_pos;
    // A value that decides before an expression handed back ends the call here; the general
    // evaluator then goes on after it, with the code past it not decoded.
    uint32_t after_fail = add_fail(phase_infix, site.at(next));
    uint32_t end_op = emit(op_native_end, next, k, site.slot, plan, after_fail);
    for (uint32_t t : tests) e.ops[t].x = end_op;
    last_types = all_types;
    if (after != no_pos) {
        fuse_words(native_op, end_op);
        return next;
    }
    emit(op_hand_back, next, 0, 0, 0, after_fail);
    return no_pos;
}

// case of a literal block whose every condition is followed by a literal block: the conditions
// run as the native runs them (in its own frame named anon, each in an interpreted frame named
// <body>, current_code left as it is), and the block chosen as a branch in that frame. A
// condition with no block after it (the native raises need-value, or evaluates the expression
// there) leaves the call to the native.
uint32_t builder_t::choice(const site_t& site, const cell_t& word, const cell_t& fn, uint32_t plan) {
    // What a case this code cannot make gives back (it is made as a call instead).
    uint32_t ops0 = here(), regs0 = e.regs, counters0 = e.counters;
    size_t keys0 = e.stmt_keys.size(), micro0 = e.micro.size();
    auto give_up = [&] {
        e.ops.resize(ops0);
        e.stmt_keys.resize(keys0);
        e.stmt_ops.resize(keys0);
        e.micro.resize(micro0);
        e.regs = regs0;
        e.counters = counters0;
        return call(site, word, fn, plan);
    };
    literal_call_t lc;
    if (!literal_block_call(site, word, fn, plan, c_case, lc)) return call(site, word, fn, plan);
    emit(op_case_start, site.pos + 1);
    const source_t& inner = lc.inner;
    construct_t cc = e.constructs[lc.own];
    uint32_t frame = lc.frame, own = lc.own, next = lc.next, end = lc.end;
    std::vector<uint32_t> to_end;  // the branches' ends: on to op_case_end
    uint32_t test = no_op;
    uint32_t after = lc.head;
    while (after < end) {
        if (test != no_op) e.ops[test].x = here();
        emit(op_paren, after);  // eval_next's frame
        after = expression({inner, after, false, frame + 1, own});
        if (too_deep) return no_pos;
        if (after == no_pos) break;  // the general evaluator goes on with the rest of the block
        if (after >= end || !cell::is(alloc::buffer_of(inner.node)->cells() + after, type::block)) return give_up();
        uint32_t reg;
        if (!take_reg(reg)) return give_up();
        test = emit(op_case_test, after);
        cell_t b = inner.at(after);
        construct_t bc = cc;
        bc.kind = k_case_branch;
        uint32_t body_c;
        if (!branch(b, frame + 1, bc, reg, body_c)) return no_pos;
        to_end.push_back(leave(after, frame + 1, leave_unchained, reg));
        e.regs = reg;  // the next condition's code and branch reuse it (see control)
        after++;
    }
    if (after != no_pos) {
        uint32_t none_op = emit(op_case_none, next);
        if (test != no_op) e.ops[test].x = none_op;
    } else if (to_end.empty()) {
        return no_pos;
    }
    // A branch that ends before a condition handed back ends the call here; the general
    // evaluator then goes on after it, with the code past it not decoded.
    uint32_t case_end = emit(op_case_end, next);
    for (uint32_t lv : to_end) e.ops[lv].z = case_end;
    uint32_t after_fail = add_fail(phase_infix, site.at(next));
    emit(op_native_end, next, lc.k, site.slot, plan, after_fail);
    last_types = all_types;
    if (after != no_pos) return next;
    emit(op_hand_back, next, 0, 0, 0, after_fail);
    return no_pos;
}

// The passes of a loop whose frame's base is lbase (its native's frame at bc.frame, its counts
// in registers bc.counter): from the next pass (continue goes there) to the loop's end.
bool builder_t::passes(int which, construct_t bc, uint32_t lbase, const cell_t& first, const cell_t& body_in,
                       const uint32_t regs[2]) {
    cell_t cond = first, body = body_in;  // copies: the const table grows below
    uint32_t top = here();
    uint32_t exit_jump = no_op;
    uint32_t cond_c = no_op;
    uint32_t reg = regs[0], body_c;
    if (which == c_while) {
        construct_t cc = bc;
        cc.kind = k_while_cond;
        uint32_t cond_reg = regs[1];
        if (!branch(cond, lbase, cc, cond_reg, cond_c)) return false;
        fuse_block(top, leave(series::index_of(&cond), lbase, leave_chained, cond_reg));
        exit_jump = emit(op_while_test, series::index_of(&cond), 0, 0, 0, cond_c);
    }
    uint32_t next_op = no_op;
    if (which == c_loop || which == c_repeat)
        exit_jump = next_op =
            emit(op_loop_next, series::index_of(&body), which == c_repeat ? 1 : 0, 0, bc.frame, 0, bc.counter);
    if (which == c_foreach) exit_jump = next_op = emit(op_foreach_next, series::index_of(&body));
    bc.kind = which == c_while ? k_while_body : which == c_until ? k_until_body
            : which == c_loop ? k_loop_body : which == c_repeat ? k_repeat_body
            : which == c_foreach ? k_foreach_body : k_forever_body;
    uint32_t body_op = here();
    if (!branch(body, lbase, bc, reg, body_c)) return false;
    uint32_t body_leave =
        leave(series::index_of(&body), lbase, which == c_forever ? leave_unchained : leave_chained, reg);
    fuse_block(body_op, body_leave);
    uint32_t until_test = no_op;
    if (which == c_until) until_test = emit(op_until_test, series::index_of(&body), 0, 0, top);
    else e.ops[body_leave].z = top;
    uint32_t exit = emit(op_loop_exit, series::index_of(&body), 0, lbase, 0, 0, which == c_while);
    if (exit_jump != no_op) e.ops[exit_jump].x = exit;
    if (until_test != no_op) e.ops[until_test].x = exit;
    // What break, continue and a hand-back need of the loop: the next pass at `top`, the end
    // at `exit`.
    if (next_op != no_op) e.ops[next_op].z = body_c;  // the loop, for an exit out of C++
    construct_t& lc = e.constructs[body_c];
    lc.first = top;
    lc.exit = exit;
    lc.body_op = body_op;
    if (which == c_while) {
        lc.cond = e.constructs[cond_c].block;
        e.constructs[cond_c].loop = body_c;
        if (e.ops[top].code == op_block_fast && e.ops[body_op].code == op_block_fast) {
            uint32_t start = static_cast<uint32_t>(e.micro.size());
            if (micro_block(top, m_cond_end) && micro_block(body_op, m_body_end)) {
                e.ops[top].code = op_while_fast;
                e.ops[top].y = start;
            } else {
                e.micro.resize(start);
            }
        }
    } else if (which != c_forever && which != c_foreach && e.ops[body_op].code == op_block_fast) {
        uint32_t start = static_cast<uint32_t>(e.micro.size());
        if (micro_block(body_op, m_pass_end)) {
            e.micro.back().b = which == c_until ? until_test : next_op;
            e.ops[body_op].code = op_loop_fast;
            e.ops[body_op].y = start;
        } else {
            e.micro.resize(start);
        }
    }
    return true;
}

// The micro-program of fused block op b (op_block_fast), ended by `last`: false when a step
// cannot be the plain case or needs what the micro-program does not do (the ops then run it).
bool builder_t::micro_block(uint32_t b, uint8_t last) {
    uint32_t lv = e.ops[b].z;
    uint32_t o = b + 1;
    auto add = [&](uint8_t code, uint32_t a = 0, uint32_t bb = 0) {
        e.micro.push_back({code, 0, 0, 0, a, bb, 0, 0, 0});
        return &e.micro.back();
    };
    add(m_stmt, b + 1, b);
    while (o < lv) {
        const op_t& op = e.ops[o];
        if (op.code == op_stmt) {
            add(m_stmt, o + 1, o);
            o++;
        } else if (op.code == op_set_fast) {
            uint32_t end = op.z;
            if (!micro_value(o + 1, end)) return false;
            const op_t& st = e.ops[end];
            if (st.code == op_set_global) add(m_store_g, st.x);
            else if (st.code == op_set_local) add(m_store_l, st.x, st.y);
            else return false;
            o = end + 1;
        } else if (op.code == op_not_op) {
            add(m_not_op_held, o)->n = static_cast<int32_t>(op.k);
            o++;
        } else {
            if (!micro_value(o, lv)) return false;
            o = lv;
        }
    }
    add(last, b);
    return true;
}

// The micro-steps of the value of ops first..end (arithmetic_q's shape).
bool builder_t::micro_value(uint32_t first, uint32_t end) {
    const op_t& o = e.ops[first];
    if (o.code == op_const) {
        if (cell::is(&e.consts[o.k], type::unset)) return false;
        e.micro.push_back({m_load_k, 0, 0, 0, o.k, 0, 0, 0, 0});
    } else if (o.code == op_read_global) {
        e.micro.push_back({m_load_g, 0, 0, 0, o.x, 0, 0, 0, 0});
    } else if (o.code == op_read_local) {
        e.micro.push_back({m_load_l, 0, 0, 0, o.x, o.y, 0, 0, 0});
    } else {
        return false;
    }
    for (uint32_t i = first + 1; i < end; i++) {
        const op_t& p = e.ops[i];
        if (p.code == op_not_op) {
            e.micro.push_back({m_not_op, 0, 0, 0, i, 0, 0, static_cast<int32_t>(p.k), 0});
            continue;
        }
        if (p.home != home_global && p.home != home_local) return false;
        if (p.code == op_infix) {
            // A paren of one plain value (no paren inside it): the left operand saved, the
            // paren's value made, then the operator on the two.
            uint32_t lv = i + e.ops[i + 1].x, after = i + e.ops[i + 1].y;
            for (uint32_t j = i + 3; j < lv; j++)
                if (e.ops[j].code == op_infix) return false;
            micro_t m{m_op_saved, p.a, p.t, p.home, 0, p.w, p.id, 0, 0};
            if (p.home == home_local) m.ctx = word::context_of(&e.consts[p.k]);
            e.micro.push_back({m_save, 0, 0, 0, 0, 0, 0, 0, 0});
            if (!micro_value(i + 3, lv)) return false;
            e.micro.push_back(m);
            i = after - 1;
            continue;
        }
        micro_t m{m_op_k, p.a, p.t, p.home, 0, p.w, p.id, 0, 0};
        if (p.home == home_local) m.ctx = word::context_of(&e.consts[p.k]);
        const cell_t& right = e.consts[p.z];
        uint32_t x, y;
        if (p.code == op_infix_const) {
            if (!cell::is(&right, type::integer)) return false;
            m.n = integer::get(&right);
        } else if (int home = word_home(right, x, y)) {
            m.code = home == 1 ? m_op_g : m_op_l;
            m.n = static_cast<int32_t>(x);
            if (home == 2) m.ctx = y;
        } else {
            return false;
        }
        e.micro.push_back(m);
    }
    return true;
}

// The end of a call whose arguments were decoded: the call, then the expression's infix loop.
uint32_t builder_t::end_call(const site_t& site, uint32_t k, uint32_t plan) {
    uint32_t i = emit(op_call_end, site.pos, k, site.slot, plan, add_fail(phase_infix, site));
    // A function's call ends with the function it was planned for, or another one of the same
    // arguments a local came to hold (op_call lets it in).
    if (e.plans[plan].kind == type::function) e.ops[i].id = callable::more_node(&e.consts[e.plans[plan].fn]);
    last_types = all_types;
    return site.pos;  // the caller's infix loop goes on from here
}

}  // namespace

namespace {
// Sets the code's track flag from the blocks it was made from: false when they are not all the
// library's own code or all not (then the general evaluator, which decides by block, runs them).
bool same_origin(entry_t& e) {
    bool library = (alloc::buffer_of(e.node)->flags & alloc::flag_library) != 0;
    for (alloc::node_t n : e.blocks)
        if (((alloc::buffer_of(n)->flags & alloc::flag_library) != 0) != library) return false;
    e.track = !library;
    return true;
}
}  // namespace

void admit_triples() {
    all_types = script_types | triple_bit;
    set_types = all_types & ~(uint64_t{1} << type::unset);
}

entry_t* prepare(const cell_t* block_in) {
    cell_t block = *block_in;
    auto made = std::make_unique<entry_t>();
    entry_t* e = made.get();
    e->node = series::node_of(&block);
    e->start = series::index_of(&block);
    alloc::series_buffer_t* b = alloc::buffer_of(e->node);
    uint32_t end = b->tail / sizeof(cell_t);
    builder_t bld{*e};
    source_t s{e->node, bld.add_block(block, end), end};
    bld.note_block(e->node);
    uint32_t reg = 0;
    bld.take_reg(reg);
    construct_t root{};
    root.kind = k_root;
    root.reg = static_cast<uint8_t>(reg);
    root.parent = no_op;
    root.block = s.block;
    root.first = 1;
    e->constructs.push_back(root);
    bld.emit(op_enter, e->start, s.block, 0, 0, 0, static_cast<uint8_t>(reg));
    if (!bld.statements(s, e->start < end ? e->start : end, 0, 0)) return nullptr;
    bld.emit(op_end, end);
    if (!same_origin(*e)) return nullptr;
    return made.release();
}

entry_t* prepare_loop(int which, const cell_t* frame) {
    cell_t body = frame[loop_body_at(which)];
    cell_t first = which == c_while ? frame[0] : body;
    auto made = std::make_unique<entry_t>();
    entry_t* e = made.get();
    e->node = series::node_of(&body);
    e->start = series::index_of(&body);
    e->loop = static_cast<uint8_t>(which + 1);
    e->cond = first;
    builder_t bld{*e};
    construct_t root{};
    root.kind = k_loop_root;
    root.parent = no_op;
    e->constructs.push_back(root);
    e->counters = 3;
    construct_t bc{};
    bc.parent = 0;
    bc.frame = 0;
    bc.counter = 0;
    uint32_t regs[2] = {0, 0};
    bld.take_block_regs(which, regs);
    if (!bld.passes(which, bc, loop_base(which), first, body, regs)) return nullptr;
    bld.emit(op_loop_done, 0);
    if (!same_origin(*e)) return nullptr;
    return made.release();
}

}  // namespace prepared
