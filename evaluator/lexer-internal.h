// What the lexer's own files share: the run record, the output stack, the tables and the
// scanner and loader operations. Not for use outside evaluator/lexer*.
#pragma once
#include <cstdint>

#include "datatypes/triple.h"
#include "evaluator/lexer.h"
#include "runtime/cell.h"
#include "runtime/throw.h"

namespace lexer {

namespace tables {
#include "evaluator/lexer-tables.inc"
}  // namespace tables

constexpr int class_count = 40;
constexpr int first_final = 66;
constexpr int final_count = 36;
constexpr uint32_t class_mask = 0xFF;

// Token flags of the class table.
enum flag : uint32_t {
    f_percent = 0x00040000, f_greater = 0x00080000, f_less = 0x00100000, f_sign = 0x00200000,
    f_nul = 0x00400000, f_hash = 0x00800000, f_exponent = 0x01000000, f_apostrophe = 0x02000000,
    f_colon = 0x04000000, f_comma = 0x08000000, f_dot = 0x10000000, f_caret = 0x20000000,
    f_wide = 0x40000000, f_wide4 = 0x80000000,
    f_brace_line = 0x00020000,  // never set by the table: a line break preceded the `{`
};

// Final states.
enum final_state : int {
    s_end = 66, s_error = 67, s_block_open = 68, s_block_close = 69, s_paren_open = 70,
    s_paren_close = 71, s_brace_open = 72, s_brace_close = 73, s_map_open = 74, s_path_head = 75,
    s_construct = 76, s_comment = 77, s_comma = 78, s_string = 79, s_word = 80, s_issue = 81,
    s_integer = 82, s_refinement = 83, s_char = 84, s_file = 85, s_binary = 86, s_percent = 87,
    s_float = 88, s_nan = 89, s_tuple = 90, s_date = 91, s_pair = 92, s_point = 93, s_time = 94,
    s_money = 95, s_tag = 96, s_url = 97, s_email = 98, s_hex = 99, s_raw_string = 100,
    s_ref = 101,
};
// Start states set by scanners.
constexpr int st_normal = 0, st_brace = 4, st_point = 35, st_path = 59;

// Kinds of lexer/throw-error besides datatype ids.
enum error_kind : int { k_bad_char = -1, k_malconstruct = -2, k_missing = -3, k_missing_end = -4 };

// One scanning run; lives in the frame of lexer::scan. Output positions are indexes into the
// output stack, which moves when it grows.
struct run_t {
    run_t* next = nullptr;
    run_t* parent = nullptr;
    uint32_t head = 0, level = 0, tail = 0;
    const uint8_t* input_start = nullptr;
    const uint8_t* input_end = nullptr;
    const uint8_t* position = nullptr;
    const uint8_t* token_end = nullptr;
    int32_t line = 1, line_delta = 0;
    int32_t expected_type = -1, token_type = 0;
    int start_state = 0, previous_state = 0;
    int32_t closing_type = 0, previous_type = 0;
    const uint8_t* brace_start = nullptr;
    int32_t brace_depth = 0;
    uint32_t brace_flags = 0;
    int32_t point_line_delta = 0;
    cell_t callback{};  // header 0 when there is none
    uint32_t callback_locals = 0, event_mask = 0;
    cell_t source{};  // header 0 when there is none
    bool load = true;
    const uint8_t* cached_position = nullptr;
    uint32_t cached_index = 0;

    bool has_callback() const { return callback.header != 0; }
};

// The quiet abort: ends the current token (or the run) without an error reaching user code.
[[noreturn]] inline void abort_quietly() { throw rt::thrown{rt::code_lexer_abort}; }
inline bool quiet_abort_q(const rt::thrown& t) { return t.code == rt::code_lexer_abort; }

// Output stack (lexer-output.cpp).
extern cell_t* out_cells;
extern uint32_t out_capacity;
inline cell_t* out(uint32_t i) { return out_cells + i; }
void grow_output();  // doubles the stack (runs keep indexes, so nothing needs fixing)
// An unset cell, with the new-line flag after a line break. Moves the stack when it grows.
inline uint32_t alloc_slot(run_t& run) {
    if (run.tail >= out_capacity) grow_output();
    const uint32_t i = run.tail++;
    cell_t* c = out(i);
    *c = cell::unset();
    if (run.line_delta >= 1) c->header |= cell::new_line_flag;
    return i;
}
// Writes a new value over a slot, keeping the slot's header flags (the new-line marker).
inline void put_value(cell_t* c, cell_t v) {
    v.header |= c->header & ~cell::type_mask;
    *c = v;
}
// The marker of an open level is a triple!: the distance back to the enclosing level's start,
// the kind (a point's comma count in the upper half), and the byte offset of the opening.
constexpr uint32_t marker_type = type::triple;
inline uint32_t marker_outer(uint32_t i) { return static_cast<uint32_t>(triple::first_of(out(i))); }
inline uint32_t marker_offset(uint32_t i) {
    return static_cast<uint32_t>(triple::third_of(out(i)));
}
inline bool marker_q(run_t& run, uint32_t i) {
    return i >= run.head && i < run.tail && cell::is(out(i), marker_type);
}
// The marker of the innermost open level, or -1 at the outer level.
inline int64_t innermost_marker(run_t& run) {
    return run.level > run.head && marker_q(run, run.level - 1) ? int64_t(run.level) - 1 : -1;
}
inline int32_t marker_kind(uint32_t i) {
    return static_cast<int32_t>(static_cast<uint32_t>(triple::second_of(out(i))) & 0xFFFF);
}
void open_block(run_t& run, int32_t kind, const uint8_t* start, const uint8_t* end);
int32_t close_block(run_t& run, const uint8_t* start, const uint8_t* end, int32_t kind, bool quiet);
void close_pending(run_t& run);

// Errors and events (lexer-errors.cpp, lexer-events.cpp).
[[noreturn]] void throw_error(run_t& run, const uint8_t* start, const uint8_t* end, int32_t kind);
bool fire_event(run_t& run, event ev, int32_t type, const cell_t* value, const uint8_t* start,
                const uint8_t* end);

// One walk of the automaton from a start state over [p, end): stops on the byte that leads to a
// final state (not consumed), or takes the end-of-input transition when the bytes run out.
struct walk_t {
    int state;             // the final state
    int previous;          // the state before it
    const uint8_t* start;  // first byte of the token (after skipped blanks)
    const uint8_t* end;    // the byte that ended the token
    uint32_t flags;        // union of the token flags of the bytes read, the ending one included
    int32_t lines;         // line feeds read
};
inline walk_t walk_token(int state, const uint8_t* p, const uint8_t* end) {
    using namespace tables;
    uint32_t flags = 0, skip = 0;
    int32_t lines = 0;
    const uint8_t* const begin = p;
    int prev = state;
    while (p < end) {
        const uint32_t entry = class_table[*p];
        flags |= entry & ~class_mask;
        prev = state;
        state = transitions[state * class_count + (entry & class_mask)];
        skip += skip_table[state];
        if (state >= first_final) break;
        lines += line_table[entry & class_mask];
        p++;
    }
    if (state < first_final) {
        prev = state;
        state = transitions[state * class_count + 39];
    }
    return walk_t{state, prev, begin + skip, p, flags, lines};
}

// The automaton (lexer-automaton.cpp).
void scan_tokens(run_t& run, bool one, bool prescan);
bool extra_blank_q(uint32_t code_point);
// Decodes one UTF-8 character at p (before end); returns its length, 0 when undecodable.
int decode_utf8(const uint8_t* p, const uint8_t* end, uint32_t* code_point);

using scanner_fn = void (*)(run_t& run, const uint8_t* start, const uint8_t* end, uint32_t flags,
                            bool load);
extern scanner_fn scanners[final_count];
extern scanner_fn loaders[final_count];
void end_path_segment(run_t& run, const uint8_t* start, const uint8_t* end, uint32_t flags);

// Structural scanners (lexer-structure.cpp).
void scan_end(run_t&, const uint8_t*, const uint8_t*, uint32_t, bool);
void scan_error(run_t&, const uint8_t*, const uint8_t*, uint32_t, bool);
void scan_open(run_t&, const uint8_t*, const uint8_t*, uint32_t, bool);
void scan_close_block(run_t&, const uint8_t*, const uint8_t*, uint32_t, bool);
void scan_close_paren(run_t&, const uint8_t*, const uint8_t*, uint32_t, bool);
void scan_brace_open(run_t&, const uint8_t*, const uint8_t*, uint32_t, bool);
void scan_brace_close(run_t&, const uint8_t*, const uint8_t*, uint32_t, bool);
void scan_map_open(run_t&, const uint8_t*, const uint8_t*, uint32_t, bool);
void scan_path_head(run_t&, const uint8_t*, const uint8_t*, uint32_t, bool);
void scan_construct(run_t&, const uint8_t*, const uint8_t*, uint32_t, bool);
void scan_comment(run_t&, const uint8_t*, const uint8_t*, uint32_t, bool);
void scan_comma(run_t&, const uint8_t*, const uint8_t*, uint32_t, bool);

// Text and word tokens (lexer-text.cpp).
void check_string(run_t&, const uint8_t*, const uint8_t*, uint32_t, bool);
void load_string(run_t&, const uint8_t*, const uint8_t*, uint32_t, bool);
void scan_word_kind(run_t&, const uint8_t*, const uint8_t*, uint32_t, bool);
void load_word(run_t&, const uint8_t*, const uint8_t*, uint32_t, bool);
void check_issue(run_t&, const uint8_t*, const uint8_t*, uint32_t, bool);
void load_refinement(run_t&, const uint8_t*, const uint8_t*, uint32_t, bool);
void load_char(run_t&, const uint8_t*, const uint8_t*, uint32_t, bool);
void load_file(run_t&, const uint8_t*, const uint8_t*, uint32_t, bool);
void load_raw_string(run_t&, const uint8_t*, const uint8_t*, uint32_t, bool);
void load_tag(run_t&, const uint8_t*, const uint8_t*, uint32_t, bool);
void load_url(run_t&, const uint8_t*, const uint8_t*, uint32_t, bool);
void load_email(run_t&, const uint8_t*, const uint8_t*, uint32_t, bool);
void load_ref(run_t&, const uint8_t*, const uint8_t*, uint32_t, bool);

// Number tokens (lexer-numbers.cpp).
void load_integer(run_t&, const uint8_t*, const uint8_t*, uint32_t, bool);
void load_hex(run_t&, const uint8_t*, const uint8_t*, uint32_t, bool);
void load_float(run_t&, const uint8_t*, const uint8_t*, uint32_t, bool);
void load_percent(run_t&, const uint8_t*, const uint8_t*, uint32_t, bool);
void load_nan(run_t&, const uint8_t*, const uint8_t*, uint32_t, bool);
void load_tuple(run_t&, const uint8_t*, const uint8_t*, uint32_t, bool);
void load_pair(run_t&, const uint8_t*, const uint8_t*, uint32_t, bool);
void load_point(run_t&, const uint8_t*, const uint8_t*, uint32_t, bool);
void load_money(run_t&, const uint8_t*, const uint8_t*, uint32_t, bool);
void load_time(run_t&, const uint8_t*, const uint8_t*, uint32_t, bool);
void load_date(run_t&, const uint8_t*, const uint8_t*, uint32_t, bool);
void load_binary(run_t&, const uint8_t*, const uint8_t*, uint32_t, bool);

// Building values (lexer-values.cpp): the one place that calls the datatype modules.
// Each writes into output cell `slot`; text is UTF-8 or code points as stated.
void make_integer(uint32_t slot, int32_t value);
// float! and its children percent! and time!
void make_float(uint32_t slot, double value, uint32_t type = type::float_);
void make_char(uint32_t slot, uint32_t code_point);
// money! from digit text (money::make_at_digits) in a new output cell; false, with no cell
// taken, for a currency not in the list.
bool make_money(run_t& run, bool negative, const uint8_t* currency, const uint8_t* digits,
                const uint8_t* point, const uint8_t* end);
void make_datatype(uint32_t slot, uint32_t type_id);
void make_logic(uint32_t slot, bool value);
void make_none(uint32_t slot);
void make_unset(uint32_t slot);
may_allocate void make_text(uint32_t slot, uint32_t type, const uint32_t* chars, uint32_t count,
                            uint32_t unit);
may_allocate void make_word(uint32_t slot, uint32_t type, const uint8_t* utf8, uint32_t length);
may_allocate void make_binary(uint32_t slot, const uint8_t* bytes, uint32_t count);
// The block value of a closed level, built from output cells [from, from + count).
may_allocate void make_block_at(uint32_t slot, uint32_t type, uint32_t from, uint32_t count);
// A value of a type this build cannot make yet: raises invalid naming the type.
[[noreturn]] void not_loadable(run_t& run, const uint8_t* start, const uint8_t* end, uint32_t type);
// Cells for error arguments and events, built outside the output stack.
may_allocate void text_cell(cell_t* dst, const uint8_t* utf8, uint32_t length);
may_allocate void word_cell(cell_t* dst, const char* name);
// A run over a copy of the bytes in a buffer no collection moves (lexer-run.cpp).
may_allocate int32_t scan_utf8_copy(cell_t* dst, const uint8_t* bytes, uint32_t length,
                                    const scan_opts_t& opts);

}  // namespace lexer
