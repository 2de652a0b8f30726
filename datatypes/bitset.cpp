// bitset!: spec processing (measure, set, test, clear), construction, the bitwise actions and
// set operations, comparison and text.
#include "datatypes/bitset.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "datatypes/datatype.h"
#include "datatypes/series.h"
#include "datatypes/set-ops.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/words.h"
#include "datatypes/integer.h"
#include "datatypes/char.h"
#include "datatypes/none.h"
#include "datatypes/word.h"
#include "runtime/actions.h"
#include "runtime/collector.h"
#include "runtime/raise.h"
#include "runtime/memory.h"
#include "runtime/stack.h"

namespace bitset {

namespace {

using alloc::node_t;
using alloc::series_buffer_t;

constexpr int64_t max_bit = 0x7FFFFFFFLL;  // a bitset holds at most 2^31 bits


enum op_t { measure = 0, set = 1, test = 2, clear_ = 3 };
// Who started the walk. It picks the error bad_spec raises, and by_to also makes make_from_spec
// refuse a number, which by_make takes as a size in bits.
enum kind_t { by_make = 0, by_to = 1, by_other = 2 };

cell_t bitset_cell(node_t n) { return cell::series(type::bitset, n); }

// A new bitset of n bytes, each `fill`.
cell_t new_bitset(uint32_t n, uint8_t fill, bool complemented) {
    node_t node = alloc::alloc_bytes(n ? n : 1);
    series_buffer_t* b = alloc::buffer_of(node);
    std::memset(b->head_ptr(), fill, n);
    b->tail = b->head + n;
    if (complemented) alloc::set_buffer_flags(node, alloc::flag_complemented);
    return bitset_cell(node);
}

void set_complemented(const cell_t* b, bool on) {
    series_buffer_t* s = series::buffer(b);
    if (on) s->flags |= alloc::flag_complemented;
    else s->flags &= ~alloc::flag_complemented;
}

// Grows the bitset so that bit n exists; new bytes hold 0 (255 when complemented).
void ensure_bit(const cell_t* b, int64_t n) {
    // Bit 17 needs (17 >> 3) + 1 = 3 bytes. Callers pass a bit from 0 to max_bit, so the count is
    // at most 0x10000000.
    uint32_t need = static_cast<uint32_t>((n >> 3) + 1);
    series_buffer_t* s = series::buffer(b);
    uint32_t have = s->tail - s->head;
    if (need <= have) return;
    // A bit past the tail of a complemented bitset already answers as a member, so the bytes that
    // come to cover it must be ones; with zeros, growing would drop members.
    uint8_t fill = complemented_q(b) ? 0xFF : 0;
    if (static_cast<uint64_t>(s->head) + need > static_cast<uint64_t>(s->size)) {
        // At least doubling the used bytes keeps a run of rising bits from reallocating each time:
        // 100 bytes that need 101 get room for 200.
        uint64_t room = std::max<uint64_t>(need, 2ull * have);
        if (room > 0x7FFFFFF0ull) room = need;
        s = alloc::expand_series_copy(s, static_cast<uint32_t>(room + s->head));
        s = series::buffer(b);
    }
    std::memset(s->head_ptr() + have, fill, need - have);
    s->tail = s->head + need;
}

bool stored_bit(const cell_t* b, int64_t n) {
    return (rs_head(b)[n >> 3] & (0x80 >> (n & 7))) != 0;
}

// One bit, by operation (negative numbers are refused before this, except in a test).
void one_bit(const cell_t* b, int64_t n, int op, bool* all) {
    // A negative number counts as beyond too, so testing one answers like a bit past the tail and
    // does not index before the head.
    bool beyond = n < 0 || n >= static_cast<int64_t>(byte_length(b)) * 8;
    bool comp = complemented_q(b);
    switch (op) {
        case set:
            // Beyond the tail of a complemented bitset the bit is a member already, so setting it
            // stores nothing, while clearing it must grow the bytes first. In a plain bitset it is
            // the other way round.
            if (beyond && comp) return;
            ensure_bit(b, n);
            series::buffer(b)->head_ptr()[n >> 3] |= static_cast<uint8_t>(0x80 >> (n & 7));
            return;
        case clear_:
            if (beyond && !comp) return;
            ensure_bit(b, n);
            series::buffer(b)->head_ptr()[n >> 3] &= static_cast<uint8_t>(~(0x80 >> (n & 7)));
            return;
        case test:
            if (!(beyond ? comp : stored_bit(b, n))) *all = false;
            return;
        default:
            return;
    }
}

// The state of one walk, passed by reference through nested blocks so that highest, all and any
// gather over the whole spec.
struct walk_t {
    const cell_t* bitset;  // nullptr while measuring
    int op;
    int kind;
    int64_t highest = -1;
    bool all = true;   // every value tested is a member
    bool any = false;  // at least one value was tested
};

[[noreturn]] void bad_spec(const cell_t* v, int kind) {
    if (kind == by_other) fire(err::script_invalid_arg, v);
    cell_t dt = cell::datatype(type::bitset);
    fire(kind == by_make ? err::script_bad_make_arg : err::script_bad_to_arg, &dt, v);
}

// A number of a spec as a bit index; -1 for a negative one (refused outside a test).
int64_t bit_of(const cell_t* v, const walk_t& w) {
    double d;
    switch (cell::type_of(v)) {
        case type::char_: d = char_::get(v); break;
        case type::integer: d = integer::get(v); break;
        // The fraction goes before the sign is checked: 3.9 gives bit 3 and -0.5 gives bit 0,
        // while -1.0 is refused, or answers -1 in a test.
        default: d = std::trunc(cell::get_float(v)); break;
    }
    // NaN compares false with everything, so it needs its own check; without it the cast at the
    // end would have no defined result.
    if (std::isnan(d) || d < 0) {
        if (w.op != test) fire(err::script_out_of_range, v);
        return -1;
    }
    if (d > static_cast<double>(max_bit)) {
        // Beyond any bitset: a test answers as for any bit past the stored ones.
        if (w.op == test) return max_bit + 1;
        fire(err::internal_no_memory);
    }
    return static_cast<int64_t>(d);
}

void visit(walk_t& w, int64_t n) {
    w.any = true;
    if (n > w.highest) w.highest = n;
    if (w.op != measure) one_bit(w.bitset, n, w.op, &w.all);
}

void visit_range(walk_t& w, int64_t lo, int64_t hi) {
    // Growing once for the whole range keeps the walk from reallocating at every byte.
    if (w.op == set && hi >= 0 && !complemented_q(w.bitset)) ensure_bit(w.bitset, hi);
    // Clearing in a complemented bitset is the other case that must store bits past the tail. In
    // the remaining cases those bits already answer as wanted and nothing grows.
    if (w.op == clear_ && hi >= 0 && complemented_q(w.bitset)) ensure_bit(w.bitset, hi);
    for (int64_t n = lo; n <= hi; n++) {
        visit(w, n);
        if (w.op == test && !w.all) return;
    }
}

int32_t minus_symbol() {
    static int32_t id = -1;
    if (id < 0) id = static_cast<int32_t>(symbol::make("-"));
    return id;
}

bool number_q(uint32_t t) { return t == type::char_ || t == type::integer || t == type::float_; }

void process(walk_t& w, const cell_t* v);

void process_block(walk_t& w, const cell_t* blk) {
    series_buffer_t* s = series::buffer(blk);
    uint32_t n = (s->tail - s->head) / 16;
    for (uint32_t i = blk->w1; i < n; i++) {
        cell_t item = series::buffer(blk)->head_cell()[i];
        uint32_t t = cell::type_of(&item);
        // Both ends of a range are char! or both integer!. A float! is taken as a single value,
        // and a - after it then reaches bad_spec as a plain word.
        bool rangeable = t == type::char_ || t == type::integer;
        if (rangeable && i + 1 < n) {
            cell_t next = series::buffer(blk)->head_cell()[i + 1];
            if (cell::is(&next, type::word) && word::symbol_of(&next) == minus_symbol()) {
                if (i + 2 >= n) fire(err::script_past_end);
                cell_t upper = series::buffer(blk)->head_cell()[i + 2];
                if (cell::type_of(&upper) != t) fire(err::script_invalid_arg, &upper);
                int64_t lo = bit_of(&item, w), hi = bit_of(&upper, w);
                if (lo > hi) fire(err::script_past_end);
                visit_range(w, lo, hi);
                // With the loop's own step this passes the three cells of the range: in [1 - 5 9]
                // the walk goes on at 9.
                i += 2;
                if (w.op == test && !w.all) return;
                continue;
            }
        }
        // process gets a cell on the stack, not a pointer into the block's buffer, and may come
        // back here for a nested block. The pop comes before the early return so that the stack
        // stays balanced.
        cell_t* held = stack::push(&item);
        process(w, held);
        stack::pop(1);
        if (w.op == test && !w.all) return;
    }
}

void process(walk_t& w, const cell_t* v) {
    uint32_t t = cell::type_of(v);
    if (number_q(t)) {
        visit(w, bit_of(v, w));
        return;
    }
    if (t == type::string) {
        cell_t str = *v;
        int32_t n = string::total_length(&str);
        for (int32_t i = static_cast<int32_t>(str.w1); i < n; i++) {
            visit(w, string::char_at(&str, i));
            if (w.op == test && !w.all) return;
        }
        return;
    }
    if (t == type::block) {
        process_block(w, v);
        return;
    }
    if (t == type::binary) fire(err::internal_not_done);
    bad_spec(v, w.kind);
}

// Runs the operation over the whole spec. A test answers whether every value is a member.
bool run(const cell_t* bitset, const cell_t* spec, int op, int kind) {
    walk_t w{bitset, op, kind};
    cell_t s = *spec;
    collector::held_cell hold(s);
    process(w, &s);
    // An empty spec tests nothing and answers false, so find with an empty string gives none. For
    // the other operations the answer carries no meaning.
    return op == test ? w.any && w.all : true;
}

int64_t measure_bytes(const cell_t* spec, int kind) {
    walk_t w{nullptr, measure, kind};
    cell_t s = *spec;
    process(w, &s);
    return w.highest < 0 ? 1 : (w.highest >> 3) + 1;
}

// The result goes over cell 0 of the frame, where the first argument was, so an action must be
// done with that argument before it calls this.
cell_t* result_of(const cell_t& v) {
    *stack::arguments = v;
    return stack::arguments;
}

cell_t from_binary(const cell_t* bin, bool invert) {
    series_buffer_t* s = series::buffer(bin);
    // Bytes before the binary's head do not count, and a head past the tail gives an empty bitset
    // instead of a negative size.
    int64_t n = static_cast<int64_t>(s->tail - s->head) - bin->w1;
    if (n < 0) n = 0;
    cell_t src = *bin;
    collector::held_cell hold(src);
    cell_t r = new_bitset(static_cast<uint32_t>(n), 0, invert);
    // Both addresses are taken after new_bitset, since allocating may move buffers; src is held so
    // that the source outlives the allocation.
    const uint8_t* from = series::buffer(&src)->head_ptr() + src.w1;
    uint8_t* to = series::buffer(&r)->head_ptr();
    // A stored bit means membership in both kinds, so for [not #{80}] the byte kept is 7F: bit 0
    // is out, bits 1 to 7 are in, and the flag adds all beyond.
    for (int64_t i = 0; i < n; i++) to[i] = invert ? static_cast<uint8_t>(~from[i]) : from[i];
    return r;
}

cell_t copy_of(const cell_t* b) {
    node_t n = alloc::copy_series(series::buffer(b));
    return bitset_cell(n);
}

// A number gives a size, a bitset is copied and a binary gives raw bytes. Other specs are walked
// twice, first for the highest bit and then to store the bits, so that the bytes are allocated at
// their final size.
cell_t make_from_spec(const cell_t* spec, int kind) {
    uint32_t t = cell::type_of(spec);
    cell_t body = *spec;
    bool comp = false;
    if (t == type::block) {
        series_buffer_t* s = series::buffer(spec);
        uint32_t n = (s->tail - s->head) / 16;
        if (spec->w1 < n) {
            const cell_t* first = s->head_cell() + spec->w1;
            if (cell::is(first, type::word) && word::symbol_of(first) == words::not_) {
                comp = true;
                body.w1++;
                // form writes a complemented bitset this way, so its text leads back to the same
                // stored bytes.
                if (body.w1 < n && cell::is(s->head_cell() + body.w1, type::binary)) {
                    cell_t bin = s->head_cell()[body.w1];
                    return from_binary(&bin, true);
                }
            }
        }
    }
    if (t == type::bitset) return copy_of(spec);
    if (t == type::integer || t == type::float_) {
        if (kind == by_to) bad_spec(spec, kind);
        double d = t == type::integer ? integer::get(spec) : std::trunc(cell::get_float(spec));
        if (std::isnan(d) || d < 0) fire(err::script_out_of_range, spec);
        if (d > static_cast<double>(max_bit) + 1) fire(err::internal_no_memory);
        int64_t bits = static_cast<int64_t>(d);
        // Rounded up to whole bytes: 10 bits give 17 >> 3 = 2 bytes, and 0 gives a bitset with
        // none.
        return new_bitset(static_cast<uint32_t>((bits + 7) >> 3), 0, false);
    }
    if (t == type::binary) return from_binary(spec, false);
    collector::held_cell hold(body);
    int64_t n = measure_bytes(&body, kind);
    // For [not #"a"] the bitset starts full and the named bits are cleared: bit 97 needs 13 bytes
    // of FF, of which byte 12 loses mask 0x40.
    cell_t r = new_bitset(static_cast<uint32_t>(n), comp ? 0xFF : 0, comp);
    collector::held_cell hold_r(r);
    run(&r, &body, comp ? clear_ : set, kind);
    return r;
}

cell_t* make(cell_t* proto, cell_t* spec, int) {
    *proto = make_from_spec(spec, by_make);
    return proto;
}

cell_t* to(cell_t* proto, cell_t* spec, int) {
    *proto = make_from_spec(spec, by_to);
    return proto;
}

int form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part) {
    bool comp = complemented_q(value);
    string::append_text(buffer, comp ? "make bitset! [not #{" : "make bitset! #{");
    // These are the lengths of the two openings above. part counts down the characters still
    // wanted, and what is left goes back to the caller.
    part -= comp ? 20 : 15;
    cell_t b = *value;
    collector::held_cell hold(b);
    static const char digits[] = "0123456789ABCDEF";
    for (uint32_t i = 0; i < byte_length(&b); i++) {
        uint8_t byte = rs_head(&b)[i];
        // The text says not, so it lists the bits left out: a stored 7F prints as 80.
        if (comp) byte = static_cast<uint8_t>(255 - byte);
        char pair[3] = {digits[byte >> 4], digits[byte & 15], 0};
        string::append_text(buffer, pair);
        part -= 2;
        if (part_arg && part < 0) return part;
    }
    string::append_text(buffer, comp ? "}]" : "}");
    return part - (comp ? 2 : 1);
}

int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    return form(value, buffer, opts.part_arg, opts.part);
}

int compare(cell_t* a, cell_t* b, int mode) {
    if (!cell::is(b, type::bitset)) return cmp::incomparable;
    if (mode == cmp::same) return a->w2 == b->w2 ? 0 : 1;
    // Length decides before content, so sets with the same members but a different number of bytes
    // are not equal: #{80} sorts before #{8000}.
    uint32_t la = byte_length(a), lb = byte_length(b);
    if (la != lb) return la < lb ? -1 : 1;
    if (la == 0) return 0;
    bool ca = complemented_q(a), cb = complemented_q(b);
    if (ca != cb) return ca ? 1 : -1;
    const uint8_t *x = rs_head(a), *y = rs_head(b);
    // The walk runs from the last byte down, so the highest differing byte decides: #{0001} is
    // greater than #{FF00}.
    for (uint32_t i = la; i-- > 0;)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}

cell_t* complement(cell_t* value) {
    cell_t r = copy_of(value);
    uint8_t* p = series::buffer(&r)->head_ptr();
    for (uint32_t i = 0; i < byte_length(&r); i++) p[i] = static_cast<uint8_t>(~p[i]);
    // Both halves must turn: the bytes answer for the stored bits, the flag for all beyond them.
    // Turning one alone would leave the set half inverted.
    set_complemented(&r, !complemented_q(&r));
    return result_of(r);
}

cell_t* negate(cell_t* value) {
    cell_t* r = complement(value);
    *value = *r;
    return value;
}

void or_op() { do_bitwise(or_); }
void and_op() { do_bitwise(and_); }
void xor_op() { do_bitwise(xor_); }

cell_t* append(cell_t* b, cell_t* value, const insert_opts_t&) {
    cell_t bs = *b;
    collector::held_cell hold(bs);
    // The bits go into the buffer that b refers to as well, so b shows them without being written
    // back.
    run(&bs, value, set, by_other);
    return b;
}

cell_t* pick(cell_t* b, int, cell_t* index) {
    return result_of(cell::logic(run(b, index, test, by_other)));
}

bool false_value_q(const cell_t* v) {
    switch (cell::type_of(v)) {
        case type::none: return true;
        case type::logic: return !logic::get(v);
        case type::integer: return integer::get(v) == 0;
        case type::float_: return cell::get_float(v) == 0.0;
        default: return false;
    }
}

cell_t* poke(cell_t* b, int, cell_t* value, cell_t* index) {
    cell_t bs = *b, v = *value;
    collector::held_cell hold(bs), hold_v(v);
    run(&bs, index, false_value_q(&v) ? clear_ : set, by_other);
    return result_of(v);
}

cell_t* eval_path(cell_t* parent, cell_t* element, const path_step_t& step) {
    uint32_t t = cell::type_of(element);
    if (t != type::integer && t != type::char_) {
        cell_t dt = cell::datatype(t);
        fire(err::script_invalid_type, &dt);
    }
    if (!step.value) {
        cell_t r = cell::logic(run(parent, element, test, by_other));
        return stack::push(&r);
    }
    cell_t bs = *parent, v = *step.value;
    collector::held_cell hold(bs), hold_v(v);
    run(&bs, element, false_value_q(&v) ? clear_ : set, by_other);
    return step.value;
}

cell_t* find(cell_t* b, cell_t* value, const find_opts_t&) {
    return result_of(run(b, value, test, by_other) ? cell::logic(true) : cell::none());
}

cell_t* remove(cell_t* b, cell_t*, cell_t* key) {
    if (!key) fire(err::script_missing_arg);
    cell_t bs = *b;
    collector::held_cell hold(bs);
    run(&bs, key, clear_, by_other);
    return b;
}

// A complemented bitset is emptied as well: its flag goes and its bytes become 0.
cell_t* clear(cell_t* b) {
    // The number of bytes stays, so the length does not change and setting a bit below it later
    // needs no growth.
    std::memset(series::buffer(b)->head_ptr(), 0, byte_length(b));
    set_complemented(b, false);
    return b;
}

cell_t* copy(cell_t* value, cell_t* result, cell_t*, bool, cell_t*) {
    *result = copy_of(value);
    return result;
}

// A bitset of 0x10000000 bytes has 2^31 bits, one more than an int holds, so the answer is capped
// at 2^31 - 1.
int length_q(cell_t* b) { return static_cast<int>(static_cast<int64_t>(byte_length(b)) * 8 > 0x7FFFFFFF ? 0x7FFFFFFF : byte_length(b) * 8); }

cell_t* reflect(cell_t*, int field) {
    if (field != words::owned) fire(err::internal_not_done);
    return result_of(cell::none());
}

cell_t* modify(cell_t*, cell_t*, cell_t* value, bool) { return value; }

}  // namespace

const uint8_t* rs_head(const cell_t* b) { return series::buffer(b)->head_ptr(); }
uint32_t byte_length(const cell_t* b) { return series::buffer(b)->tail - series::buffer(b)->head; }
bool complemented_q(const cell_t* b) { return (series::buffer(b)->flags & alloc::flag_complemented) != 0; }

void do_bitwise(int code) {
    cell_t* a = stack::arguments;
    cell_t* b = stack::arguments + 1;
    // A set of bits has no duplicates, so cell 0 already holds the answer and the second cell is
    // not looked at.
    if (code == unique_) return;
    if (!cell::is(b, type::bitset)) {
        cell_t dt = cell::datatype(cell::type_of(b));
        fire(err::script_invalid_type, &dt);
    }
    uint32_t la = byte_length(a), lb = byte_length(b);
    uint32_t shorter = std::min(la, lb), longer = std::max(la, lb);
    // and_ cuts the result to the shorter operand, while intersect_ keeps the longer length and
    // leaves the bytes past the shorter at the 0 they were made with.
    uint32_t n = code == and_ ? shorter : longer;
    bool comp = complemented_q(a) != complemented_q(b);
    cell_t r = new_bitset(n, 0, comp);
    const uint8_t *x = rs_head(a), *y = rs_head(b);
    uint8_t* out = series::buffer(&r)->head_ptr();
    for (uint32_t i = 0; i < shorter; i++) {
        switch (code) {
            case or_: case union_: out[i] = x[i] | y[i]; break;
            case and_: case intersect_: out[i] = x[i] & y[i]; break;
            case exclude_: out[i] = static_cast<uint8_t>(x[i] & ~y[i]); break;
            default: out[i] = x[i] ^ y[i]; break;
        }
    }
    const uint8_t* rest = la > lb ? x : y;
    // Past the shorter operand or, union, xor and difference keep the bytes of the longer. exclude
    // does so only when the first is longer, as extra bytes of the second have nothing to remove.
    bool copy_rest = code == or_ || code == union_ || code == xor_ || code == difference_ ||
                     (code == exclude_ && la > lb);
    if (copy_rest && code != and_)
        for (uint32_t i = shorter; i < n; i++) out[i] = rest[i];
    *a = r;
}

namespace {
// The operands are read from the frame, so the flag and the cell passed in are not used.
void set_operation(bool, const cell_t*, int code) { do_bitwise(code); }
}  // namespace

namespace {
void mark_payload(const cell_t* c) { collector::mark_node(c->w2); }
}  // namespace

void init() {
    set_ops::register_(type::bitset, set_operation);
    action_row_t row = empty_row();
    row.make = make;
    row.reflect = reflect;
    row.to = to;
    row.form = form;
    row.mold = mold;
    row.eval_path = eval_path;
    row.compare = compare;
    row.negate = negate;
    row.and_ = and_op;
    row.complement = complement;
    row.or_ = or_op;
    row.xor_ = xor_op;
    row.append = append;
    row.clear = clear;
    row.copy = copy;
    row.find = find;
    // A set has no positions, so insert and append are the same function.
    row.insert = append;
    row.length_q = length_q;
    row.pick = pick;
    row.poke = poke;
    row.remove = remove;
    row.modify = modify;
    row.mark = mark_payload;
    datatype::register_(type::bitset, 0, "bitset!", row, false);
}

}  // namespace bitset
