// Building values: the one place where the lexer calls the datatype modules. Every target is a
// cell of the output stack, which no allocation moves (only lexer::alloc_slot does).
#include <cstring>
#include <string>

#include "datatypes/binary.h"
#include "datatypes/block.h"
#include "datatypes/char.h"
#include "datatypes/door.h"
#include "datatypes/context.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/issue.h"
#include "datatypes/money.h"
#include "datatypes/none.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "datatypes/function.h"
#include "evaluator/interpreter.h"
#include "evaluator/lexer-internal.h"
#include "evaluator/trace.h"
#include "runtime/collector.h"
#include "runtime/memory.h"
#include "runtime/stack.h"

namespace lexer {

extern run_t* first_run;

// The scalars are built inline from the cell constructors: the token loop builds them most often.
void make_integer(uint32_t slot, int32_t value) { put_value(out(slot), cell::integer(value)); }
void make_float(uint32_t slot, double value, uint32_t type) {
    cell_t f = cell::float_(value);
    cell::set_type(&f, type);  // float! or percent!
    put_value(out(slot), f);
}
void make_char(uint32_t slot, uint32_t cp) { put_value(out(slot), cell::char_(cp)); }
bool make_money(run_t& run, bool negative, const uint8_t* currency, const uint8_t* digits,
                const uint8_t* point, const uint8_t* end) {
    cell_t m = cell::none();
    if (!money::make_at_digits(&m, negative, currency, digits, point, end)) return false;
    cell_t* c = out(alloc_slot(run));
    m.header |= c->header & cell::new_line_flag;
    *c = m;
    return true;
}
void make_logic(uint32_t slot, bool value) { logic::make_at(out(slot), value); }
void make_none(uint32_t slot) { none::make_at(out(slot)); }
void make_unset(uint32_t slot) { unset::make_at(out(slot)); }

void make_datatype(uint32_t slot, uint32_t type_id) {
    put_value(out(slot), cell::datatype(type_id));
}

void make_text(uint32_t slot, uint32_t type, const uint32_t* chars, uint32_t count, uint32_t unit) {
    cell_t* c = out(slot);
    string::make_at(c, count * unit + unit, unit);
    alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(c));
    uint8_t* d = b->data();
    switch (unit) {
    case 1:
        for (uint32_t i = 0; i < count; i++) d[i] = static_cast<uint8_t>(chars[i]);
        break;
    case 2:
        for (uint32_t i = 0; i < count; i++) {
            uint16_t u = static_cast<uint16_t>(chars[i]);
            std::memcpy(d + 2 * i, &u, 2);
        }
        break;
    default:
        std::memcpy(d, chars, size_t(count) * 4);
    }
    b->tail = b->head + count * unit;
    cell::set_type(c, type);
}

void make_binary(uint32_t slot, const uint8_t* bytes, uint32_t count) {
    cell_t* c = out(slot);
    binary::make_at(c, count);
    alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(c));
    if (count) std::memcpy(b->data(), bytes, count);
    b->tail = b->head + count;
}

void make_word(uint32_t slot, uint32_t type, const uint8_t* utf8, uint32_t length) {
    uint32_t sym = symbol::make_from_utf8(utf8, length);
    cell_t* c = out(slot);
    if (type == type::issue) {
        std::string text(reinterpret_cast<const char*>(utf8), length);
        issue::make_at(c, text.c_str());
        return;
    }
    word::make_at(static_cast<int32_t>(sym), c);
    cell::set_type(c, type);
}

void make_block_at(uint32_t slot, uint32_t type, uint32_t from, uint32_t count) {
    // The new block replaces the marker: keep the marker's new-line flag, copy the cells in.
    cell_t* c = out(slot);
    const uint32_t line = c->header & cell::new_line_flag;
    c->header = type::unset | line;
    block::make_at(c, static_cast<int32_t>(count));
    alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(c));
    std::memcpy(b->head_ptr(), out(from), size_t(count) * sizeof(cell_t));
    b->tail = b->head + count * sizeof(cell_t);
    cell::set_type(c, type);
}

void text_cell(cell_t* dst, const uint8_t* utf8, uint32_t length) {
    dst->header = type::unset;
    string::load_encoded(utf8, length, dst, 0);
}

void word_cell(cell_t* dst, const char* name) {
    dst->header = type::unset;
    word::make_at(static_cast<int32_t>(symbol::make(name)), dst);
}

void store_cell(cell_t* dst, uint32_t from, cell_t* into) {
    if (into) {
        into->header = (into->header & ~cell::type_mask) | type::block;
        door::append_quiet(into, out(from), 1);
    } else if (dst) {
        copy_cell(out(from), dst);
    }
}

void store_block(cell_t* dst, uint32_t from, uint32_t count, cell_t* into) {
    if (into) {
        into->header = (into->header & ~cell::type_mask) | type::block;
        // One at a time: the output stack may move while the block grows.
        for (uint32_t i = 0; i < count; i++) door::append_quiet(into, out(from + i), 1);
        return;
    }
    if (!dst) return;
    // Built in a cell of the output stack first: dst may lie in a buffer that moves.
    run_t* run = first_run;
    while (run && run->next) run = run->next;
    if (run) {
        uint32_t slot = alloc_slot(*run);
        out(slot)->header = type::unset;
        make_block_at(slot, type::block, from, count);
        copy_cell(out(slot), dst);
        cell::clear_new_line(dst);
    }
}

void mark_values() {
    for (run_t* run = first_run; run; run = run->next) {
        collector::mark_cells(out(run->head), out(run->tail));
        if (run->source.header) collector::mark_cell(&run->source);
        if (run->callback.header) collector::mark_cell(&run->callback);
    }
}

void register_mark_hook() {
    static bool done = false;
    if (!done) {
        collector::add_mark_callback(mark_values);
        done = true;
    }
}

uint32_t count_locals(const cell_t*) { return 0; }  // the interpreter's call pushes /local

namespace {
// Calls the callback through the interpreter, which builds its frame (locals included).
bool call_through_interpreter(const cell_t* callback, uint32_t, cell_t* args) {
    cell_t* result = interpreter::call_with(callback, args, 5, nullptr, hooks::callback::lexer);
    const bool truthy = !logic::false_q(result);
    stack::pop(1);
    return truthy;
}
}  // namespace

callback_invoker_t invoke_callback = call_through_interpreter;

uint32_t trace_event_mask(const cell_t* callback) {
    if (!callback) return 0;
    static const char* const names[] = {"prescan", "scan", "load", "open", "close", "error"};
    return trace::leading_words_mask(callback, names, 6, all_events);
}

// Character index of a byte position of a string source: counted from the cached position.
uint32_t char_index(run_t& run, const uint8_t* position) {
    if (!run.cached_position) {
        run.cached_position = run.input_start;
        run.cached_index = 0;
    }
    const uint8_t* p = run.cached_position;
    uint32_t i = run.cached_index;
    auto lead = [](uint8_t b) { return (b & 0xC0) != 0x80; };
    while (p < position) {
        if (lead(*p)) i++;
        p++;
    }
    while (p > position) {
        p--;
        if (lead(*p)) i--;
    }
    run.cached_position = p;
    run.cached_index = i;
    return i;
}

int32_t scan_string(cell_t* dst, const cell_t* str, int32_t length, const scan_opts_t& opts) {
    // The characters from the index, as UTF-8 in a buffer that no collection moves.
    cell_t s = *str;
    scan_opts_t from_string = opts;
    from_string.source = &s;
    if (length < 0 && series::unit_of(&s) == 1) {
        // A text of one-byte units all ASCII is its own UTF-8: scan_utf8_copy copies it out
        // before anything can move it, with no conversion first.
        int32_t n = string::ts_length_q(&s);
        const uint8_t* p = series::buffer(&s)->head_ptr() + series::index_of(&s);
        int32_t i = 0;
        while (i < n && p[i] < 0x80) i++;
        if (i == n) return scan_utf8_copy(dst, p, static_cast<uint32_t>(n), from_string);
    }
    std::string text = string::to_utf8(&s);
    if (length >= 0) {
        // Cut after `length` characters.
        size_t p = 0;
        for (int32_t n = 0; n < length && p < text.size(); n++) {
            p++;
            while (p < text.size() && (static_cast<uint8_t>(text[p]) & 0xC0) == 0x80) p++;
        }
        text.resize(p);
    }
    return scan_utf8_copy(dst, reinterpret_cast<const uint8_t*>(text.data()),
                          static_cast<uint32_t>(text.size()), from_string);
}

void scan_single(const cell_t* text, cell_t* target) {
    cell_t s = *text;
    uint32_t consumed = 0;
    int32_t total = string::ts_length_q(&s);
    cell_t result = cell::unset();
    scan_string(&result, &s, -1, {.one = true, .wrap = true, .consumed = &consumed});
    if (total == 0) {
        unset::make_at(target);
    } else if (static_cast<int32_t>(consumed) < total || block::length(&result) == 0) {
        none::make_at(target);
    } else {
        copy_cell(block::rs_head(&result), target);
    }
}

cell_t* scan_single_arg(const cell_t* text) {
    cell_t s = *text;
    scan_single(&s, stack::arguments);
    return stack::arguments;
}

}  // namespace lexer
