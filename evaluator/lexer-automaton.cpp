// The token loop: bytes to character classes, the automaton to a final state, and the final
// state to its scanner and loader.
#include <bitset>

#include "evaluator/lexer-internal.h"

namespace lexer {

scanner_fn scanners[final_count];
scanner_fn loaders[final_count];

namespace {

// Blanks beyond ASCII that cut a word: a word made only of them is skipped.
constexpr uint32_t extra_blank_limit = 8290 * 8;
std::bitset<extra_blank_limit> extra_blanks;

// (scanner, loader) of each final state, in state order from 66.
constexpr scanner_fn actions_of[final_count][2] = {
    {scan_end, nullptr},              // 66 end of input
    {scan_error, nullptr},            // 67 invalid token
    {scan_open, nullptr},             // 68 [
    {scan_close_block, nullptr},      // 69 ]
    {scan_open, nullptr},             // 70 (
    {scan_close_paren, nullptr},      // 71 )
    {scan_brace_open, nullptr},       // 72 {
    {scan_brace_close, nullptr},      // 73 }
    {scan_map_open, nullptr},         // 74 #[
    {scan_path_head, nullptr},        // 75 word/
    {scan_construct, nullptr},        // 76 #(...)
    {scan_comment, nullptr},          // 77 ; comment
    {scan_comma, nullptr},            // 78 ,
    {check_string, load_string},      // 79 "..."
    {scan_word_kind, load_word},      // 80 words
    {check_issue, load_word},         // 81 #issue
    {nullptr, load_integer},          // 82
    {nullptr, load_refinement},       // 83
    {nullptr, load_char},             // 84
    {nullptr, load_file},             // 85
    {nullptr, load_binary},           // 86
    {nullptr, load_percent},          // 87
    {nullptr, load_float},            // 88
    {nullptr, load_nan},              // 89
    {nullptr, load_tuple},            // 90
    {nullptr, load_date},             // 91
    {nullptr, load_pair},             // 92
    {nullptr, load_point},            // 93
    {nullptr, load_time},             // 94
    {nullptr, load_money},            // 95
    {nullptr, load_tag},              // 96
    {nullptr, load_url},              // 97
    {nullptr, load_email},            // 98
    {nullptr, load_hex},              // 99
    {nullptr, load_raw_string},       // 100
    {nullptr, load_ref},              // 101
};

// Runs op inside a catch of the quiet abort; true when it aborted.
template <class F>
bool aborted(F&& op) {
    try {
        op();
        return false;
    } catch (const rt::thrown& t) {
        if (!quiet_abort_q(t)) throw;
        return true;
    }
}

// The type a trace event reports for a token: its datatype, or minus the final state's index.
int32_t event_type(int32_t token_type, int state) {
    return token_type != 0 ? token_type : -(state - 65);
}

}  // namespace

bool extra_blank_q(uint32_t cp) { return cp < extra_blank_limit && extra_blanks[cp]; }

int decode_utf8(const uint8_t* p, const uint8_t* end, uint32_t* cp) {
    uint8_t b = *p;
    if (b < 0x80) {
        *cp = b;
        return 1;
    }
    int n;
    uint32_t c, min;
    if (b >= 0xC2 && b <= 0xDF) n = 2, c = b & 0x1F, min = 0x80;
    else if (b >= 0xE0 && b <= 0xEF) n = 3, c = b & 0x0F, min = 0x800;
    else if (b >= 0xF0 && b <= 0xF4) n = 4, c = b & 0x07, min = 0x10000;
    else return 0;
    if (end - p < n) return 0;
    for (int i = 1; i < n; i++) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    *cp = c;
    return n;
}

void init_tables() {
    static const uint32_t blanks[] = {0x85,   0xA0,   0x1680, 0x2028, 0x2029, 0x202F,
                                      0x205F, 0x3000, 0x180E, 0x200B};
    extra_blanks.reset();
    for (uint32_t cp : blanks) extra_blanks.set(cp);
    for (uint32_t cp = 0x2000; cp <= 0x200A; cp++) extra_blanks.set(cp);
    for (int i = 0; i < final_count; i++) {
        scanners[i] = actions_of[i][0];
        loaders[i] = actions_of[i][1];
    }
}

void scan_tokens(run_t& run, bool one, bool prescan) {
    run.line = 1;
    int state = 0;
    do {
        // 1-3: walk the automaton to a final state.
        const int32_t line_begin = run.line;
        const uint8_t* const begin = run.position;
        const int begin_state = run.start_state;
        const walk_t w = walk_token(run.start_state, run.position, run.input_end);
        state = w.state;
        const uint32_t flags = w.flags;
        // 4: the token.
        const uint8_t* start = w.start;
        run.position = run.token_end = w.end;
        run.line = line_begin + w.lines;
        run.line_delta = w.lines;
        run.previous_state = w.previous;
        run.expected_type = -1;
        run.token_type = tables::state_types[state];
        const int index = state - first_final;
        // 5: structure only. A point literal is ended here too: it is read as one token from its
        // own start state, which only its loader leaves.
        if (prescan && (state <= s_string || state == s_point)) {
            scanner_fn check = scanners[index] ? scanners[index] : loaders[index];
            if (aborted([&] { check(run, start, run.token_end, flags, false); })) return;
        }
        // 6: a word made of blanks beyond ASCII is no token; one that begins with them starts
        // after them.
        if (state == s_word && *start >= 0x80) {
            const uint8_t* q = start;
            while (q < run.token_end) {
                uint32_t cp;
                int n = decode_utf8(q, run.input_end, &cp);
                if (n == 0) throw_error(run, start, run.token_end, type::word);
                if (!extra_blank_q(cp)) break;
                q += n;
            }
            if (q >= run.token_end) {
                if (run.position < run.input_end) continue;
                state = s_end;
                run.token_type = 0;
            }
            start = q;
        }
        const int final_index = state - first_final;
        // 7: whether to go on with this token.
        bool go_on;
        if (run.has_callback()) {
            go_on = run.start_state == st_brace ||
                    fire_event(run, ev_prescan, event_type(run.token_type, state), nullptr, start,
                               run.position);
        } else {
            go_on = !prescan;
        }
        if (go_on) {
            // 8-9.
            bool proceed = !one || run.load;
            if (state <= s_comma) {
                // In prescan mode step 5 has run the scanner already: a second run would open
                // every level twice.
                if (!prescan) {
                    bool stop = aborted(
                        [&] { scanners[final_index](run, start, run.token_end, flags, run.load); });
                    if (stop && !proceed) return;
                }
            } else {
                scanner_fn scanner = scanners[final_index];
                scanner_fn loader = loaders[final_index];
                if (!run.load || scanner ||
                    (run.has_callback() && (run.event_mask & ev_scan))) {
                    scanner_fn check = scanner ? scanner : loader;
                    bool stop = aborted([&] { check(run, start, run.token_end, flags, false); });
                    if (run.has_callback()) {
                        proceed = !stop && fire_event(run, ev_scan,
                                                      event_type(run.token_type, state), nullptr,
                                                      start, run.position);
                    }
                }
                if (proceed && loader) {
                    uint32_t before = run.tail;
                    bool stop = aborted([&] { loader(run, start, run.token_end, flags, true); });
                    if (!stop && run.has_callback() && run.tail > before) {
                        cell_t value = *out(run.tail - 1);
                        if (!fire_event(run, ev_load, cell::type_of(&value), &value, start,
                                        run.position))
                            run.tail--;
                    }
                }
            }
        }
        // 10: after a path segment, a separator or the end of the path.
        if (run.start_state == st_path && state != s_path_head && state != s_error) {
            aborted([&] { end_path_segment(run, start, run.position, flags); });
        }
        // 11: one value at the outer level is enough.
        if ((one || prescan) && run.token_type > 0 && run.start_state != st_path &&
            run.start_state != st_brace && state != s_path_head) {
            uint32_t produced = run.tail - run.head;
            if (produced == 0 || (produced == 1 && !marker_q(run, run.head))) return;
        }
        // 12.
        run.previous_type = run.token_type;
        // A token that consumed nothing and left the start state as it was would be read again
        // forever; no token of the syntax does that, so step over one byte.
        if (run.position == begin && run.start_state == begin_state && state != s_end &&
            run.position < run.input_end)
            run.position++;
    } while (run.position < run.input_end);

    if (run.start_state == st_brace && run.token_type == 0) {
        aborted([&] { throw_error(run, run.brace_start, run.input_end, type::string); });
    }
}

}  // namespace lexer

