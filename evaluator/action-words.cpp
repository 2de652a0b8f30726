// Dispatch of the generic actions to the datatype modules: the word entries that read an
// argument frame, the typed entry points C++ code calls, comparison and path selection.
#include "evaluator/action-words.h"

#include <algorithm>
#include <utility>

#include "datatypes/block.h"
#include "datatypes/datatype.h"
#include "datatypes/error.h"
#include "datatypes/image.h"
#include "datatypes/integer.h"
#include "datatypes/none.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/word.h"
#include "runtime/raise.h"
#include "runtime/stack.h"
#include "runtime/throw.h"
#include "datatypes/words.h"

namespace actions {

entry_t table[act::count_];

void compare_op(int op) {
    cell_t* a = stack::arguments;
    bool r;
    // The common case first: two integers need no dispatch.
    if (cell::is(a, type::integer) && cell::is(a + 1, type::integer)) {
        int32_t x = integer::get(a), y = integer::get(a + 1);
        switch (op) {
            case cmp::equal: case cmp::strict_equal: r = x == y; break;
            case cmp::not_equal: r = x != y; break;
            case cmp::lesser: r = x < y; break;
            case cmp::lesser_or_equal: r = x <= y; break;
            case cmp::greater: r = x > y; break;
            default: r = x >= y; break;
        }
    } else {
        r = compare(a, a + 1, op);
    }
    *a = cell::logic(r);
    stack::top = a + 1;
}

cell_t* eval_path_value(cell_t* parent, cell_t* element, const path_step_t& step) {
    uint32_t t = cell::type_of(parent);
    auto f = datatype::slot_of<slot::eval_path>(t, act::eval_path);
    if (!f) {
        cell_t dt = cell::datatype(t);
        if (!step.path) fire(err::script_bad_path_type2, element, &dt);
        // The path cut after the element that produced the parent: its first `index` elements.
        cell_t p = *step.path;
        cell_t* cut = block::clone(&p, false, false);
        uint32_t keep = step.index > 0 ? static_cast<uint32_t>(step.index) : 1;
        alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(cut));
        if (b->tail / sizeof(cell_t) > keep) b->tail = keep * sizeof(cell_t);
        fire(err::script_bad_path_type, &p, &dt, cut);
    }
    return f(parent, element, step);
}

// ---- word entries ------------------------------------------------------------------------

namespace {

inline cell_t* arg(int i) { return stack::arguments + i; }
inline cell_t* opt(int32_t pos) { return pos >= 0 ? stack::arguments + pos : nullptr; }
inline bool flag(int32_t pos) { return pos >= 0; }

template <class F>
inline F slot_for(uint32_t action) {
    cell_t* v = arg(0);
    return get_action<F>(cell::type_of(v), action);
}

// A result cell returned by a slot becomes cell 0 (a slot may also have written it itself).
inline void result(const cell_t* r) {
    if (r && r != arg(0)) *arg(0) = *r;
    stack::top = arg(1);
}

inline void frame_action(uint32_t action) { slot_for<slot::frame>(action)(); }

// make and to: the implementation of the datatype given, or of the prototype's type.
void make_or_to(uint32_t action) {
    cell_t* proto = arg(0);
    uint32_t t = cell::is(proto, type::datatype) ? datatype::id_of(proto) : cell::type_of(proto);
    auto f = get_action<slot::make>(t, action);
    result(f(proto, arg(1), static_cast<int>(t)));
}

// The count a /part argument of append, insert or change gives (-1 when absent).
int32_t part_count(cell_t* series, cell_t* value, int32_t pos, bool change_q) {
    if (pos < 0) return -1;
    cell_t* part = arg(pos);
    cell_t* against = change_q ? series : value;
    uint32_t t = cell::type_of(against);
    // A part limits a series value (or a map's): any other value has no part to take.
    if (!change_q && ((!series::series_type_q(t) && t != type::map) || !series::node_of(against)))
        fire(err::script_invalid_part, part);
    if (cell::is(part, type::integer)) return series::count_of(part);
    // A port has no buffer of its own to compare.
    if (cell::type_of(part) != t || t == type::port ||
        series::node_of(part) != series::node_of(against)) {
        cell_t w = *words::ref::part;
        cell::set_type(&w, type::word);
        fire(err::script_invalid_refine_arg, &w, part);
    }
    uint32_t total = t == type::image ? static_cast<uint32_t>(image::total_of(against))
                                      : static_cast<uint32_t>(series::total_length(against));
    uint32_t a = std::min(series::index_of(part), total);
    uint32_t b = std::min(series::index_of(against), total);
    return series::distance(b, a);
}

int32_t dup_count(int32_t pos) { return pos >= 0 ? integer::get(arg(pos + 0)) : 1; }

// An image's cell names its pixels' record, not a series buffer (an empty image names none).
void clip_to_tail(cell_t* s) {
    if (!series::series_type_q(cell::type_of(s)) || cell::is(s, type::image)) return;
    int32_t total = series::total_length(s);
    if (static_cast<int32_t>(series::index_of(s)) > total)
        series::set_index(s, static_cast<uint32_t>(total));
}

// A negative /part counts back from the position: moves a series' head back by up to `back`
// elements and answers how far it went. A port has no position: it counts as at its head.
int32_t move_back(cell_t* s, int32_t back) {
    if (!series::series_type_q(cell::type_of(s))) return 0;
    uint32_t index = series::index_of(s);
    if (back > static_cast<int32_t>(index)) back = static_cast<int32_t>(index);
    series::set_index(s, index - static_cast<uint32_t>(back));
    return back;
}

// append and insert: refs [part only dup].
void insert_common(const int32_t* refs, bool append_q) {
    cell_t* series = arg(0);
    cell_t* value = arg(1);
    uint32_t t = cell::type_of(series);
    if (append_q && series::series_type_q(t)) series::set_index(series, 0);
    else if (!append_q) clip_to_tail(series);
    int32_t part = part_count(series, value, refs[0], false);
    if (refs[0] >= 0 && part < 1) {
        bool at_head = !series::series_type_q(cell::type_of(value)) || series::index_of(value) == 0;
        if (part == 0 || at_head) {
            stack::top = arg(1);
            return;
        }
        part = move_back(value, -part);
    }
    int32_t dup = dup_count(refs[2]);
    if (dup < 1) {
        stack::top = arg(1);
        return;
    }
    auto f = slot_for<slot::insert>(append_q ? act::append : act::insert);
    result(f(series, value, {.part = part, .only = flag(refs[1]), .dup = dup, .append_q = append_q}));
}

}  // namespace

// The _K forms name a keyword's action (and_ -> and_entry).
#define FRAME_ENTRY(name) \
    void name##_entry(const int32_t*) { frame_action(act::name); }
#define FRAME_ENTRY_K(name) \
    void name##entry(const int32_t*) { frame_action(act::name); }
FRAME_ENTRY(absolute) FRAME_ENTRY(add) FRAME_ENTRY(divide) FRAME_ENTRY(multiply)
FRAME_ENTRY(power) FRAME_ENTRY(remainder) FRAME_ENTRY(subtract) FRAME_ENTRY_K(and_)
FRAME_ENTRY_K(or_) FRAME_ENTRY_K(xor_) FRAME_ENTRY(at) FRAME_ENTRY(back) FRAME_ENTRY(head)
FRAME_ENTRY(head_q) FRAME_ENTRY(index_q) FRAME_ENTRY(next) FRAME_ENTRY(skip) FRAME_ENTRY(tail)
FRAME_ENTRY(tail_q)
#undef FRAME_ENTRY
#undef FRAME_ENTRY_K

#define UNARY_ENTRY(name) \
    void name##_entry(const int32_t*) { result(slot_for<slot::unary>(act::name)(arg(0))); }
UNARY_ENTRY(negate) UNARY_ENTRY(complement) UNARY_ENTRY(clear) UNARY_ENTRY(create)
UNARY_ENTRY(close) UNARY_ENTRY(open_q) UNARY_ENTRY(query) UNARY_ENTRY(update)
#undef UNARY_ENTRY
void delete_entry(const int32_t*) { result(slot_for<slot::unary>(act::delete_)(arg(0))); }

void make_entry(const int32_t*) { make_or_to(act::make); }
void to_entry(const int32_t*) { make_or_to(act::to); }

void random_entry(const int32_t* refs) {
    result(slot_for<slot::random>(act::random)(arg(0), flag(refs[0]), flag(refs[1]), flag(refs[2])));
}

void reflect_entry(const int32_t*) {
    int field = static_cast<int>(word::symbol_of(arg(1)));
    result(slot_for<slot::reflect>(act::reflect)(arg(0), field));
}

void form_entry(const int32_t* refs) {
    int limit = 0x7FFFFFFF;
    cell_t* part = opt(refs[0]);
    if (part) limit = integer::get(part);
    stack::top = arg(1);
    cell_t* buffer = stack::push_slot();
    string::make_at(buffer, 16, 1);
    if (limit >= 1) {
        form_value(arg(0), buffer, part, limit);
        if (part) string::truncate_at(buffer, static_cast<uint32_t>(limit));
    }
    *arg(0) = *buffer;
    stack::top = arg(1);
}

void mold_entry(const int32_t* refs) {
    // refs: /only /all /flat /part
    int limit = 0x7FFFFFFF;
    cell_t* part = opt(refs[3]);
    if (part) limit = integer::get(part);
    cell_t* buffer = stack::push_slot();
    string::make_at(buffer, 16, 1);
    if (limit >= 1) {
        mold_value(arg(0), buffer, {.only = flag(refs[0]), .all = flag(refs[1]), .flat = flag(refs[2]),
                                    .part_arg = part, .part = limit});
        if (part) string::truncate_at(buffer, static_cast<uint32_t>(limit));
    }
    *arg(0) = *buffer;
    stack::top = arg(1);
}

void round_entry(const int32_t* r) {
    result(slot_for<slot::round>(act::round)(
        arg(0), {.scale = opt(r[0]), .even = flag(r[1]), .down = flag(r[2]), .half_down = flag(r[3]),
                 .floor = flag(r[4]), .ceiling = flag(r[5]), .half_ceiling = flag(r[6])}));
}

void even_q_entry(const int32_t*) {
    bool b = slot_for<slot::predicate>(act::even_q)(arg(0));
    *arg(0) = cell::logic(b);
    stack::top = arg(1);
}

void odd_q_entry(const int32_t*) {
    bool b = slot_for<slot::predicate>(act::odd_q)(arg(0));
    *arg(0) = cell::logic(b);
    stack::top = arg(1);
}

void append_entry(const int32_t* refs) { insert_common(refs, true); }
void insert_entry(const int32_t* refs) { insert_common(refs, false); }

void change_entry(const int32_t* refs) {
    cell_t* series = arg(0);
    clip_to_tail(series);
    int32_t part = part_count(series, arg(1), refs[0], true);
    if (part < 0 && refs[0] >= 0) part = move_back(series, -part);
    int32_t dup = dup_count(refs[2]);
    if (dup < 1) {
        stack::top = arg(1);
        return;
    }
    result(slot_for<slot::change>(act::change)(series, arg(1),
                                              {.part = part, .only = flag(refs[1]), .dup = dup}));
}

void copy_entry(const int32_t* refs) {
    // refs: /part /deep /types
    cell_t* kind = opt(refs[2]);
    if (kind && !cell::is(kind, type::datatype) && !cell::is(kind, type::typeset)) {
        cell_t dt = cell::datatype(cell::type_of(kind));
        cell_t w = *stack::call_argument(4);
        fire(err::script_expect_arg, stack::caller_word(), &dt, &w);
    }
    cell_t* r = stack::push_slot();
    *r = cell::unset();
    result(slot_for<slot::copy>(act::copy)(arg(0), r, opt(refs[0]), flag(refs[1]), kind));
}

// find and select: refs [part only case same any with skip last reverse tail match].
find_opts_t find_opts(const int32_t* r, bool find_q) {
    return {.part = opt(r[0]), .only = flag(r[1]), .case_ = flag(r[2]), .same = flag(r[3]),
            .any = flag(r[4]), .with = opt(r[5]), .skip = opt(r[6]), .last = flag(r[7]),
            .reverse = flag(r[8]), .tail = find_q && flag(r[9]), .match = find_q && flag(r[10])};
}

namespace {
const find_opts_t no_find_opts{};
const find_opts_t case_find_opts{.case_ = true};
// Whether any of the first n refinements but /case (the third) was given: an absent one's
// position is negative, so the positions all have their sign bit set exactly when none was.
template <size_t... i>
inline bool any_but_case(const int32_t* r, std::index_sequence<i...>) {
    return (r[i < 2 ? i : i + 1] & ...) >= 0;
}
template <int n>
inline bool any_but_case(const int32_t* r) {
    return any_but_case(r, std::make_index_sequence<n - 1>{});
}
}  // namespace

// Most calls give no refinement or /case alone: they take those options as they are.
void find_entry(const int32_t* r) {
    auto f = slot_for<slot::find>(act::find);
    if (any_but_case<11>(r)) result(f(arg(0), arg(1), find_opts(r, true)));
    else result(f(arg(0), arg(1), r[2] >= 0 ? case_find_opts : no_find_opts));
}

void select_entry(const int32_t* r) {
    auto f = slot_for<slot::select>(act::select);
    if (any_but_case<9>(r)) result(f(arg(0), arg(1), find_opts(r, false)));
    else result(f(arg(0), arg(1), r[2] >= 0 ? case_find_opts : no_find_opts));
}

void length_q_entry(const int32_t*) {
    int n = slot_for<slot::length_q>(act::length_q)(arg(0));
    *arg(0) = n < 0 ? cell::none() : cell::integer(n);
    stack::top = arg(1);
}

void move_entry(const int32_t* refs) {
    result(slot_for<slot::move>(act::move)(arg(0), arg(1), opt(refs[0])));
}

namespace {
int index_argument() {
    const cell_t* i = arg(1);
    switch (cell::type_of(i)) {
        case type::integer:
        case type::char_:
            return integer::get(i);
        case type::logic:
            return logic::get(i) ? 1 : 2;
        default:
            return 0;
    }
}
}  // namespace

void pick_entry(const int32_t*) {
    result(slot_for<slot::pick>(act::pick)(arg(0), index_argument(), arg(1)));
}

void poke_entry(const int32_t*) {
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

void sort_entry(const int32_t* r) {
    result(slot_for<slot::sort>(act::sort)(
        arg(0), {.case_ = flag(r[0]), .skip = opt(r[1]), .compare = opt(r[2]), .part = opt(r[3]),
                 .all = flag(r[4]), .reverse = flag(r[5]), .stable = flag(r[6])}));
}

void swap_entry(const int32_t*) { result(slot_for<slot::swap>(act::swap)(arg(0), arg(1))); }

void take_entry(const int32_t* r) {
    result(slot_for<slot::take>(act::take)(arg(0), opt(r[0]), flag(r[1]), flag(r[2])));
}

void trim_entry(const int32_t* r) {
    result(slot_for<slot::trim>(act::trim)(
        arg(0), {.head = flag(r[0]), .tail = flag(r[1]), .auto_ = flag(r[2]), .lines = flag(r[3]),
                 .all = flag(r[4]), .with = opt(r[5])}));
}

void modify_entry(const int32_t* refs) {
    slot_for<slot::modify>(act::modify)(arg(0), arg(1), arg(2), flag(refs[0]));
    stack::top = arg(1);
}

void open_entry(const int32_t* r) {
    result(slot_for<slot::open>(act::open)(arg(0), {.new_ = flag(r[0]), .read = flag(r[1]),
                                                    .write = flag(r[2]), .seek = flag(r[3]),
                                                    .allow = opt(r[4])}));
}

void read_entry(const int32_t* r) {
    result(slot_for<slot::read>(act::read)(arg(0), {.part = opt(r[0]), .seek = opt(r[1]),
                                                    .binary = flag(r[2]), .lines = flag(r[3]),
                                                    .info = flag(r[4]), .as = opt(r[5])}));
}

void rename_entry(const int32_t*) { result(slot_for<slot::rename>(act::rename)(arg(0), arg(1))); }

void write_entry(const int32_t* r) {
    result(slot_for<slot::write>(act::write)(
        arg(0), arg(1), {.binary = flag(r[0]), .lines = flag(r[1]), .info = flag(r[2]),
                         .append = flag(r[3]), .part = opt(r[4]), .seek = opt(r[5]),
                         .allow = opt(r[6]), .as = opt(r[7])}));
}

// Entry 7: path selection of frame cell 1 in cell 0 (compiled code's selections).
void eval_path_entry(const int32_t*) {
    cell_t* r = eval_path_value(arg(0), arg(1), {.tail = true});
    result(r);
}

void compare_entry(const int32_t*) { compare_op(cmp::equal); }
constexpr entry_t set_path_entry = nullptr;  // slot 8 has no word and stays empty

void init() {
#define TUL_ACTION_ENTRY(n, s) table[act::n] = n##_entry;
#define TUL_ACTION_ENTRY_K(n, s) table[act::n] = n##entry;
    TUL_ACTIONS(TUL_ACTION_ENTRY, TUL_ACTION_ENTRY_K)
#undef TUL_ACTION_ENTRY
#undef TUL_ACTION_ENTRY_K
}

}  // namespace actions
