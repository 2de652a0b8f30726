// Block building: reduce and compose.
#include "datatypes/block.h"
#include "datatypes/door.h"
#include "datatypes/words.h"
#include "datatypes/series.h"
#include "evaluator/interp-internal.h"
#include "evaluator/natives.h"
#include "runtime/raise.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace natives {

namespace {

// The output of reduce and compose: appends at the tail of the block, or inserts at its
// position (moving past what was inserted) when it is not at its tail. Both go through the door
// (datatypes/door.h): a hash! indexes what comes in. reduce/into inserts through the insert
// action, whose owner hears of each value, and tells an owner once after all its appends
// (reduce_entry); compose/into tells nothing.
struct output_t {
    cell_t* block;  // a stack cell
    bool insert_mode;
    door::tell_t tell;
    bool own;  // a block the writer made, which nothing else sees yet
    int32_t added = 0;
    void add(const cell_t* value) {
        cell_t v = *value;
        if (own) block::append_cell(block, &v);
        else if (insert_mode) door::insert(block, &v, {.only = true}, tell);
        else door::append_quiet(block, &v, 1);
        added++;
    }
};

output_t make_output(cell_t* slot, const cell_t* into, int32_t capacity, door::tell_t tell) {
    if (into) {
        *slot = *into;
        return {slot, block::ts_length_q(slot) > 0, tell, false};
    }
    block::make_at(slot, capacity > 0 ? capacity : 1);
    return {slot, false, door::tell_none, true};
}

}  // namespace

void reduce_into(const cell_t* block_in, cell_t* out) {
    cell_t b = *block_in;
    cell_t* held = stack::push(&b);
    cell_t* slot = stack::push_slot();
    output_t o = make_output(slot, out, 0, door::tell_none);
    o.own = !o.insert_mode;  // print's own new block
    interpreter::code_t c = interpreter::code_of(held);
    while (!c.done()) {
        interpreter::eval_next(c, true);
        if (rt::pending) return;
        cell::clear_new_line(stack::top - 1);
        o.add(stack::top - 1);
        stack::top--;
    }
    *out = *o.block;
}

uint32_t reduce_entry(int, const int32_t* refs) {
    cell_t value = *arg(0);
    cell_t* into = refs[0] >= 0 ? arg(refs[0]) : nullptr;
    cell_t name = interpreter::frame_word(interpreter::sym.body);
    stack::mark_interp_native(&name);
    cell_t* slot = stack::push_slot();
    *slot = cell::none();  // the collector may mark it before it takes the result
    // Appending into a given block tells its owner once, after the last value.
    int32_t before = into ? series::total_length(into) : 0;
    bool told_after = into && block::ts_length_q(into) <= 0;
    if (cell::is(&value, type::block)) {
        interpreter::code_t c = interpreter::code_of(&value);
        output_t o = make_output(slot, into, static_cast<int32_t>(c.end - c.pos), door::tell_around);
        cell_t* held = stack::push(&value);
        (void)held;
        while (!c.done()) {
            interpreter::eval_next(c, true);
            if (rt::pending) return rt::pending;
            cell::clear_new_line(stack::top - 1);
            o.add(stack::top - 1);
            stack::top--;
        }
        if (told_after) series::notify(slot, words::w::insert, nullptr, before, o.added);
    } else {
        uint32_t t = cell::type_of(&value);
        if (interpreter::callable_q(t) || t == type::op) {
            stack::push(&value);
        } else {
            interpreter::eval_value(&value);
            if (rt::pending) return rt::pending;
        }
        if (into) {
            cell_t r = stack::top[-1];
            stack::top--;
            output_t o = make_output(slot, into, 1, door::tell_around);
            o.add(&r);
            if (told_after) series::notify(slot, words::w::insert, nullptr, before, o.added);
        } else {
            *slot = stack::top[-1];
        }
    }
    cell_t result = *slot;
    stack::reset();
    stack::push(&result);
    stack::return_last();
    return 0;
}

namespace {

// Returns false when an exit is pending.
bool compose_block(const cell_t* in, bool deep, bool only, const cell_t* into, cell_t* slot) {
    cell_t b = *in;
    stack::push(&b);  // keeps the input alive
    output_t o = make_output(slot, into, block::length(&b), door::tell_none);
    // The length at the start bounds the walk (the output may be the block itself), and the
    // length now too: the parens may shorten it.
    const int32_t n = block::length(&b);
    for (int32_t i = 0; i < n && i < block::length(&b); i++) {
        cell_t v = alloc::buffer_of(series::node_of(&b))->cells()[series::index_of(&b) + i];
        uint32_t t = cell::type_of(&v);
        if (t == type::block && deep) {
            cell_t* inner = stack::push_slot();
            if (!compose_block(&v, true, only, nullptr, inner)) return false;
            cell_t r = *inner;
            stack::top = inner;
            o.add(&r);
        } else if (t == type::paren) {
            if (block::length(&v) == 0) continue;
            interpreter::eval_block(&v, false);
            if (rt::pending) return false;
            cell_t r = stack::top[-1];
            stack::top--;
            uint32_t rt_ = cell::type_of(&r);
            if (rt_ == type::unset) continue;
            if (rt_ == type::block && !only) {
                cell_t* held = stack::push(&r);
                const int32_t m = block::length(held);
                for (int32_t k = 0; k < m && k < block::length(held); k++) {
                    uint32_t at = series::index_of(held) + static_cast<uint32_t>(k);
                    cell_t e = alloc::buffer_of(series::node_of(held))->cells()[at];
                    o.add(&e);
                }
                stack::top = held;
            } else {
                o.add(&r);
            }
        } else {
            o.add(&v);
        }
    }
    return true;
}

}  // namespace

uint32_t compose_entry(int, const int32_t* refs) {
    // refs: /deep /only /into
    if (!cell::is(arg(0), type::block)) {
        cell_t want = cell::datatype(type::block);
        cell_t got = cell::datatype(cell::type_of(arg(0)));
        fire(err::script_expect_val, &want, &got);
    }
    cell_t* into = refs[2] >= 0 ? arg(refs[2]) : nullptr;
    cell_t* slot = stack::push_slot();
    if (!compose_block(arg(0), refs[0] >= 0, refs[1] >= 0, into, slot)) return rt::pending;
    *arg(0) = *slot;
    stack::top = arg(1);
    return 0;
}

}  // namespace natives
