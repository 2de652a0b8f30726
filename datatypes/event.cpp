// event!: making an event from a spec block, reading its fields by path or by `pick`, setting
// its type, comparison and the text forms.
#include "datatypes/event.h"

#include <iterator>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "runtime/actions.h"
#include "runtime/collector.h"
#include "runtime/raise.h"
#include "runtime/hashtab.h"
#include "runtime/memory.h"
#include "runtime/stack.h"

namespace event {

namespace {

const engine_t* engine = nullptr;

// Event type words by id (index 0 unused).
const char* const type_names[type_count + 1] = {
    nullptr,    "down",      "up",       "mid-down", "mid-up",    "alt-down",   "alt-up",
    "aux-down", "aux-up",    "click",    "dbl-click", "wheel",    "over",       "key",
    "key-down", "key-up",    "ime",      "focus",    "unfocus",   "enter",      "zoom",
    "pan",      "rotate",    "two-tap",  "press-tap", "select",   "change",     "menu",
    "close",    "move",      "resize",   "moving",   "resizing",  "time",       "drawing",
    "scroll",   "minimize",  "maximize", "restore",  "fullscreen",
};

const char* const field_names[field_count + 1] = {
    nullptr,  "type",     "face",      "window",    "offset",    "key",    "picked",     "flags",
    "away?",  "down?",    "mid-down?", "alt-down?", "aux-down?", "ctrl?",  "shift?", "orientation",
};
enum field : int {
    f_type = 1, f_face, f_window, f_offset, f_key, f_picked, f_flags, f_away, f_down, f_mid_down,
    f_alt_down, f_aux_down, f_ctrl, f_shift, f_orientation
};
// The bit each logic field reads (indexes 8-14).
constexpr uint32_t field_bits[] = {away, down, mid_down, alt_down, aux_down, control, shift};

// Flag words: `make` knows all nine; a `flags` read lists all but `command`, in this order.
struct flag_word_t {
    const char* name;
    uint32_t bit;
};
constexpr flag_word_t flag_words[] = {
    {"away", away},         {"down", down},       {"mid-down", mid_down},
    {"alt-down", alt_down}, {"aux-down", aux_down}, {"control", control},
    {"shift", shift},       {"alt", alt},         {"command", command},
};
constexpr int listed_flag_count = 8;

// Canonical symbol ids of the three tables, made at first use (the symbol table comes up after
// the datatypes are registered).
struct symbols_t {
    uint32_t types[type_count + 1];
    uint32_t fields[field_count + 1];
    uint32_t flags[std::size(flag_words)];
};
symbols_t* symbols = nullptr;

may_allocate const symbols_t& syms() {
    if (symbols) [[likely]] return *symbols;
    static symbols_t s;
    for (uint32_t i = 1; i <= type_count; i++) s.types[i] = symbol::resolve(symbol::make(type_names[i]));
    for (int i = 1; i <= field_count; i++) s.fields[i] = symbol::resolve(symbol::make(field_names[i]));
    for (size_t i = 0; i < std::size(flag_words); i++)
        s.flags[i] = symbol::resolve(symbol::make(flag_words[i].name));
    symbols = &s;
    return s;
}


// The 4-cell block of a script-made event: face, window, offset, picked.
enum slot_index : uint32_t { s_face = 0, s_window, s_offset, s_picked, s_count };
const cell_t* slot_of(const cell_t* e, uint32_t i) { return alloc::buffer_of(e->w2)->cells() + i; }

// ---- make

struct spec_values_t {
    cell_t slots[s_count];
    bool any = false;  // at least one of them was given
};

// The value after a set-word: a bound word! or get-word! stands for its value.
cell_t entry_value(const cell_t* v) {
    cell_t value = *v;
    uint32_t t = cell::type_of(&value);
    if ((t == type::word || t == type::get_word) && word::context_of(&value) != 0)
        return *context::get(&value);
    return value;
}

may_allocate void take_entry(cell_t* e, spec_values_t& got, int field, const cell_t* value) {
    uint32_t t = cell::type_of(value);
    switch (field) {
        case f_type:
            if (t == type::word || t == type::lit_word) e->w1 = type_id_of_word(value);
            break;
        case f_key:
            // The whole code point: a key beyond the 16-bit range keeps its upper bits.
            if (t == type::char_) e->w3 = (e->w3 & ~key_mask) | (value->w2 & key_mask);
            break;
        case f_flags:
            if (t != type::block) break;
            for (int32_t i = 0, n = block::length(value); i < n; i++) {
                const cell_t* w = block::ts_abs_at(value, value->w1 + static_cast<uint32_t>(i));
                if (cell::is(w, type::word)) e->w3 |= flag_bit(w);
            }
            break;
        case f_face: case f_window:
            if (t != type::object) break;
            got.slots[field == f_face ? s_face : s_window] = *value;
            got.any = true;
            break;
        case f_offset:
            if (t != type::pair && t != type::point2D) break;
            got.slots[s_offset] = *value;
            got.any = true;
            break;
        case f_picked:
            if (t != type::integer) break;
            got.slots[s_picked] = *value;
            got.any = true;
            break;
        default:
            break;
    }
}

may_allocate cell_t* make(cell_t* proto, cell_t* spec, int) {
    cell_t e = cell::empty(type::event | cell::event_made_flag);
    if (cell::is(spec, type::block)) {
        spec_values_t got;
        got.slots[s_face] = got.slots[s_window] = cell::none();
        got.slots[s_offset] = cell::pair(0, 0);
        got.slots[s_picked] = cell::integer(0);
        // The spec's buffer can move while the walk allocates: each entry is read by index.
        const cell_t blk = *spec;
        syms();  // made before the walk reads cells
        uint32_t end = alloc::buffer_of(blk.w2)->tail / 16;
        for (uint32_t i = blk.w1; i + 1 < end; i++) {
            const cell_t* sw = block::ts_abs_at(&blk, i);
            if (!cell::is(sw, type::set_word)) continue;
            int field = field_index(sw, nullptr);
            cell_t value = entry_value(block::ts_abs_at(&blk, i + 1));
            i++;  // the walk goes on after the value
            if (field > 0) take_entry(&e, got, field, &value);
        }
        if (got.any) {
            // The values wait on the value stack while the block is allocated.
            cell_t* held = stack::top;
            for (const cell_t& v : got.slots) stack::push(&v);
            alloc::node_t n = alloc::alloc_cells(s_count);
            alloc::series_buffer_t* b = alloc::buffer_of(n);
            for (uint32_t k = 0; k < s_count; k++) b->cells()[k] = held[k];
            b->tail = s_count * 16;
            stack::top = held;
            e.w2 = n;
        }
    }
    *proto = e;
    return proto;
}

// ---- reading

may_allocate cell_t* push_type_word(uint32_t id) {
    if (id == 0 || id > type_count) {  // a script-made event given no type
        cell_t n = cell::none();
        return stack::push(&n);
    }
    // A type word's place in the global context never changes: found once, not at every read.
    static uint32_t global_index[type_count + 1] = {};  // index + 1; 0: not looked up yet
    uint32_t symbol = syms().types[id];
    if (global_index[id] == 0) {
        cell_t key = cell::word(symbol, context::global, 0);
        global_index[id] = static_cast<uint32_t>(context::add(context::cell_of(context::global), &key)) + 1;
    }
    cell_t w = cell::word(symbol, context::global, global_index[id] - 1);
    return stack::push(&w);
}

may_allocate cell_t* push_flags(uint32_t bits) {
    cell_t* blk = block::push_only(listed_flag_count);
    for (int i = 0; i < listed_flag_count; i++) {
        if (!(bits & flag_words[i].bit)) continue;
        cell_t w = cell::none();
        word::make_at(static_cast<int32_t>(syms().flags[i]), &w);
        block::append_cell(blk, &w);
    }
    return blk;
}

// ---- actions

int form(cell_t*, cell_t* buffer, cell_t*, int part) {
    string::append_text(buffer, "event");
    return part - 5;
}

int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) { return form(value, buffer, nullptr, opts.part); }

cell_t* eval_path(cell_t* parent, cell_t* element, const path_step_t& step) {
    int i = cell::is(element, type::word) ? field_index(element, step.path) : -1;
    if (!step.value) {
        if (i < 0) fire(err::script_invalid_path, step.path, element);
        return get_field(parent, i);
    }
    if (i != f_type) fire(err::script_bad_path_set, step.path, element);
    if (!cell::is(step.value, type::word)) fire(err::script_bad_path_set, step.path, step.value);
    parent->w1 = type_id_of_word(step.value);
    return step.value;
}

int compare(cell_t*, cell_t* other, int mode) {
    if (!cell::is(other, type::event)) return cmp::incomparable;
    switch (mode) {
        case cmp::equal: case cmp::not_equal: case cmp::strict_equal: case cmp::same:
        case cmp::find: case cmp::sort: case cmp::case_sort: case cmp::parse: case cmp::parse_case:
            return 0;  // any two events are equal
        default:
            return cmp::incomparable;
    }
}

cell_t* pick(cell_t* e, int index, cell_t* index_cell) {
    uint32_t t = cell::type_of(index_cell);
    if (t >= type::word && t <= type::get_word) index = field_index(index_cell, e);
    if (index < 1 || index > field_count) fire(err::script_out_of_range, index_cell);
    return get_field(e, index);
}

}  // namespace

void set_engine(const engine_t* e) { engine = e; }

int field_index(const cell_t* w, const cell_t* reference) {
    uint32_t s = word::canonical_of(w);
    const symbols_t& names = syms();
    for (int i = 1; i <= field_count; i++)
        if (names.fields[i] == s) return i;
    if (reference && cell::is(reference, type::event)) {
        cell_t word = *w, ref = *reference;
        fire(err::script_cannot_use, &word, &ref);
    }
    return -1;
}

uint32_t flag_bit(const cell_t* w) {
    uint32_t s = word::canonical_of(w);
    const symbols_t& names = syms();
    for (size_t i = 0; i < std::size(flag_words); i++)
        if (names.flags[i] == s) return flag_words[i].bit;
    return 0;
}

uint32_t type_id_of_word(const cell_t* w) {
    uint32_t s = word::canonical_of(w);
    const symbols_t& names = syms();
    for (uint32_t i = 1; i <= type_count; i++)
        if (names.types[i] == s) return i;
    cell_t word = *w;
    fire(err::script_not_event_type, &word);
}

cell_t* get_field(const cell_t* ev, int index) {
    const cell_t e = *ev;  // the pushes below may move the buffer that holds the event
    switch (index) {
        case f_type: return push_type_word(e.w1);
        case f_flags: return push_flags(e.w3);
        case f_orientation: {
            cell_t n = cell::none();
            return stack::push(&n);
        }
        default:
            break;
    }
    if (index >= f_away && index <= f_shift) {
        cell_t b = cell::logic((e.w3 & field_bits[index - f_away]) != 0);
        return stack::push(&b);
    }
    if (!made_q(&e)) {
        // The engine's record holds the rest; an engine-made window is none.
        if (index != f_window && engine) return engine->get_field(&e, index);
        cell_t n = cell::none();
        return stack::push(&n);
    }
    cell_t v;
    switch (index) {
        case f_face: v = e.w2 ? *slot_of(&e, s_face) : cell::none(); break;
        case f_window: v = e.w2 ? *slot_of(&e, s_window) : cell::none(); break;
        case f_offset: v = e.w2 ? *slot_of(&e, s_offset) : cell::pair(0, 0); break;
        case f_picked: v = e.w2 ? *slot_of(&e, s_picked) : cell::integer(0); break;
        default: {  // the key
            uint32_t cp = e.w3 & key_mask;
            v = cp ? cell::char_(cp) : cell::none();
            break;
        }
    }
    return stack::push(&v);
}

namespace {
// The block node of an event made by `make`.
void mark_payload(const cell_t* c) {
    if ((c->header & cell::event_made_flag) && c->w2) collector::mark_node(c->w2);
}
uint32_t hash_payload(const cell_t* c, bool) { return hashtab::hash_int(c->w2); }
}  // namespace

void init() {
    action_row_t row = empty_row();
    row.make = make;
    row.form = form;
    row.mold = mold;
    row.eval_path = eval_path;
    row.compare = compare;
    row.pick = pick;
    row.mark = mark_payload;
    row.hash = hash_payload;
    row.reference = reference_t::yes;
    datatype::register_(type::event, 0, "event!", row, false);
}

}  // namespace event
