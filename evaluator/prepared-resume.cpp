// Handing back: the general evaluator takes over a run of prepared code at a failure point and
// finishes every step that was waiting there, as its own recursion would have: the rest of a
// call's arguments and the call, an operator's right operand and the operator, a set-word's
// store, the infix loop of each expression, the statements of each block, the passes of each
// inlined loop. Prepared code takes over again at the next statement (or loop pass) it has
// code for, while that code is still valid.
//
// Constructs mirror the general evaluator's C++ frames (prepared.h); the run's registers hold
// what those frames kept in locals (current_code saved by each block, loop counts).
#include "datatypes/context.h"
#include "datatypes/series.h"
#include "evaluator/interp-internal.h"
#include "evaluator/iterators.h"
#include "evaluator/natives.h"
#include "evaluator/prepared.h"
#include "evaluator/routines.h"
#include "runtime/raise.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace prepared {

namespace {

using interpreter::code_t;
using interpreter::current_code;

const cell_t unset_cell = cell::unset();

// The general evaluator's position in block const k: its end is where that block's evaluation
// started with (code appended since is not evaluated by that evaluation).
code_t code_at(const entry_t& e, uint32_t k, uint32_t pos) {
    code_t c = interpreter::code_of(&e.consts[k]);
    c.pos = pos;
    c.end = e.ends[k];
    return c;
}

uint32_t statement_op(const entry_t& e, uint32_t block, uint32_t pos) {
    uint64_t key = (static_cast<uint64_t>(block) << 32) | pos;
    auto it = std::lower_bound(e.stmt_keys.begin(), e.stmt_keys.end(), key);
    if (it == e.stmt_keys.end() || *it != key) return no_op;
    return e.stmt_ops[static_cast<size_t>(it - e.stmt_keys.begin())];
}

// An expression's infix loop, inside the expression's boundary (as eval_expression runs it).
void infix(code_t& c, cell_t* slot) {
    boundary([&] { interpreter::infix_loop(c, slot); });
}

bool block_kind_q(uint8_t k) { return k == k_root || k == k_paren || k >= k_branch; }

// Where a loop goes on in the general evaluator.
enum loop_phase : int {
    lp_test,   // while: the condition's value is in the loop frame; until: the body's
    lp_next,   // the next pass
    lp_exit,   // the loop is left (after break or the last pass)
};

struct walk_t {
    run_t& r;
    entry_t& e;
    code_t c;
    uint32_t owner;
    bool started;  // the owner's current child is done (else it starts at c.pos)

    uint32_t climb();
    bool exits();  // true: go on climbing (a loop caught the exit); sets the state
    uint32_t rejoin = no_op;
    // A loop (its body construct) goes on from the phase; false when an exit is pending.
    bool loop(uint32_t body, int phase);
    // A native's frame is current with its result in cell 0: its call ends, the expression
    // goes on in the enclosing block.
    void native_end(const construct_t& k);
};

void walk_t::native_end(const construct_t& k) {
    cell_t* slot = r.base + k.slot;
    stack::unwind_last();
    *slot = stack::top[-1];
    stack::top = slot + 1;
    c = code_at(e, k.outer, k.after);
    owner = k.parent;
    started = true;
    if (!k.prefix_only) infix(c, slot);
}

bool walk_t::loop(uint32_t body_c, int phase) {
    const construct_t k = e.constructs[body_c];
    cell_t* lbase = r.base + k.index;
    cell_t body = e.consts[k.block];
    int32_t* count = r.count + k.counter;
    for (;;) {
        if (phase == lp_exit) {
            if (e.valid) {
                rejoin = k.exit;
                return true;
            }
            if (k.kind == k_while_body) {
                stack::top = stack::arguments;
                *stack::push_slot() = unset_cell;
            }
            stack::return_last();
            if (e.constructs[k.parent].kind == k_loop_root) {
                owner = no_op;  // a prepared loop: its native ends the call
                return true;
            }
            native_end(k);
            return !rt::pending;
        }
        if (phase == lp_test) {
            if (k.kind == k_while_body) {
                if (!interpreter::true_q(stack::arguments)) {
                    phase = lp_exit;
                    continue;
                }
                if (e.valid) {
                    rejoin = k.body_op;
                    return true;
                }
                stack::top = stack::arguments;
                interpreter::eval_block(&body, true);
            } else {  // until
                if (interpreter::true_q(stack::arguments)) {
                    phase = lp_exit;
                    continue;
                }
                phase = lp_next;
                continue;
            }
        } else {  // lp_next
            interpreter::check_halt();
#if TUL_FUZZ_HOOKS
            // A pass that rejoins the prepared loop skips its leave: spend the pass's step here.
            if (--interpreter::steps_left < 0) [[unlikely]] interpreter::out_of_steps();
#endif
            if (e.valid) {
                rejoin = k.first;
                return true;
            }
            switch (k.kind) {
                case k_while_body: {
                    cell_t cond = e.consts[k.cond];
                    stack::top = stack::arguments;
                    interpreter::eval_block(&cond, true);
                    if (rt::pending) {
                        uint32_t code = rt::pending;
                        if (code == rt::code_break || code == rt::code_continue) {
                            rt::pending = 0;
                            fire(err::throw_while_cond);
                        }
                        owner = k.parent;
                        return false;
                    }
                    phase = lp_test;
                    continue;
                }
                case k_loop_body:
                case k_repeat_body:
                    if (count[1] >= count[0]) {
                        phase = lp_exit;
                        continue;
                    }
                    count[1]++;
                    stack::top = stack::arguments;
                    if (k.kind == k_repeat_body) {
                        cell_t counter = cell::integer(count[1]);
                        cell_t* word = r.base + k.frame;
                        if (!interpreter::fast_set(word, &counter) &&
                            !boundary([&] { natives::loop_step([&] { context::set(word, &counter); }); })) {
                            owner = k.parent;  // the repeat's expression takes the exit
                            return false;
                        }
                    }
                    interpreter::eval_block(&body, true);
                    break;
                case k_foreach_body: {
                    stack::top = stack::arguments;
                    bool more = false;
                    if (!boundary([&more] { natives::loop_step([&more] { more = natives::foreach_step(); }); })) {
                        owner = k.parent;  // the foreach's expression takes the exit
                        return false;
                    }
                    if (!more) {
                        phase = lp_exit;
                        continue;
                    }
                    interpreter::eval_block(&body, true);
                    break;
                }
                case k_until_body:
                    stack::top = stack::arguments;
                    interpreter::eval_block(&body, true);
                    break;
                default:  // forever
                    stack::top = stack::arguments;
                    interpreter::eval_block(&body, false);
                    break;
            }
        }
        // After a pass of the body: break, continue or another exit.
        uint32_t code = rt::pending;
        if (code == rt::code_break) {
            rt::pending = 0;
            phase = lp_exit;
            continue;
        }
        if (code == rt::code_continue) {
            rt::pending = 0;
            phase = lp_next;
            continue;
        }
        if (code) {
            owner = k.parent;
            return false;
        }
        phase = k.kind == k_until_body || k.kind == k_while_body ? (k.kind == k_until_body ? lp_test : lp_next)
                                                                 : lp_next;
        (void)lbase;
    }
}

// An exit is pending from the step of `owner`: each block it passes puts back the
// current_code it saved; a loop it targets goes on.
bool walk_t::exits() {
    uint32_t code = rt::pending;
    for (uint32_t o = owner; o != no_op; o = e.constructs[o].parent) {
        const construct_t& k = e.constructs[o];
        if (block_kind_q(k.kind)) current_code = r.saved[k.reg];
        if (code != rt::code_break && code != rt::code_continue) continue;
        if (k.kind == k_while_cond) {
            rt::pending = 0;
            fire(err::throw_while_cond);
        }
        if (loop_body_q(k.kind)) {
            rt::pending = 0;
            if (!loop(o, code == rt::code_break ? lp_exit : lp_next)) return exits();
            return true;
        }
    }
    return false;
}

uint32_t walk_t::climb() {
    for (;;) {
        if (rejoin != no_op) return rejoin;
        if (rt::pending) {
            if (!exits()) return no_op;
            continue;
        }
        if (owner == no_op) return no_op;
        const construct_t k = e.constructs[owner];
        cell_t* base = r.base;
        switch (k.kind) {
            case k_arg: {
                cell_t* slot = base + k.slot;
                cell_t fn = *slot;
                cell_t name = e.consts[k.word];
                uint32_t from = started ? k.index + 1 : k.index;
                int32_t unchecked = started ? static_cast<int32_t>(k.index) : -1;
                // The rest of eval_code's work, inside its boundary for exits out of C++.
                boundary([&] {
                    interpreter::resume_arguments(&fn, c, &name, from, unchecked);
                    if (rt::pending) return;
                    if (cell::is(&fn, type::function)) interpreter::call_function(&fn, &name);
                    else if (cell::is(&fn, type::routine)) routines::call(&fn);
                });
                if (rt::pending) continue;
                stack::unwind_last();
                *slot = stack::top[-1];
                stack::top = slot + 1;
                owner = k.parent;
                started = true;
                if (!k.prefix_only) infix(c, slot);
                continue;
            }
            case k_path_arg: {
                // The callee above the path: the result goes down over the path.
                cell_t* slot = base + k.slot;
                cell_t fn = *slot;
                cell_t name = e.consts[k.word];
                const plan_t& p = e.plans[k.plan];
                uint32_t from = started ? k.index + 1 : k.index;
                int32_t unchecked = started ? static_cast<int32_t>(k.index) : -1;
                boundary([&] {
                    interpreter::resume_refined(&fn, c, &name, e.positions.data() + p.positions, p.args, from,
                                                unchecked, e.refs.data() + p.refs);
                });
                if (rt::pending) continue;
                stack::unwind_last();
                slot[-1] = stack::top[-1];
                stack::top = slot;
                owner = k.parent;
                started = true;
                if (!k.prefix_only) infix(c, slot - 1);
                continue;
            }
            case k_infix:
            case k_infix_frame: {
                // In the operator's frame (k_infix_frame) the left operand is the frame's
                // argument and the right one goes above it.
                bool framed = k.kind == k_infix_frame;
                cell_t* left = base + k.slot;
                if (!started) {
                    stack::top = left + (framed ? 2 : 1);
                    interpreter::eval_expression(c, true, false);
                    if (rt::pending) continue;
                }
                if (framed ? !infix_call(e, k.plan, k.counter, &e.consts[k.word], left)
                           : !finish_infix(k.counter, &e.consts[k.word], &e.consts[e.plans[k.plan].fn], left))
                    continue;
                owner = k.parent;
                started = true;
                if (!k.prefix_only) infix(c, left);
                continue;
            }
            case k_set: {
                cell_t* slot = base + k.slot;
                if (!started) {
                    stack::top = slot + 1;
                    interpreter::eval_expression(c, false, false);
                    if (rt::pending) continue;
                }
                if (!boundary([&] { finish_set(r, &e.consts[k.word]); })) continue;
                owner = k.parent;
                started = true;
                if (!k.prefix_only) infix(c, slot);
                continue;
            }
            case k_set_path: {
                cell_t* slot = base + k.slot;
                if (!started) {
                    stack::top = slot + 1;
                    interpreter::eval_expression(c, false, false);
                    if (rt::pending) continue;
                }
                if (!boundary([&] { set_path_store(&e.consts[k.word], &e.consts[k.block], c.pos); })) continue;
                owner = k.parent;
                started = true;
                if (!k.prefix_only) infix(c, slot);
                continue;
            }
            case k_all: {
                // The rest of all's (any's) loop over its block, as its native makes it.
                if (!started) {
                    stack::top = base + k.index;
                    interpreter::eval_expression(c, false, false);
                    if (rt::pending) continue;
                }
                bool any = k.counter != 0;
                stack::unwind_last();  // eval_next's frame
                for (;;) {
                    cell_t* v = stack::top - 1;
                    bool t = interpreter::truthy(v);
                    if (t == any || c.done()) {
                        if (t) {
                            *stack::arguments = *v;
                            stack::top = stack::arguments + 1;
                        } else {
                            stack::arguments->header = type::none;
                        }
                        break;
                    }
                    stack::top = v;
                    interpreter::eval_next(c, true);
                    if (rt::pending) break;
                }
                if (rt::pending) continue;
                native_end(k);
                continue;
            }
            case k_case: {
                // The rest of case's loop over its block, as its native makes it.
                if (!started) {
                    stack::top = base + k.index;
                    interpreter::eval_expression(c, false, false);
                    if (rt::pending) continue;
                }
                stack::unwind_last();  // eval_next's frame
                if (natives::case_rest(c, false)) continue;
                native_end(k);
                continue;
            }
            default:
                break;
        }

        // The statements of a block, from c.pos.
        cell_t* b = base + k.index;
        for (;;) {
            if (started) {
                if (c.done()) break;
                if (e.valid) {
                    uint32_t op = statement_op(e, k.block, c.pos);
                    if (op != no_op) return op;
                }
                stack::top = b;
                if (r.track) {
                    current_code = e.consts[k.block];
                    series::set_index(&current_code, c.pos);
                }
            }
            interpreter::eval_expression(c, false, false);
            started = true;
            if (rt::pending) break;
        }
        if (rt::pending) continue;
        current_code = r.saved[k.reg];
        switch (k.kind) {
            case k_root:
                leave_frame(r.chained ? leave_chained : leave_unchained);
                return no_op;
            case k_paren:
                leave_frame(leave_paren);
                c = code_at(e, k.outer, k.after);
                owner = k.parent;
                started = true;
                if (!k.prefix_only) infix(c, b);
                continue;
            case k_branch:
                leave_frame(leave_chained);  // the branch's value is the native's
                native_end(k);
                continue;
            case k_case_branch: {
                leave_frame(leave_unchained);
                cell_t v = stack::top[-1];  // case's value, to its native's frame
                stack::top = stack::arguments;
                stack::push(&v);
                stack::return_last();
                native_end(k);
                continue;
            }
            case k_while_cond:
                leave_frame(leave_chained);
                loop(k.loop, lp_test);
                continue;
            case k_until_body:
                leave_frame(leave_chained);
                loop(owner, lp_test);
                continue;
            default:  // the other loop bodies: the next pass
                leave_frame(k.kind == k_forever_body ? leave_unchained : leave_chained);
                loop(owner, lp_next);
                continue;
        }
    }
}

}  // namespace

uint32_t hand_back(run_t& r, uint32_t f) {
    hand_backs++;
    entry_t& e = *r.e;
    const fail_t fp = e.fails[f];
    if (count_shapes) [[unlikely]] {
        code_t c = code_at(e, fp.block, fp.src);
        note_shape(c.done() ? nullptr : c.at(), fp.phase == phase_infix);
    }
    walk_t w{r, e, code_at(e, fp.block, fp.src), fp.owner, fp.phase == phase_infix};
    cell_t* slot = r.base + fp.slot;
    if (fp.phase == phase_start) {
        stack::top = slot;
    } else {
        stack::top = slot + 1;
        if (!fp.prefix_only) infix(w.c, slot);
    }
    return w.climb();
}

uint32_t after_exit(run_t& r, uint32_t owner) {
    entry_t& e = *r.e;
    walk_t w{r, e, code_at(e, e.constructs[owner].block, 0), owner, true};
    if (!w.exits()) return no_op;
    return w.climb();
}

}  // namespace prepared
