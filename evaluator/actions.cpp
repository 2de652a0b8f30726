// Dispatch of the generic actions to the datatype modules: the word entries that read an
// argument frame, the typed entry points C++ code calls, comparison and path selection.
#include "evaluator/actions.h"

#include "datatypes/error.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "runtime/error.h"
#include "runtime/stack.h"
#include "runtime/throw.h"
#include "datatypes/words.h"

namespace actions {

// Static storage, so each entry is null until init fills it.
entry_t table[act::count_];

// Works in place on the frame: the operands are cells 0 and 1, the logic! overwrites cell 0, and
// the new top drops cell 1.
void compare_op(int op) {
    cell_t* a = stack::arguments;
    bool r;
    // The common case first: two integers need no dispatch.
    if (cell::is(a, type::integer) && cell::is(a + 1, type::integer)) {
        // The payload is unsigned, so the cast decides the order: without it -1 would compare as
        // 4294967295 and come out greater than 1.
        int32_t x = static_cast<int32_t>(a->w2), y = static_cast<int32_t>(a[1].w2);
        switch (op) {
            case cmp::equal: case cmp::strict_equal: r = x == y; break;
            case cmp::not_equal: r = x != y; break;
            case cmp::lesser: r = x < y; break;
            case cmp::lesser_or_equal: r = x <= y; break;
            case cmp::greater: r = x > y; break;
            // On this integer path, any op not named above is answered as greater-or-equal.
            default: r = x >= y; break;
        }
    } else {
        r = compare(a, a + 1, op);
    }
    *a = {type::logic, r ? 1u : 0u, 0, 0};
    stack::top = a + 1;
}

// Looks up the handler by the parent's type alone and passes the remaining arguments through
// unchanged. The path cell is read only to report a type that has no handler.
cell_t* eval_path_value(cell_t* parent, cell_t* element, cell_t* value, cell_t* path,
                        cell_t* gparent, cell_t* prev_element, int index, bool case_, bool get,
                        bool tail, bool notify) {
    uint32_t t = cell::type_of(parent);
    auto f = datatype::slot_of<slot::eval_path>(t, act::eval_path);
    if (!f) {
        cell_t dt{type::datatype, t, 0, 0};
        // Neither fire may return: past this one a null path would be dereferenced, and past the
        // next a null handler would be called.
        if (!path) fire(err::script_bad_path_type2, element, &dt);
        // The path cut after the element that produced the parent.
        cell_t p = *path;
        fire(err::script_bad_path_type, &p, &dt);
    }
    return f(parent, element, value, path, gparent, prev_element, index, case_, get, tail, notify);
}

// ---- word entries ------------------------------------------------------------------------

namespace {

// Computed from `stack::arguments` at each call, so an index refers to whichever frame is current
// then.
inline cell_t* arg(int i) { return stack::arguments + i; }
// Turns a refinement's position into its argument cell: position 3 gives the cell at frame index
// 3, and -1 gives null, which the slots receive as "not given".
inline cell_t* opt(int32_t pos) { return pos >= 0 ? stack::arguments + pos : nullptr; }
// Position 0 or above means the refinement was used, even if it takes no argument of its own.
inline bool flag(int32_t pos) { return pos >= 0; }

// Picks the implementation by the type of cell 0, so cell 0 must still hold the original argument
// when this runs. F has to match the signature the datatype registered for that action, because
// the cast checks nothing.
template <class F>
inline F slot_for(uint32_t action) {
    cell_t* v = arg(0);
    return reinterpret_cast<F>(get_action(cell::type_of(v), v, action));
}

// A result cell returned by a slot becomes cell 0 (a slot may also have written it itself).
inline void result(const cell_t* r) {
    // A null result means cell 0 is to be kept as it stands.
    if (r && r != arg(0)) *arg(0) = *r;
    // Leaves one cell of the frame on the stack, which also discards any slot an entry pushed for
    // its own work.
    stack::top = arg(1);
}

// A frame slot gets no arguments and nothing is done after it, so it must itself read the frame,
// store the result in cell 0 and set the top.
inline void frame_action(uint32_t action) { slot_for<slot::frame>(action)(); }

// make and to: the implementation of the datatype given, or of the prototype's type.
void make_or_to(uint32_t action) {
    cell_t* proto = arg(0);
    // A datatype! cell carries the type id in w1, so it selects the type it names; any other
    // prototype selects its own type. The id is also passed on, so the implementation knows the
    // target in both cases.
    uint32_t t = cell::is(proto, type::datatype) ? proto->w1 : cell::type_of(proto);
    auto f = reinterpret_cast<slot::make>(get_action(t, proto, action));
    result(f(proto, arg(1), static_cast<int>(t)));
}

// The count a /part argument of append, insert or change gives (-1 when absent).
int32_t part_count(cell_t* series, cell_t* value, int32_t pos, bool change_q) {
    // An integer /part can be negative too, so -1 alone does not mean absent; callers also test
    // the refinement's position.
    if (pos < 0) return -1;
    cell_t* part = arg(pos);
    if (cell::is(part, type::integer)) return series::count_of(part);
    // change measures the part in the series being changed, append and insert in the value being
    // added.
    cell_t* against = change_q ? series : value;
    uint32_t t = cell::type_of(against);
    if (!change_q && !series::series_type_q(t) && t != type::map) fire(err::script_invalid_part, part);
    // Positions can be compared only within the same data, so the type and w2 must both match. A
    // port is refused even when they do.
    if (cell::type_of(part) != t || part->w2 != against->w2 || t == type::port) {
        // Retypes a copy, because the refinement cell in `words::ref` is shared and must stay a
        // refinement!.
        cell_t w = *words::ref::part;
        cell::set_type(&w, type::word);
        fire(err::script_invalid_refine_arg, &w, part);
    }
    uint32_t total = static_cast<uint32_t>(series::total_length(against));
    // Both positions are limited to the length first: with 5 elements, a w1 of 9 counts as 5.
    uint32_t a = part->w1 < total ? part->w1 : total, b = against->w1 < total ? against->w1 : total;
    return series::distance(b, a);
}

// Without /dup the value goes in once. Zero and negative counts are returned as they are, and the
// callers treat them as nothing to do.
int32_t dup_count(int32_t pos) { return pos >= 0 ? static_cast<int32_t>(arg(pos + 0)->w2) : 1; }

// Pulls a position past the end back to the tail: with 3 elements left, a w1 of 5 becomes 3.
// Values that are not series are left alone.
void clip_to_tail(cell_t* s) {
    if (!series::series_type_q(cell::type_of(s))) return;
    int32_t total = series::total_length(s);
    if (static_cast<int32_t>(s->w1) > total) s->w1 = static_cast<uint32_t>(total);
}

// append and insert: refs [part only dup].
void insert_common(const int32_t* refs, bool append_q) {
    cell_t* series = arg(0);
    cell_t* value = arg(1);
    uint32_t t = cell::type_of(series);
    // The head position is written into cell 0 itself, so the early returns below also answer the
    // series at its head.
    if (append_q && series::series_type_q(t)) series->w1 = 0;
    else if (!append_q) clip_to_tail(series);
    int32_t part = part_count(series, value, refs[0], false);
    // The position test is needed because an absent /part gives -1 as well, and that must go on to
    // the slot as "no limit given".
    if (refs[0] >= 0 && part < 1) {
        // A part of zero takes nothing, and a negative one has nothing to take if the value is at
        // its head or has no position. Either way cell 0 is the answer and no slot is called.
        bool at_head = !series::series_type_q(cell::type_of(value)) || value->w1 == 0;
        if (part == 0 || at_head) {
            stack::top = arg(1);
            return;
        }
        // A negative part takes the elements before the value's position. With w1 at 2 and a part
        // of -5, back is cut from 5 to 2, w1 becomes 0 and the part becomes 2.
        int32_t back = -part;
        if (back > static_cast<int32_t>(value->w1)) back = static_cast<int32_t>(value->w1);
        value->w1 -= static_cast<uint32_t>(back);
        part = back;
    }
    int32_t dup = dup_count(refs[2]);
    // Repeating less than once changes nothing, so the series is returned without dispatch.
    if (dup < 1) {
        stack::top = arg(1);
        return;
    }
    // append and insert have separate action numbers but one signature; `append_q` tells a shared
    // implementation which was asked for.
    auto f = slot_for<slot::insert>(append_q ? act::append : act::insert);
    result(f(series, value, part, flag(refs[1]), dup, append_q));
}

}  // namespace

// These actions have no refinements to decode, so the positions are ignored and the slot works
// straight on the frame.
#define FRAME_ENTRY(name) \
    void name##_entry(const int32_t*) { frame_action(act::name); }
FRAME_ENTRY(absolute) FRAME_ENTRY(add) FRAME_ENTRY(divide) FRAME_ENTRY(multiply)
FRAME_ENTRY(power) FRAME_ENTRY(remainder) FRAME_ENTRY(subtract) FRAME_ENTRY(and_)
FRAME_ENTRY(or_) FRAME_ENTRY(xor_) FRAME_ENTRY(at) FRAME_ENTRY(back) FRAME_ENTRY(head)
FRAME_ENTRY(head_q) FRAME_ENTRY(index_q) FRAME_ENTRY(next) FRAME_ENTRY(skip) FRAME_ENTRY(tail)
FRAME_ENTRY(tail_q)
#undef FRAME_ENTRY

#define UNARY_ENTRY(name) \
    void name##_entry(const int32_t*) { result(slot_for<slot::unary>(act::name)(arg(0))); }
UNARY_ENTRY(negate) UNARY_ENTRY(complement) UNARY_ENTRY(clear) UNARY_ENTRY(create)
UNARY_ENTRY(close) UNARY_ENTRY(delete_) UNARY_ENTRY(open_q) UNARY_ENTRY(query) UNARY_ENTRY(update)
#undef UNARY_ENTRY

void make_entry(const int32_t*) { make_or_to(act::make); }
void to_entry(const int32_t*) { make_or_to(act::to); }

void random_entry(const int32_t* refs) {
    result(slot_for<slot::random>(act::random)(arg(0), flag(refs[0]), flag(refs[1]), flag(refs[2])));
}

void reflect_entry(const int32_t*) {
    // The slot receives the field as the w2 payload of cell 1, not as a cell.
    result(slot_for<slot::reflect>(act::reflect)(arg(0), static_cast<int>(arg(1)->w2)));
}

void form_entry(const int32_t* refs) {
    // The largest int32_t stands for "no limit" when /part is absent.
    int limit = 0x7FFFFFFF;
    cell_t* part = opt(refs[0]);
    if (part) limit = static_cast<int32_t>(part->w2);
    stack::top = arg(1);
    cell_t* buffer = stack::push_slot();
    string::make_at(buffer, 16, 1);
    // With a limit below 1 nothing is formed and the result is the empty string just made.
    if (limit >= 1) {
        form_value(arg(0), buffer, part, limit);
        // Cuts off whatever was written past the limit, so the /part length holds exactly even if
        // a formatter overshoots.
        if (part) string::truncate_at(buffer, static_cast<uint32_t>(limit));
    }
    *arg(0) = *buffer;
    stack::top = arg(1);
}

// Builds the text in a pushed string and copies it to cell 0 at the end. The top is not lowered
// first, so the value and the /part argument stay in the frame while mold_value runs.
void mold_entry(const int32_t* refs) {
    // refs: /only /all /flat /part
    int limit = 0x7FFFFFFF;
    // /part is the last of the four refinements here, hence index 3.
    cell_t* part = opt(refs[3]);
    if (part) limit = static_cast<int32_t>(part->w2);
    cell_t* buffer = stack::push_slot();
    string::make_at(buffer, 16, 1);
    if (limit >= 1) {
        mold_value(arg(0), buffer, flag(refs[0]), flag(refs[1]), flag(refs[2]), part, limit, 0);
        if (part) string::truncate_at(buffer, static_cast<uint32_t>(limit));
    }
    *arg(0) = *buffer;
    stack::top = arg(1);
}

// Only the first refinement carries an argument, the scale; the other six are plain switches.
void round_entry(const int32_t* refs) {
    result(slot_for<slot::round>(act::round)(arg(0), opt(refs[0]), flag(refs[1]), flag(refs[2]),
                                            flag(refs[3]), flag(refs[4]), flag(refs[5]), flag(refs[6])));
}

void even_q_entry(const int32_t*) {
    // A predicate slot returns a bare bool, so the logic! cell is built here instead of going
    // through result.
    bool b = slot_for<slot::predicate>(act::even_q)(arg(0));
    *arg(0) = {type::logic, b ? 1u : 0u, 0, 0};
    stack::top = arg(1);
}

void odd_q_entry(const int32_t*) {
    bool b = slot_for<slot::predicate>(act::odd_q)(arg(0));
    *arg(0) = {type::logic, b ? 1u : 0u, 0, 0};
    stack::top = arg(1);
}

void append_entry(const int32_t* refs) { insert_common(refs, true); }
void insert_entry(const int32_t* refs) { insert_common(refs, false); }

void change_entry(const int32_t* refs) {
    cell_t* series = arg(0);
    // An image goes on with its position as given.
    if (!cell::is(series, type::image)) clip_to_tail(series);
    int32_t part = part_count(series, arg(1), refs[0], true);
    // A negative part moves the start back and changes forward from there: w1 3 with part -2 gives
    // w1 1 and part 2, while part -5 stops at w1 0 with part 3. Unlike in insert_common, a part of
    // zero still reaches the slot.
    if (part < 0 && refs[0] >= 0) {
        int32_t back = -part;
        if (back > static_cast<int32_t>(series->w1)) back = static_cast<int32_t>(series->w1);
        series->w1 -= static_cast<uint32_t>(back);
        part = back;
    }
    int32_t dup = dup_count(refs[2]);
    // The series is returned with any position change made above.
    if (dup < 1) {
        stack::top = arg(1);
        return;
    }
    result(slot_for<slot::change>(act::change)(series, arg(1), part, flag(refs[1]), dup));
}

void copy_entry(const int32_t* refs) {
    // refs: /part /deep /types
    cell_t* kind = opt(refs[2]);
    // The kind filter must be a datatype! or a typeset!; anything else is reported with its actual
    // type before a result slot is pushed.
    if (kind && !cell::is(kind, type::datatype) && !cell::is(kind, type::typeset)) {
        cell_t dt{type::datatype, cell::type_of(kind), 0, 0};
        cell_t w = *stack::call_argument(4);
        fire(err::script_expect_arg, stack::caller_word(), &dt, &w);
    }
    // The copy is built in its own slot, so the source in cell 0 stays readable meanwhile. It
    // starts as unset, so the slot holds a valid cell before the implementation fills it.
    cell_t* r = stack::push_slot();
    *r = {type::unset, 0, 0, 0};
    result(slot_for<slot::copy>(act::copy)(arg(0), r, opt(refs[0]), flag(refs[1]), kind));
}

// Positions 0, 5 and 6 (/part, /with, /skip) carry arguments; the others are switches. The order
// must follow the refinements of the action's spec.
void find_entry(const int32_t* r) {
    result(slot_for<slot::find>(act::find)(arg(0), arg(1), opt(r[0]), flag(r[1]), flag(r[2]),
                                          flag(r[3]), flag(r[4]), opt(r[5]), opt(r[6]), flag(r[7]),
                                          flag(r[8]), flag(r[9]), flag(r[10])));
}

// Takes the same first nine refinements as find, without its last two, /tail and /match.
void select_entry(const int32_t* r) {
    result(slot_for<slot::select>(act::select)(arg(0), arg(1), opt(r[0]), flag(r[1]), flag(r[2]),
                                              flag(r[3]), flag(r[4]), opt(r[5]), opt(r[6]),
                                              flag(r[7]), flag(r[8])));
}

void length_q_entry(const int32_t*) {
    // A negative length is the slot's way of saying there is none, and becomes none; zero stays
    // the integer 0.
    int n = slot_for<slot::length_q>(act::length_q)(arg(0));
    *arg(0) = n < 0 ? cell_t{type::none, 0, 0, 0} : cell_t{type::integer, 0, static_cast<uint32_t>(n), 0};
    stack::top = arg(1);
}

void move_entry(const int32_t* refs) {
    result(slot_for<slot::move>(act::move)(arg(0), arg(1), opt(refs[0])));
}

namespace {
// Reduces cell 1 to a number: integers and chars give their payload, true gives 1 and false 2, so
// a logic! picks the first or second element. Other types give 0, and pick and poke pass the cell
// itself as well for slots that select by key.
int index_argument() {
    const cell_t* i = arg(1);
    switch (cell::type_of(i)) {
        case type::integer:
        case type::char_:
            return static_cast<int32_t>(i->w2);
        case type::logic:
            return i->w1 ? 1 : 2;
        default:
            return 0;
    }
}
}  // namespace

void pick_entry(const int32_t*) {
    result(slot_for<slot::pick>(act::pick)(arg(0), index_argument(), arg(1)));
}

void poke_entry(const int32_t*) {
    // The new value (cell 2) is passed before the index cell (cell 1), the reverse of the frame
    // order. The slot's answer is not used: the action results in the new value, copied to cell 0
    // below.
    slot_for<slot::poke>(act::poke)(arg(0), index_argument(), arg(2), arg(1));
    *arg(0) = *arg(2);
    stack::top = arg(1);
}

void put_entry(const int32_t* refs) {
    result(slot_for<slot::put>(act::put)(arg(0), arg(1), arg(2), flag(refs[0])));
}

void remove_entry(const int32_t* refs) {
    result(slot_for<slot::remove>(act::remove)(arg(0), opt(refs[0]), opt(refs[1])));
}

void reverse_entry(const int32_t* refs) {
    result(slot_for<slot::reverse>(act::reverse)(arg(0), opt(refs[0]), opt(refs[1])));
}

// /skip, /compare and /part (positions 1 to 3) carry arguments; the rest are switches.
void sort_entry(const int32_t* r) {
    result(slot_for<slot::sort>(act::sort)(arg(0), flag(r[0]), opt(r[1]), opt(r[2]), opt(r[3]),
                                          flag(r[4]), flag(r[5]), flag(r[6])));
}

void swap_entry(const int32_t*) { result(slot_for<slot::swap>(act::swap)(arg(0), arg(1))); }

void take_entry(const int32_t* r) {
    result(slot_for<slot::take>(act::take)(arg(0), opt(r[0]), flag(r[1]), flag(r[2])));
}

void trim_entry(const int32_t* r) {
    result(slot_for<slot::trim>(act::trim)(arg(0), flag(r[0]), flag(r[1]), flag(r[2]), flag(r[3]),
                                          flag(r[4]), opt(r[5])));
}

void modify_entry(const int32_t* refs) {
    // No result is taken from the slot, so the answer is whatever cell 0 holds after the call.
    slot_for<slot::modify>(act::modify)(arg(0), arg(1), arg(2), flag(refs[0]));
    stack::top = arg(1);
}

void open_entry(const int32_t* r) {
    result(slot_for<slot::open>(act::open)(arg(0), flag(r[0]), flag(r[1]), flag(r[2]), flag(r[3]),
                                          opt(r[4])));
}

void read_entry(const int32_t* r) {
    result(slot_for<slot::read>(act::read)(arg(0), opt(r[0]), opt(r[1]), flag(r[2]), flag(r[3]),
                                          flag(r[4]), opt(r[5])));
}

void rename_entry(const int32_t*) { result(slot_for<slot::rename>(act::rename)(arg(0), arg(1))); }

// The first four refinements are switches and the last four carry arguments, each null when not
// given.
void write_entry(const int32_t* r) {
    result(slot_for<slot::write>(act::write)(arg(0), arg(1), flag(r[0]), flag(r[1]), flag(r[2]),
                                            flag(r[3]), opt(r[4]), opt(r[5]), opt(r[6]), opt(r[7])));
}

// Entry 7: path selection of frame cell 1 in cell 0 (compiled code's selections).
void eval_path_entry(const int32_t*) {
    // There is no path cell to pass, so a parent type without a handler raises the error that
    // names only the element and the type. This single step is marked as the tail, with no
    // position (-1) and neither case nor get.
    cell_t* r = eval_path_value(arg(0), arg(1), nullptr, nullptr, nullptr, nullptr, -1, false,
                                false, true, false);
    result(r);
}

// The table entry tests plain equality only; the other comparisons call compare_op with their own
// op.
void compare_entry(const int32_t*) { compare_op(cmp::equal); }
// Exists because the macro in init needs a function of this name for each action in the list.
void set_path_entry(const int32_t*) {}  // slot 8: never filled

// Has to run before anything is called through the table. The path-setting slot is cleared after
// the list has filled it, so that order must stay.
void init() {
#define TUL_ACTION_ENTRY(n, s) table[act::n] = n##_entry;
    TUL_ACTIONS(TUL_ACTION_ENTRY)
#undef TUL_ACTION_ENTRY
    table[act::set_path] = nullptr;
}

}  // namespace actions
