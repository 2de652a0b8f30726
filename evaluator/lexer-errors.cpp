// Syntax errors of the lexer, and the trace events delivered to a callback.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "evaluator/lexer-internal.h"
#include "runtime/raise.h"

namespace lexer {

uint32_t char_index(run_t& run, const uint8_t* position);

namespace {

bool path_kind_q(int32_t k) { return k >= int32_t(type::path) && k <= int32_t(type::get_path); }

const char* event_name(event ev) {
    switch (ev) {
    case ev_prescan: return "prescan";
    case ev_scan: return "scan";
    case ev_load: return "load";
    case ev_open: return "open";
    case ev_close: return "close";
    default: return "error";
    }
}

// The type a callback is told for a token with no datatype of its own (type: minus the final
// state's index from 65): the entry of system/lexer/exit-states at the state's position. That
// block lists the final states in order, without the comma and point states this lexer adds.
cell_t exit_state(int32_t type) {
    int state = 65 - type;
    int index = state < s_comma                       ? state - first_final
                : state == s_comma || state == s_point ? -1
                : state < s_point                     ? state - first_final - 1
                                                      : state - first_final - 2;
    cell_t result = cell::none();
    if (index < 0) return result;
    // system/lexer/exit-states, read field by field: a script may have replaced any of them.
    const cell_t* v = nullptr;
    alloc::node_t ctx = context::global;
    for (const char* name : {"system", "lexer", "exit-states"}) {
        if (v) {
            if (!cell::is(v, type::object)) return result;
            ctx = object::context_of(v);
        }
        int32_t i = context::find_word(context::cell_of(ctx), static_cast<int32_t>(symbol::make(name)), true);
        if (i < 0) return result;
        v = context::value_at(ctx, i);
    }
    if (cell::is(v, type::block) && index < block::length(v))
        result = *block::ts_abs_at(v, series::index_of(v) + static_cast<uint32_t>(index));
    result.header &= ~cell::new_line_flag;
    return result;
}

// The shown text of an error: whole characters from start up to a line feed, the input end or
// 30 bytes.
const uint8_t* shown_end(run_t& run, const uint8_t* start) {
    const uint8_t* p = start;
    while (p < run.input_end && *p != '\n') {
        uint32_t cp;
        int n = decode_utf8(p, run.input_end, &cp);
        if (n == 0) n = 1;
        if (p + n - start > 30) break;
        p += n;
    }
    return p;
}

}  // namespace

void throw_error(run_t& run, const uint8_t* start, const uint8_t* end, int32_t kind) {
    if (!run.load) {
        run.token_type = type::error;
        abort_quietly();
    }
    if (!start) {
        int64_t m = innermost_marker(run);
        start = m >= 0 ? run.input_start + marker_offset(m) : run.input_start;
    }
    if (start > run.input_end) start = run.input_end;
    if (!end || end < start) end = start;
    if (run.has_callback()) {
        int32_t type = kind > 0 ? kind
                       : run.closing_type > 0 ? run.closing_type
                       : run.token_type > 0 ? run.token_type
                       : run.expected_type > 0 ? run.expected_type
                                               : int32_t(type::error);
        int64_t m = innermost_marker(run);
        if (run.start_state == st_path && m >= 0) close_block(run, start, end, -1, true);
        if (!fire_event(run, ev_error, type, nullptr, start, end)) abort_quietly();
    }
    const uint8_t* text_end = shown_end(run, start);
    char line_text[32];
    std::snprintf(line_text, sizeof line_text, "(line %d)", run.line);
    int32_t closing = run.closing_type;
    run.closing_type = 0;
    if (path_kind_q(closing) && (kind == k_missing || kind == k_missing_end)) kind = k_bad_char;
    const uint8_t* position = run.position;
    close_pending(run);

    // The arguments live on the output stack, which the collector marks and no allocation moves.
    uint32_t a1 = alloc_slot(run), a2 = alloc_slot(run), a3 = alloc_slot(run);
    text_cell(out(a1), reinterpret_cast<const uint8_t*>(line_text), std::strlen(line_text));
    switch (kind) {
    case k_bad_char:
    case k_malconstruct:
        text_cell(out(a2), start, static_cast<uint32_t>(text_end - start));
        fire(kind == k_bad_char ? err::syntax_bad_char : err::syntax_malconstruct, out(a1),
             out(a2));
    case k_missing:
    case k_missing_end: {
        uint32_t ch = 0;
        const uint8_t* at = position < run.input_end ? position
                            : run.input_end > run.input_start ? run.input_end - 1
                                                              : run.input_end;
        bool test = kind == k_missing && at < run.input_end;
        if (closing == type::block || closing == type::map) ch = test && *at == ']' ? '[' : ']';
        else if (closing == type::paren || closing == type::point2D)
            ch = test && *at == ')' ? '(' : ')';
        *out(a2) = cell::char_(ch);
        text_cell(out(a3), start, static_cast<uint32_t>(text_end - start));
        fire(err::syntax_missing, out(a1), out(a2), out(a3));
    }
    default: {
        *out(a2) = cell::datatype(static_cast<uint32_t>(kind));
        text_cell(out(a3), start, static_cast<uint32_t>(text_end - start));
        fire(err::syntax_invalid, out(a1), out(a2), out(a3));
    }
    }
}

bool fire_event(run_t& run, event ev, int32_t type, const cell_t* value, const uint8_t* start,
                const uint8_t* end) {
    if (!(run.event_mask & ev)) return true;
    if (ev == ev_scan && type == -(s_error - 65)) {
        ev = ev_error;
        type = type::error;
    }
    if (ev == ev_scan && (type == type::point2D || type == type::point3D)) start--;
    if (ev == ev_prescan) {
        if (type == -(s_paren_open - 65) && run.start_state == st_point) return true;
        if (type == type::error && run.start_state == st_brace && run.brace_start)
            start = run.brace_start;
        if (type == type::point2D) {
            start--;
            end++;
        }
    }
    // The five arguments, kept on the output stack while they are built.
    uint32_t base = alloc_slot(run);
    for (int i = 1; i < 5; i++) alloc_slot(run);
    word_cell(out(base), event_name(ev));
    // input: the source at the token start (structural prescan and open events) or its end.
    const bool at_start = ev == ev_open || (ev == ev_prescan && type < 0);
    const uint8_t* at = at_start ? start : end;
    cell_t* input = out(base + 1);
    if (run.source.header) {
        *input = run.source;
        input->header &= ~cell::new_line_flag;
        series::set_index(input, series::index_of(input) +
                                     (cell::is(&run.source, type::string)
                                          ? char_index(run, at)
                                          : static_cast<uint32_t>(at - run.input_start)));
    } else {
        input->header = type::none;
    }
    cell_t shown = type < 0 ? exit_state(type) : cell::none();
    *out(base + 2) = type > 0 ? cell::datatype(static_cast<uint32_t>(type)) : shown;
    *out(base + 3) = cell::integer(static_cast<int32_t>(run.line));
    cell_t* token = out(base + 4);
    if (value) {
        *token = *value;
    } else {
        bool chars = run.source.header && cell::is(&run.source, type::string);
        uint32_t from = (chars ? char_index(run, start) : uint32_t(start - run.input_start)) + 1;
        uint32_t to = (chars ? char_index(run, end) : uint32_t(end - run.input_start)) + 1;
        *token = cell::pair(static_cast<int32_t>(from), static_cast<int32_t>(to));
    }
    cell_t args[5];
    std::memcpy(args, out(base), sizeof args);
    // input is none without a source.
    const uint32_t set = run.source.header ? series::index_of(&args[1]) : 0;
    bool result = invoke_callback(&run.callback, run.callback_locals, args);
    // A callback that moved the input index makes the run continue from there.
    if (run.source.header && series::index_of(&args[1]) != set) {
        int64_t delta = int64_t(series::index_of(&args[1])) - int64_t(set);
        const uint8_t* p = run.position;
        if (cell::is(&run.source, type::string)) {
            // Walk characters from the position.
            for (; delta > 0 && p < run.input_end; delta--) {
                p++;
                while (p < run.input_end && (*p & 0xC0) == 0x80) p++;
            }
        } else {
            p += delta;
        }
        if (p >= run.input_start && p <= run.input_end) run.position = p;
    }
    run.tail = base;
    return result;
}


}  // namespace lexer
