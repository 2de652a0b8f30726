// Scanners of structural tokens: the end, invalid tokens, blocks, parens, maps, paths, braced
// strings, constructions, comments and commas.
#include <cstring>

#include "evaluator/lexer-internal.h"
#include "runtime/actions.h"

namespace lexer {

namespace {

// Turns structural bytes into open levels, closed blocks and braced strings. Openers put a marker
// on the output through open_block, closers fold the cells above it through close_block, and a
// comma retags an open paren as a point level. A path starts in scan_path_head, which enters
// st_path; end_path_segment then steps over the slash or closes the path. Braced strings keep
// depth, start and flags in the run between calls, until the outermost closing brace hands the
// text to load_string or check_string. Scanning resumes at run.position, so scanners that consume
// a delimiter move it past.
bool path_kind_q(int32_t k) { return k >= int32_t(type::path) && k <= int32_t(type::get_path); }

// Bytes that may begin a point literal's components.
bool point_char_q(uint8_t b) {
    switch (b) {
    case '\t': case ' ': case '#': case '+': case '-': case '.': case 'A': case 'E': case 'F':
    case 'I': case 'N': case 'a': case 'e': case 'f': case 'i': case 'n':
        return true;
    default:
        return b >= '0' && b <= '9';
    }
}

// The lengths must agree first, so a prefix never matches. Only ASCII letters are folded; bytes
// from 0x80 up must be identical.
bool equal_nocase(const uint8_t* a, size_t n, const char* b) {
    if (std::strlen(b) != n) return false;
    for (size_t i = 0; i < n; i++) {
        uint8_t x = a[i], y = static_cast<uint8_t>(b[i]);
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return false;
    }
    return true;
}

}  // namespace

void scan_end(run_t& run, const uint8_t*, const uint8_t*, uint32_t, bool) {
    run.position = run.input_end;
}

void scan_error(run_t& run, const uint8_t* start, const uint8_t* end, uint32_t, bool) {
    // Scanning resumes after the invalid token. The byte that made it invalid was not consumed,
    // and when it is the token's first byte it must be, or a run that goes on after errors
    // (scan modes, a trapping callback) would read it again forever.
    if (run.position <= start && start < run.input_end) {
        // Steps over the whole UTF-8 character, so a two-byte one advances by 2 and its second
        // byte is not reported as another error; undecodable input advances by one byte.
        uint32_t cp;
        int n = decode_utf8(start, run.input_end, &cp);
        run.position = start + (n > 0 ? n : 1);
    }
    // The state the automaton was in decides which type the error names; a state with no type
    // reports a bad character instead.
    int32_t t = tables::state_types[run.previous_state];
    if (t == 0) throw_error(run, start, end, k_bad_char);
    // Inside a braced string the token covers only the part since the last brace, so the error is
    // widened back to the outermost opening brace.
    if (path_kind_q(t) || t == type::block || t == type::paren) start = nullptr;
    else if (run.start_state == st_brace && run.brace_start) start = run.brace_start;
    throw_error(run, start, end, t);
}

void scan_open(run_t& run, const uint8_t* start, const uint8_t*, uint32_t, bool) {
    if (*start == '(') {
        // A point literal: at least four bytes follow and the number characters after the `(`
        // end in a comma (or the input end).
        const uint8_t* p = start + 1;
        // `(1,2)` has the four bytes `1,2)` after the paren and stops at the comma, so it is read
        // as a point. `(1 2)` stops at the `)` and opens an ordinary paren.
        if (run.input_end - p >= 4) {
            while (p < run.input_end && point_char_q(*p)) p++;
            if (p >= run.input_end || *p == ',') {
                run.point_line_delta = run.line_delta;
                run.token_type = 0;
                // No marker is pushed on this route: only the state changes, and scanning goes on
                // with the first byte after the `(`.
                run.position = start + 1;
                run.start_state = st_point;
                return;
            }
        }
    }
    open_block(run, *start == '[' ? type::block : type::paren, start, start + 1);
    run.position = start + 1;
}

void scan_close_block(run_t& run, const uint8_t* start, const uint8_t*, uint32_t, bool) {
    // Asking for a block also closes a map level, since `[` and `#[` share the `]`; close_block
    // then takes the kind from the marker.
    close_block(run, start, start + 1, type::block, false);
    run.position = start + 1;
}

void scan_close_paren(run_t& run, const uint8_t* start, const uint8_t*, uint32_t, bool) {
    close_block(run, start, start + 1, type::paren, false);
    run.position = start + 1;
}

void scan_map_open(run_t& run, const uint8_t* start, const uint8_t*, uint32_t, bool) {
    open_block(run, type::map, start, start + 2);
    run.position = start + 2;
}

void scan_comma(run_t& run, const uint8_t* start, const uint8_t*, uint32_t, bool) {
    int64_t m = innermost_marker(run);
    int32_t k = m >= 0 ? marker_kind(m) : 0;
    if (k == type::paren) {
        // The first comma shows that the open paren is a point, so its marker is retagged in place
        // with a comma count of 1 in the high half.
        triple::set_second(out(m), static_cast<int32_t>(type::point2D | (1u << 16)));
    } else if (k == type::point2D) {
        // Adding 1 << 16 raises the count and leaves the kind in the low 16 bits alone: after
        // `(a,b,` the high half holds 2.
        uint32_t kind = static_cast<uint32_t>(triple::second_of(out(m))) + (1u << 16);
        triple::set_second(out(m), static_cast<int32_t>(kind));
    } else {
        // A comma at the top level, or directly inside a block, map or path, belongs to no point
        // and is an error.
        throw_error(run, start, start + 1, type::point2D);
    }
    run.position = start + 1;
}

void scan_comment(run_t& run, const uint8_t* start, const uint8_t* end, uint32_t, bool) {
    // The callback's answer is ignored because a comment stores nothing that could be dropped.
    if (run.has_callback() && (run.event_mask & ev_scan))
        fire_event(run, ev_scan, -(s_comment - 65), nullptr, start, end);
}

void scan_path_head(run_t& run, const uint8_t* start, const uint8_t* end, uint32_t flags,
                    bool load) {
    // The leading `'` or `:` belongs to the path as a whole: `:a/b` opens a get_path whose first
    // element is the plain word `a`.
    int32_t kind = *start == '\'' ? type::lit_path : *start == ':' ? type::get_path : type::path;
    open_block(run, kind, start, end);
    // load_word prefers expected_type to token_type, so this makes it store a plain word. That
    // branch strips no prefix, which is why the prefix is skipped below.
    run.expected_type = type::word;
    if (load) {
        const uint8_t* word = kind == type::path ? start : start + 1;
        bool keep = !run.has_callback() ||
                    fire_event(run, ev_scan, type::word, nullptr, word, end);
        if (keep) {
            uint32_t before = run.tail;
            load_word(run, word, end, flags & ~f_colon, true);
            if (run.has_callback() && run.tail > before) {
                // The callback gets a copy, since a scan it starts may grow the output and move
                // the cells. Dropping the value afterwards is just lowering the tail.
                cell_t value = *out(run.tail - 1);
                if (!fire_event(run, ev_load, type::word, &value, word, end)) run.tail--;
            }
        }
    }
    // This must come after open_block, which resets the state to st_normal.
    run.start_state = st_path;
    run.position = end + 1;
}

void end_path_segment(run_t& run, const uint8_t*, const uint8_t* position, uint32_t) {
    const uint8_t* p = position;
    if (p >= run.input_end || tables::segment_ends[tables::class_table[*p] & class_mask]) {
        // A colon after the last segment makes a set_path, as in `a/b:`. close_block accepts that
        // only over a plain path level, so `'a/b:` raises an error, and `a/b:/c` is refused here.
        if (p < run.input_end && *p == ':') {
            if (p + 1 < run.input_end && p[1] == '/')
                throw_error(run, nullptr, p + 2, type::path);
            run.position = p + 1;
            close_block(run, nullptr, p + 1, type::set_path, false);
        } else {
            run.position = p;
            // Kind -1 closes the level as whatever its marker says: path, lit_path or get_path.
            // The byte that ended the path is not consumed.
            close_block(run, nullptr, p, -1, false);
        }
        return;
    }
    // Steps over the separator to the next segment. With nothing after it, as in `a/` at the input
    // end, the path is incomplete.
    run.position = p + 1;
    if (run.position >= run.input_end) throw_error(run, nullptr, run.position, type::path);
}

// Inside a braced string the token runs from the last brace to the next one: the brace itself
// is the byte that ended the token.
void scan_brace_open(run_t& run, const uint8_t*, const uint8_t* start, uint32_t flags, bool) {
    // Only the outermost brace reports the opening and fixes where the string starts; inner braces
    // just deepen the count.
    if (run.brace_depth == 0) {
        if (run.has_callback()) fire_event(run, ev_open, type::string, nullptr, start, start + 1);
        run.brace_start = start;
        // A line break seen before the string is kept as a flag, from which text_value sets
        // line_delta again when it stores the value.
        if (run.line_delta >= 1) flags |= f_brace_line;
    }
    run.brace_depth++;
    run.brace_flags |= flags;
    run.start_state = st_brace;
    run.position = start + 1;
}

void scan_brace_close(run_t& run, const uint8_t*, const uint8_t* start, uint32_t flags,
                      bool load) {
    // For `{a{b}c}` the depth goes 1, 2, 1, 0, and only the last brace builds the string, with the
    // inner braces kept as text.
    run.brace_depth--;
    if (run.brace_depth <= 0) {
        const uint8_t* from = run.brace_start ? run.brace_start : start;
        // Joins the flags of all the pieces between braces. They are taken before the reset below,
        // which runs ahead of the loading so that an error there leaves no half-open string in the
        // run.
        const uint32_t all = run.brace_flags | flags;
        run.brace_depth = 0;
        if (run.has_callback()) fire_event(run, ev_close, type::string, nullptr, from, start + 1);
        run.token_type = type::string;
        run.start_state = st_normal;
        run.brace_start = nullptr;
        run.brace_flags = 0;
        if (load) {
            bool keep = !run.has_callback() ||
                        fire_event(run, ev_scan, type::string, nullptr, from, start + 1);
            if (keep) {
                uint32_t before = run.tail;
                load_string(run, from, start, all, true);
                if (run.has_callback() && run.tail > before) {
                    cell_t value = *out(run.tail - 1);
                    if (!fire_event(run, ev_load, type::string, &value, from, start + 1))
                        run.tail--;
                }
            }
        } else {
            check_string(run, from, start, all, false);
            if (run.has_callback()) fire_event(run, ev_scan, type::string, nullptr, from, start + 1);
        }
    } else {
        run.brace_flags |= flags;
        // An inner brace closed at the very end of the input means the outer one never will be, so
        // the error runs from the opening brace.
        if (start + 1 >= run.input_end) throw_error(run, run.brace_start, start + 1, type::string);
    }
    run.position = start + 1;
}

void scan_construct(run_t& run, const uint8_t* start, const uint8_t* end, uint32_t, bool load) {
    // #( ... ) : the automaton stopped on the `)`.
    const uint8_t* text = start + 2;
    const size_t n = end - text;
    // Set before matching, so a run that goes on after a malformed construction resumes behind the
    // `)`.
    run.position = end + 1;
    struct keyword_t { const char* name; uint32_t type; int value; };
    static const keyword_t keywords[] = {
        {"true", type::logic, 1}, {"false", type::logic, 0}, {"none", type::none, 0},
        {"unset", type::unset, 0},
    };
    // Keywords need the whole text and come before datatypes: `#(none)` is the value, while
    // `none!` has one character too many and goes on to the datatype names.
    for (const keyword_t& k : keywords) {
        if (!equal_nocase(text, n, k.name)) continue;
        run.token_type = static_cast<int32_t>(k.type);
        if (load) {
            uint32_t slot = alloc_slot(run);
            if (k.type == type::logic) make_logic(slot, k.value != 0);
            else if (k.type == type::none) make_none(slot);
            else make_unset(slot);
        }
        return;
    }
    // The first datatype whose name, with or without its `!`, begins with the text. An empty
    // text begins every name, and is no construction.
    if (n > 0) {
        // Ids are tried upwards and the first match wins, so an abbreviation shared by several
        // names gives the type with the lowest id.
        for (uint32_t t = 1; t <= datatype::top_id; t++) {
            const char* name = datatype::type_table[t].name;
            if (!name) continue;
            const size_t len = static_cast<size_t>(datatype::type_table[t].length);
            // The extra 1 leaves room for the `!`, and keeps the comparison below from reading
            // further into the name than that.
            if (n > len + 1) continue;
            bool match = true;
            for (size_t i = 0; i < n && match; i++) {
                uint8_t x = text[i], y = static_cast<uint8_t>(name[i]);
                if (x >= 'A' && x <= 'Z') x += 32;
                if (y >= 'A' && y <= 'Z') y += 32;
                match = x == y;
            }
            if (!match) continue;
            run.token_type = static_cast<int32_t>(t);
            if (load) make_datatype(alloc_slot(run), t);
            return;
        }
    }
    throw_error(run, start, end + 1, k_malconstruct);
}

}  // namespace lexer
