// map!: construction, lookup and setting through the table, removal by tombstone, comparison,
// copy and the text forms.
#include "datatypes/map.h"

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/datatype.h"
#include "datatypes/float.h"
#include "datatypes/none.h"
#include "datatypes/series-internal.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/word.h"
#include "datatypes/words.h"
#include "datatypes/integer.h"
#include "runtime/collector.h"
#include "runtime/cycle.h"
#include "runtime/raise.h"
#include "runtime/hashtab.h"
#include "runtime/stack.h"

namespace map {

using alloc::node_t;

namespace {

cell_t* cells_of(const cell_t* m) { return alloc::buffer_of(m->w2)->cells(); }
uint32_t cell_count(const cell_t* m) { return alloc::buffer_of(m->w2)->tail / 16; }
cell_t blocks_of(const cell_t* m) { return cell::block(m->w2); }
bool live_q(const cell_t* value_cell) { return value_cell->header != 0; }
int lookup_mode(bool case_, bool same) { return same ? cmp::same : case_ ? cmp::strict_equal : cmp::equal; }

// The key cell of the entry (live or removed), or nullptr.
cell_t* lookup(const cell_t* m, const cell_t* key, int mode) {
    return hashtab::get_map(m->w3, key, mode);
}

// Normalises every key of a freshly indexed block (the table keeps the set-word! form itself).
void normalize_all(cell_t* m) {
    for (uint32_t i = 0; i < cell_count(m); i += 2) {
        cell_t key = cells_of(m)[i];
        cell_t* held = stack::push(&key);
        normalize_key(held, nullptr);
        cells_of(m)[i] = *held;
        stack::pop(1);
    }
}

// Appends a new entry (key normalised on the stack already) and indexes it under its hash.
// Every caller (put_new, extend, eval_path) holds the map and the value across the allocations.
void add_entry(cell_t* m, const cell_t* key, const cell_t* value, uint32_t hash) {
    cell_t blk = blocks_of(m);
    block::append_cell(&blk, key);
    block::append_cell(&blk, value);
    hashtab::put(m->w3, cells_of(m) + cell_count(m) - 2, &hash);
}

// Sets the value of a key found (reviving a removed entry); false when the key is not there,
// with *hash its hash (the normalised key's too). Nothing allocates.
inline bool set_found(cell_t* m, cell_t* key, const cell_t* value, bool case_, uint32_t* hash) {
    cell_t* found = hashtab::get_map(m->w3, key, case_ ? cmp::strict_equal : cmp::equal, hash);
    if (!found) return false;
    if (!live_q(found + 1)) hashtab::record(m->w3)->count++;
    found[1] = *value;
    cell::clear_new_line(found + 1);
    return true;
}

// Adds the key, not there, with the value; hash: the key's.
void add_new(cell_t* m, cell_t* key, const cell_t* value, const cell_t* path, uint32_t hash) {
    cell_t* k = stack::push(key);
    normalize_key(k, path);
    cell_t v = *value;
    cell::clear_new_line(&v);
    add_entry(m, k, &v, hash);
    stack::pop(1);
}

// Sets the key to the value: found (reviving a removed entry) or added.
void set_entry(cell_t* m, cell_t* key, cell_t* value, const cell_t* path, bool case_) {
    uint32_t hash;
    if (!set_found(m, key, value, case_, &hash)) add_new(m, key, value, path, hash);
}

}  // namespace

cell_t* make_at(cell_t* c, cell_t* blk, int32_t room) {
    cell_t b;
    if (blk) {
        b = *blk;
    } else {
        b = *block::push_only(room < 2 ? 2 : room);
        stack::pop(1);
    }
    collector::held_cell hold(b);
    // The target may be a stack slot not filled yet, which the collector marks while the table
    // is made: it reads as no value until the map is in it.
    cell::set_type(c, type::unset);
    uint32_t n = static_cast<uint32_t>(block::length(&b));
    uint32_t entries = (n > static_cast<uint32_t>(room) ? n : static_cast<uint32_t>(room)) / 2;
    node_t t = hashtab::make(entries < 4 ? 4 : entries, &b, hashtab::kind_map, 0);
    *c = cell::map(b.w2, t);
    collector::held_cell hold_map(*c);
    cell_t m = *c;
    normalize_all(&m);
    return c;
}

uint32_t count(const cell_t* m) { return hashtab::record(m->w3)->count; }

bool valid_key_type(uint32_t t) {
    switch (t) {
        case type::string: case type::file: case type::url: case type::char_: case type::integer:
        case type::float_: case type::word: case type::set_word: case type::lit_word:
        case type::get_word: case type::refinement: case type::issue: case type::pair:
        case type::percent: case type::tuple: case type::binary: case type::time: case type::tag:
        case type::email: case type::date: case type::money: case type::ref: case type::point2D:
        case type::point3D:
            return true;
        default:
            return false;
    }
}

void normalize_key(cell_t* key, const cell_t* container) {
    uint32_t t = cell::type_of(key);
    if (!valid_key_type(t)) {
        cell_t none = cell::none(), kind = cell::datatype(t);
        fire(err::script_invalid_path, container ? container : &none, &kind);
    }
    if (::word::plain_word_q(t)) {
        key->header = type::set_word;
    } else if (series::series_type_q(t)) {
        cell_t from = *key;
        from.header = t;
        cell_t* c = actions::push_copy(&from, false, nullptr);
        c->w1 = 0;
        *key = *c;
        stack::pop(1);
    } else {
        cell::clear_new_line(key);
    }
}

cell_t* extend(cell_t* m, cell_t* blk, bool case_) {
    if (block::length(blk) % 2 != 0) fire(err::script_invalid_arg, blk);
    collector::held_cell hold_m(*m), hold_b(*blk);
    cell_t map = *m, b = *blk;
    for (int32_t i = 0, n = block::length(&b); i + 1 < n; i += 2) {
        cell_t key = *block::ts_abs_at(&b, b.w1 + static_cast<uint32_t>(i));
        cell_t value = *block::ts_abs_at(&b, b.w1 + static_cast<uint32_t>(i) + 1);
        cell_t* k = stack::push(&key);
        cell_t* v = stack::push(&value);
        set_entry(&map, k, v, nullptr, case_);
        stack::pop(2);
    }
    return m;
}

bool set_words(cell_t* wb, cell_t* m, int32_t n) {
    bool any = false;
    cell_t words = *wb;
    collector::held_cell hold_w(words), hold_m(*m);
    // The words block is read as it is now, as the block loop reads it: the body (or a change
    // handler a word sets off) may have shortened it since the last pass, and a word missing
    // now is an error, not the cell that stood past the tail before.
    auto word_at = [&](int32_t i) {
        return i < block::length(&words) ? *block::ts_abs_at(&words, words.w1 + static_cast<uint32_t>(i))
                                         : cell::none();
    };
    for (int32_t i = 0; i < n; i++) {
        cell_t w = word_at(i);
        if (!::word::plain_word_q(cell::type_of(&w))) fire(err::script_invalid_arg, &w);
    }
    for (int32_t i = 0; i < n; i++) {
        // A removed entry met at a key position is stepped over.
        while (m->w1 % 2 == 0 && m->w1 + 1 < cell_count(m) && !live_q(cells_of(m) + m->w1 + 1)) m->w1 += 2;
        cell_t value = cell::none();
        if (m->w1 < cell_count(m)) {
            value = cells_of(m)[m->w1];
            if (m->w1 % 2 == 0 && cell::is(&value, type::set_word)) value.header = type::word;
            m->w1++;
            any = true;
        }
        cell_t word = word_at(i);
        if (!::word::plain_word_q(cell::type_of(&word))) fire(err::script_invalid_arg, &word);
        cell_t* held = stack::push(&word);
        context::set(held, &value);
        stack::pop(1);
    }
    return any;
}

namespace {

cell_t* result_of(const cell_t& v) {
    *stack::arguments = v;
    return stack::arguments;
}

cell_t* copy(cell_t* value, cell_t* result, cell_t* part, bool deep, cell_t* types);

cell_t* make(cell_t* proto, cell_t* spec, int /*type*/) {
    uint32_t t = cell::type_of(spec);
    if (t == type::block || t == type::paren || t == type::hash) {
        int32_t n = block::length(spec);
        if (n % 2 != 0) fire(err::script_invalid_arg, spec);
        cell_t* b = block::clone(spec, false, false);
        b->header = type::block;
        for (int32_t i = 0; i < n; i++) cell::clear_new_line(block::ts_abs_at(b, static_cast<uint32_t>(i)));
        cell_t blk = *b;
        make_at(proto, &blk, n);
        stack::pop(1);
        return proto;
    }
    if (t == type::integer || t == type::float_) {
        double d = t == type::integer ? integer::get(spec) : cell::get_float(spec);
        if (d > 1e8) fire(err::internal_no_memory);
        int32_t count = float_::to_int32(d);  // NaN gives the negative sentinel
        if (d < 0 || count < 0) fire(err::script_out_of_range, spec);
        make_at(proto, nullptr, count * 2);
        return proto;
    }
    if (t == type::map) return copy(spec, proto, nullptr, false, nullptr);
    cell_t kind = cell::datatype(type::map);
    fire(err::script_bad_to_arg, &kind, spec);
}

cell_t* to(cell_t* proto, cell_t* spec, int type) {
    uint32_t t = cell::type_of(spec);
    if (t == type::integer || t == type::float_) {
        cell_t kind = cell::datatype(type::map);
        fire(err::script_bad_to_arg, &kind, spec);
    }
    return make(proto, spec, type);
}

cell_t* copy(cell_t* value, cell_t* result, cell_t* /*part*/, bool deep, cell_t* types) {
    bool typed = types && !cell::is(types, type::none);
    cell_t src = *value;
    collector::held_cell hold(src);
    if (deep && typed && cycle::find(src.w2)) {
        cycle::reset();
        fire(err::internal_no_cycle);
    }
    cycle::guard walk(src.w2);
    cell_t blk = blocks_of(&src);
    cell_t* c = block::clone(&blk, deep && !typed, false);
    node_t t = hashtab::copy(src.w3, c->w2);
    cell_t m = cell::map(c->w2, t);
    *c = m;
    if (typed) block::copy_typed_values(c, 1, cell_count(&m), 2, deep, types);
    m = *c;
    stack::pop(1);
    *result = m;
    return result;
}

cell_t* find_entry(cell_t* m, cell_t* key, const find_opts_t& opts) {
    cell_t* k = lookup(m, key, lookup_mode(opts.case_, opts.same));
    return k && live_q(k + 1) ? k : nullptr;
}

cell_t* find(cell_t* m, cell_t* key, const find_opts_t& opts) {
    cell_t* k = find_entry(m, key, opts);
    if (!k) return result_of(cell::none());
    cell_t r = *k;
    if (cell::is(&r, type::set_word)) r.header = type::word;
    return result_of(r);
}

cell_t* select(cell_t* m, cell_t* key, const find_opts_t& opts) {
    const cell_t* k = find_entry(m, key, opts);
    return k ? result_of(k[1]) : result_of(cell::none());  // (the value copied as it is, not built up)
}

// A key not there yet: the new entry's allocations need the map and the value held (out of
// line, so that a put of a key already there saves no registers for them). Returns the result.
[[gnu::noinline]] cell_t* put_new(const cell_t* m, cell_t* key, const cell_t* value, uint32_t hash) {
    cell_t map = *m, v = *value;
    collector::held_cell hold_m(map), hold_v(v);
    add_new(&map, key, &v, nullptr, hash);
    return result_of(v);
}

// The hash of the key put's lookup did not find, kept outside put's frame so that put ends in a
// jump to put_new (a local whose address is taken keeps the frame).
uint32_t missed_hash;

cell_t* put(cell_t* m, cell_t* key, cell_t* value, bool case_) {
    // A key already there takes the value without the holders a new entry's allocations need.
    if (set_found(m, key, value, case_, &missed_hash)) return result_of(*value);
    return put_new(m, key, value, missed_hash);
}

cell_t* eval_path(cell_t* m, cell_t* key, const path_step_t& step) {
    // A path step pushes its result: cell 0 of the current frame belongs to whoever runs the path.
    if (!step.value) {
        // The value's own cell, as block paths answer: the frame's first cell may hold the
        // value a set-path further on is to store.
        cell_t* k = lookup(m, key, step.case_ ? cmp::strict_equal : cmp::equal);
        cell_t v = k && live_q(k + 1) ? k[1] : cell::none();
        return stack::push(&v);
    }
    cell_t map = *m, v = *step.value;
    collector::held_cell hold_m(map), hold_v(v);
    set_entry(&map, key, &v, step.path, step.case_);
    return stack::push(&v);
}

cell_t* remove(cell_t* m, cell_t* /*part*/, cell_t* key) {
    if (!key) fire(err::script_missing_arg);
    cell_t* k = lookup(m, key, cmp::strict_equal);
    if (k && live_q(k + 1)) hashtab::delete_(m->w3, k);
    return m;
}

cell_t* clear(cell_t* m) {
    hashtab::clear(m->w3);
    return m;
}

int length_q(cell_t* m) { return static_cast<int>(count(m)); }

cell_t* reflect(cell_t* m, int field) {
    bool words = field == words::words_, values = field == words::values, body = field == words::body;
    if (!words && !values && !body) fire(err::internal_not_done);
    cell_t src = *m;
    collector::held_cell hold(src);
    cell_t* b = block::push_only(static_cast<int32_t>(body ? 2 * count(&src) : count(&src)));
    for (uint32_t i = 0; i + 1 < cell_count(&src); i += 2) {
        if (!live_q(cells_of(&src) + i + 1)) continue;
        cell_t key = cells_of(&src)[i], value = cells_of(&src)[i + 1];
        if (words || body) {
            if (words && cell::is(&key, type::set_word)) key.header = type::word;
            if (body) key.header |= cell::new_line_flag;
            block::append_cell(b, &key);
        }
        if (values || body) block::append_cell(b, &value);
    }
    cell_t r = *b;
    stack::pop(1);
    return result_of(r);
}

int serialize(cell_t* m, cell_t* buffer, mold_opts_t opts, bool mold) {
    if (cycle::detect(m, buffer, &opts.part, mold)) return opts.part;
    bool only = opts.only;
    bool limited = opts.part_arg && !cell::is(opts.part_arg, type::none);
    if (mold && !only) {
        string::append_text(buffer, "#[");
        opts.part -= 2;
    }
    cell_t src = *m;
    collector::held_cell hold(src);
    cycle::guard walk(src.w2);
    mold_opts_t inner = opts;
    inner.only = false;
    bool lines = !opts.flat && mold && !only;
    bool any = false;
    for (uint32_t i = 0; i + 1 < cell_count(&src); i += 2) {
        if (limited && opts.part < 1) break;
        if (!live_q(cells_of(&src) + i + 1)) continue;
        if (lines) {
            string::append_char(buffer, '\n');
            opts.part = util::mold_indent(buffer, opts.indent + 1, opts.part - 1);
        } else if (any) {
            string::append_char(buffer, opts.flat ? ' ' : '\n');
            opts.part--;
        }
        any = true;
        cell_t* k = stack::push(cells_of(&src) + i);
        cell::clear_new_line(k);
        inner.part = opts.part;
        inner.indent = opts.indent + 1;
        opts.part = actions::mold_value(k, buffer, inner);
        string::append_char(buffer, ' ');
        opts.part--;
        *k = cells_of(&src)[i + 1];
        cell::clear_new_line(k);
        inner.part = opts.part;
        opts.part = actions::mold_value(k, buffer, inner);
        stack::pop(1);
    }
    if (lines && any) {
        string::append_char(buffer, '\n');
        opts.part = util::mold_indent(buffer, opts.indent, opts.part - 1);
    }
    if (mold && !only) {
        string::append_char(buffer, ']');
        opts.part--;
    }
    return opts.part;
}

int mold(cell_t* m, cell_t* buffer, mold_opts_t opts) { return serialize(m, buffer, opts, true); }

int form(cell_t* m, cell_t* buffer, cell_t* part_arg, int part) {
    mold_opts_t opts;
    opts.part_arg = part_arg;
    opts.part = part;
    return serialize(m, buffer, opts, false);
}

int compare_each(cell_t* a, cell_t* b, int mode) {
    if (a->w2 == b->w2 && a->w1 == b->w1) return 0;
    if (mode == cmp::same) return -1;
    if (cycle::find(a->w2)) return cycle::find(b->w2) ? 0 : -1;
    uint32_t na = count(a), nb = count(b);
    if (na != nb) {
        if (mode == cmp::equal || mode == cmp::not_equal || mode == cmp::strict_equal || mode == cmp::find) return 1;
        return na < nb ? -1 : 1;
    }
    if (na == 0) return 0;
    cell_t x = *a, y = *b;
    cycle::guard g1(x.w2), g2(y.w2);
    int result = 0;
    for (uint32_t i = 0; i + 1 < cell_count(&x) && result == 0; i += 2) {
        if (!live_q(cells_of(&x) + i + 1)) continue;
        cell_t key = cells_of(&x)[i];
        if (mode == cmp::strict_equal) {
            cell_t* k = lookup(&y, &key, cmp::strict_equal);
            if (!k || !live_q(k + 1)) return 1;
            uint32_t ki = static_cast<uint32_t>(k - cells_of(&y));
            result = actions::compare_value(cells_of(&x) + i + 1, cells_of(&y) + ki + 1, cmp::strict_equal) == 0 ? 0 : 1;
            continue;
        }
        int32_t bucket = -1, start = 0, step = 0;
        result = 1;
        while (cell_t* k = hashtab::find_next(y.w3, &key, &bucket, &start, &step)) {
            uint32_t ki = static_cast<uint32_t>(k - cells_of(&y));
            if (!live_q(k + 1)) continue;
            if (actions::compare_value(cells_of(&x) + i + 1, cells_of(&y) + ki + 1, cmp::equal) == 0) {
                result = 0;
                break;
            }
        }
    }
    return result;
}

int compare(cell_t* a, cell_t* b, int mode) {
    if (!cell::is(b, type::map)) return cmp::incomparable;
    if (mode == cmp::sort || mode == cmp::case_sort) return a->w2 < b->w2 ? -1 : a->w2 > b->w2 ? 1 : 0;
    if (mode == cmp::equal || mode == cmp::not_equal || mode == cmp::strict_equal || mode == cmp::same ||
        mode == cmp::find)
        return compare_each(a, b, mode);
    return cmp::incomparable;
}

}  // namespace

namespace {
// The keys block and the hash table.
void mark_payload(const cell_t* c) {
    collector::mark_node(c->w2);
    collector::mark_table(c->w3);
}
// By identity: the keys block.
uint32_t hash_payload(const cell_t* c, bool) { return hashtab::hash_int(c->w2); }
const char* elision_text(const cell_t*) { return "#[...]"; }
}  // namespace

void init() {
    action_row_t row = empty_row();
    row.make = make;
    row.reflect = reflect;
    row.to = to;
    row.form = form;
    row.mold = mold;
    row.eval_path = eval_path;
    row.compare = compare;
    row.clear = clear;
    row.copy = copy;
    row.find = find;
    row.length_q = length_q;
    row.put = put;
    row.remove = remove;
    row.select = select;
    row.mark = mark_payload;
    row.hash = hash_payload;
    row.reference = reference_t::yes;
    row.cycle = elision_text;
    datatype::register_(type::map, 0, "map!", row, false);
}

}  // namespace map
