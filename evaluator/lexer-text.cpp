// Text tokens: strings and their escapes, words of every kind, issues, refinements, chars,
// and the string-like types (file!, url!, tag!, email!, ref!, raw strings).
#include <vector>

#include "evaluator/lexer-internal.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/url.h"
#include "runtime/stack.h"

namespace lexer {

namespace {

// Checks and builds word and string-like tokens. The string-like loaders strip their delimiters
// and go through text_value, where decode_text fills this buffer with code points and picks the
// unit size, and make_text then builds the cell. Words go in two steps: scan_word_kind finds the
// kind from the quote and colons, and load_word strips these and stores the symbol. With load off,
// the same checks run and raise the same errors, but no cell is stored. The buffer is shared by
// all text tokens, so percent_decode must follow its text_value before anything else is decoded.
std::vector<uint32_t> chars;  // decoded characters of the current text token

// Writes the digit's value to v only on success; on failure v keeps its old content.
bool hex_digit(uint8_t b, uint32_t* v) {
    if (b >= '0' && b <= '9') *v = b - '0';
    else if (b >= 'a' && b <= 'f') *v = b - 'a' + 10;
    else if (b >= 'A' && b <= 'F') *v = b - 'A' + 10;
    else return false;
    return true;
}

// Only the text is folded to lower case, so names passed in must be lower case already. Both must
// end together: `ta` does not match `tab`.
bool name_is(const uint8_t* p, const uint8_t* end, const char* name) {
    for (; p < end && *name; p++, name++) {
        uint8_t b = *p >= 'A' && *p <= 'Z' ? *p + 32 : *p;
        if (b != static_cast<uint8_t>(*name)) return false;
    }
    return p == end && !*name;
}

// One escape after a `^` at p: its code point; p moves past it. False when invalid.
bool read_escape(const uint8_t*& p, const uint8_t* end, uint32_t* cp) {
    // A caret as the last character has nothing to escape. On every failure p stays where it was.
    if (p >= end) return false;
    uint8_t b = *p;
    if (b == '(') {
        const uint8_t* q = p + 1;
        while (q < end && *q != ')') q++;
        if (q >= end) return false;
        const uint8_t* text = p + 1;
        static const struct { const char* name; uint32_t value; } names[] = {
            {"null", 0}, {"back", 8}, {"tab", 9}, {"line", 10}, {"page", 12}, {"esc", 27},
            {"del", 127},
        };
        for (const auto& n : names) {
            if (name_is(text, q, n.name)) {
                *cp = n.value;
                p = q + 1;
                return true;
            }
        }
        // Anything that is not a name must be one to six hexadecimal digits, which also keeps v
        // within 24 bits, so the sum below cannot overflow.
        if (q - text < 1 || q - text > 6) return false;
        uint32_t v = 0;
        for (const uint8_t* r = text; r < q; r++) {
            uint32_t d;
            if (!hex_digit(*r, &d)) return false;
            v = v * 16 + d;
        }
        // Six digits can still exceed the last Unicode code point: `^(110000)` is rejected here.
        if (v > 0x10FFFF) return false;
        *cp = v;
        p = q + 1;
        return true;
    }
    switch (b) {
    case '"': *cp = '"'; break;
    case '-': *cp = '\t'; break;
    case '/': *cp = '\n'; break;
    case '@': *cp = 0; break;
    case '^': *cp = '^'; break;
    case '{': *cp = '{'; break;
    case '}': *cp = '}'; break;
    case '~': *cp = 127; break;
    default:
        // Letters of either case give control codes: `^a` and `^A` are both 1. The same
        // subtraction makes `^[` 27 and `^_` 31. Other ASCII characters stand for themselves, so
        // `^1` is `1`.
        if (b >= 'a' && b <= 'z') *cp = b - 'a' + 1;
        else if ((b >= 'A' && b <= 'Z') || b == '[' || b == '\\' || b == ']' || b == '_')
            *cp = b - 64;
        else if (b < 0x80) *cp = b;
        else {
            // A character beyond ASCII also stands for itself, but takes several bytes, so it
            // returns here rather than pass the single-byte step below.
            int n = decode_utf8(p, end, cp);
            if (n == 0) return false;
            p += n;
            return true;
        }
    }
    p++;
    return true;
}

// Decodes [p, end) into `chars`: UTF-8, and `^` escapes when `escapes`. On an invalid
// character or escape raises invalid `type` there. Returns the unit the value needs.
uint32_t decode_text(run_t& run, const uint8_t* p, const uint8_t* end, uint32_t flags,
                     bool escapes, uint32_t type) {
    chars.clear();
    // The top two bits of the flags give the starting width: 0 means one byte per character, 1 two
    // bytes, anything higher four.
    uint32_t unit = flags >> 30 == 0 ? 1 : flags >> 30 == 1 ? 2 : 4;
    uint32_t max = 0;
    // Without a caret in the token there is nothing to unescape, and carets count as plain ASCII.
    // The escape branch below is therefore entered only when escapes are on.
    escapes = escapes && (flags & f_caret);
    while (p < end) {
        uint32_t cp;
        const uint8_t* at = p;
        if (*p < 0x80 && !(escapes && *p == '^')) {
            // A run of plain ASCII goes in at once (it never widens the unit).
            const uint8_t* run = p + 1;
            while (run < end && *run < 0x80 && !(escapes && *run == '^')) run++;
            // In this branch `run` is a byte pointer that hides the run_t parameter, so
            // throw_error cannot be given the scanning run here.
            chars.insert(chars.end(), p, run);
            p = run;
            continue;
        } else if (*p == '^') {
            p++;
            // A long hexadecimal escape widens the unit (named escapes do not).
            if (p < end && *p == '(' && unit < 4) {
                const uint8_t* q = p + 1;
                uint32_t d;
                while (q < end && hex_digit(*q, &d)) q++;
                if (q < end && *q == ')') {
                    // Counts digits, not the value: `^(0041)` has four and asks for two bytes per
                    // character, although 0x41 would fit in one.
                    if (q - p - 1 > 4) unit = 4;
                    else if (q - p - 1 > 2 && unit < 2) unit = 2;
                }
            }
            // The error starts at the caret, kept in `at`, because p has already moved past it.
            if (!read_escape(p, end, &cp)) throw_error(run, at, end, type);
        } else {
            int n = decode_utf8(p, end, &cp);
            if (n == 0) throw_error(run, at, end, type);
            p += n;
        }
        if (cp > max) max = cp;
        chars.push_back(cp);
    }
    // Widens for what was really decoded; the unit is never narrowed. A 0x20AC in a one-byte text,
    // for example, gives unit 2.
    if (max > 0xFFFF) unit = 4;
    else if (max > 0xFF && unit < 2) unit = 2;
    return unit;
}

// The shared string loader: the text between the opening delimiter at start (skipped) and the
// closing one at end; the value takes the expected type when set.
void text_value(run_t& run, const uint8_t* from, const uint8_t* end, uint32_t flags, bool load,
                bool escapes, uint32_t type) {
    // Decoding comes before the load test, so scan modes also find bad escapes and invalid UTF-8.
    uint32_t unit = decode_text(run, from, end, flags, escapes, type);
    if (!load) return;
    // Must precede alloc_slot: the string counts as starting a line because of the break before
    // its opening brace.
    if (flags & f_brace_line) run.line_delta = 1;
    uint32_t slot = alloc_slot(run);
    make_text(slot, type, chars.data(), static_cast<uint32_t>(chars.size()), unit);
}

// A url! or unquoted file! whose text holds "%" is percent-decoded once built.
void percent_decode(uint32_t slot) {
    bool any = false;
    // Reads the characters text_value has just decoded for this slot, which spares texts without
    // `%` a second series.
    for (uint32_t c : chars) any |= c == '%';
    if (!any) return;
    cell_t* text = stack::push(out(slot));
    cell_t* decoded = stack::push_slot();
    string::make_at(decoded, static_cast<uint32_t>(chars.size()), 1);
    url::decode(text, decoded);
    // The slot is looked up again, as the output may have moved meanwhile. Only index and node are
    // replaced, which leaves the cell's type and line flag as they were.
    cell_t* c = out(slot);
    series::set_index(c, series::index_of(decoded));
    series::set_node(c, series::node_of(decoded));
    stack::pop(2);
}

}  // namespace

void check_string(run_t& run, const uint8_t* start, const uint8_t* end, uint32_t flags, bool) {
    decode_text(run, start + 1, end, flags, true, type::string);
    run.position = end + 1;
}

void load_string(run_t& run, const uint8_t* start, const uint8_t* end, uint32_t flags, bool load) {
    text_value(run, start + 1, end, flags, load, true, type::string);
    run.position = end + 1;
}

void scan_word_kind(run_t& run, const uint8_t* start, const uint8_t* end, uint32_t flags, bool) {
    if (flags & (f_wide | f_wide4)) {
        // Cut the word at its first blank beyond ASCII.
        for (const uint8_t* p = start; p < end;) {
            uint32_t cp;
            int n = decode_utf8(p, end, &cp);
            if (n == 0) throw_error(run, start, end, type::word);
            if (extra_blank_q(cp)) {
                // Both the token end and the resume position move back to the blank, so the checks
                // below judge only the shortened word.
                run.token_end = run.position = end = p;
                break;
            }
            p += n;
        }
    }
    int32_t kind = type::word;
    const bool leading_colon = *start == ':';
    // The length test keeps a lone `:` from counting as both a leading and a trailing colon.
    const bool trailing_colon = end - start > 1 && end[-1] == ':';
    if (*start == '\'') kind = type::lit_word;
    if (flags & f_colon) {
        const bool path_colon = run.start_state == st_path && end < run.input_end && *end == ':';
        bool inner = false;
        // Looks only between the first and last bytes, so `a:b` is caught here, while `:a` and
        // `a:` are left to the tests below. `:a:` fails for having both.
        for (const uint8_t* p = start + 1; p < end - 1; p++) inner |= *p == ':';
        if (inner || (leading_colon && trailing_colon)) throw_error(run, start, end, kind);
        if (leading_colon) kind = type::get_word;
        else if (trailing_colon) {
            if (kind == type::lit_word) throw_error(run, start, end, type::lit_word);
            kind = type::set_word;
        }
        if (path_colon) {
            // In a path, a colon right after the word must finish it: `a/b:` followed by a segment
            // end passes, but `a/b:c` is refused.
            const uint8_t* after = end + 1;
            if (after < run.input_end &&
                !tables::segment_ends[tables::class_table[*after] & class_mask])
                throw_error(run, start, end, type::word);
        }
    }
    run.token_type = kind;
}

void load_word(run_t& run, const uint8_t* start, const uint8_t* end, uint32_t, bool load) {
    // An expected type set by an earlier step, such as check_issue or scan_path_head, wins over
    // the kind found by scan_word_kind.
    int32_t kind = run.expected_type > 0 ? run.expected_type : run.token_type;
    const uint8_t* from = start;
    const uint8_t* to = end;
    switch (kind) {
    case type::get_word:
    case type::lit_word:
        from++;
        break;
    case type::issue:
    case type::refinement:
        from++;
        // A bare `#` or `/` has no name left once its prefix is gone. This is checked before the
        // load test, so scan modes report it too.
        if (from >= to) throw_error(run, start, end, kind);
        break;
    case type::set_word:
        // The symbol is stored without its colon: `a:` becomes the set_word of `a`.
        if (to > from && to[-1] == ':') to--;
        break;
    default:
        kind = type::word;
    }
    if (!load) return;
    uint32_t slot = alloc_slot(run);
    make_word(slot, static_cast<uint32_t>(kind), from, static_cast<uint32_t>(to - from));
}

void check_issue(run_t& run, const uint8_t* start, const uint8_t* end, uint32_t, bool) {
    if (*start != '#' || end - start < 2) throw_error(run, start, end, type::issue);
    // Makes load_word treat the token as an issue and drop the `#`.
    run.expected_type = type::issue;
}

void load_refinement(run_t& run, const uint8_t* start, const uint8_t* end, uint32_t, bool load) {
    const long n = end - start;
    int32_t kind = type::refinement;
    // Tokens made of a slash alone are words, not refinements: `/` is a word, `'/` a lit_word,
    // `:/` a get_word and `/:` a set_word. Anything else must begin with a slash.
    if (n == 1) {
        kind = type::word;
    } else if (n == 2 && (*start == '\'' || *start == ':')) {
        kind = *start == '\'' ? type::lit_word : type::get_word;
    } else if (n == 2 && start[1] == ':') {
        kind = type::set_word;
    } else if (*start != '/') {
        throw_error(run, start, end, type::refinement);
    }
    if (!load) {
        run.token_type = kind;
        return;
    }
    // load_word at the end depends on this to take the refinement branch and strip the slash.
    run.expected_type = kind;
    if (kind == type::word || kind == type::set_word) {
        uint32_t slot = alloc_slot(run);
        // One character from the start is the slash itself, which leaves out the colon of `/:`.
        make_word(slot, static_cast<uint32_t>(kind), start, 1);
        return;
    }
    if (kind != type::refinement) {
        uint32_t slot = alloc_slot(run);
        // Skips the quote or colon, so that here too the symbol is just the slash.
        make_word(slot, static_cast<uint32_t>(kind), start + 1, 1);
        return;
    }
    load_word(run, start, end, 0, true);
}

void load_char(run_t& run, const uint8_t* start, const uint8_t* end, uint32_t, bool load) {
    // #"c": start at `#`, end at the closing quote.
    const uint8_t* p = start + 2;
    uint32_t cp = 0;
    // Nothing between the quotes is an error: a char needs exactly one character.
    bool ok = p < end;
    if (ok && *p == '^') {
        p++;
        ok = read_escape(p, end, &cp);
    } else if (ok) {
        int n = decode_utf8(p, end, &cp);
        ok = n > 0;
        p += n;
    }
    // One character or escape must use up all the text, so `#"ab"` fails because p stops at the
    // `b`. The error includes the closing quote.
    if (!ok || p != end) throw_error(run, start, end + 1, type::char_);
    run.position = end + 1;
    if (load) make_char(alloc_slot(run), cp);
}

void load_file(run_t& run, const uint8_t* start, const uint8_t* end, uint32_t flags, bool load) {
    // A quoted file takes caret escapes and keeps `%` as it is; an unquoted one keeps carets and
    // has its `%` sequences decoded. Only the quoted form has a closing delimiter to step over.
    if (start + 1 < end && start[1] == '"') {
        if (end >= run.input_end || *end != '"') throw_error(run, start, end, type::file);
        text_value(run, start + 2, end, flags, load, true, type::file);
        run.position = end + 1;
    } else {
        text_value(run, start + 1, end, flags, load, false, type::file);
        if (load) percent_decode(run.tail - 1);
    }
}

void load_raw_string(run_t& run, const uint8_t* start, const uint8_t* end, uint32_t, bool load) {
    const uint8_t* open = start;
    while (*open == '%') open++;
    const long n = open - start;  // the `%` before the `{`
    // The automaton stopped after the first `}` followed by `%`.
    const uint8_t* close = end;
    while (close > open && close[-1] == '%') close--;
    close--;  // the `}`
    // Counts the `%` between that brace and the token end. The string closes only when they match
    // the n before the opening brace; more than n here is an error.
    long m = end - close - 1;
    if (m > n) throw_error(run, start, end, type::string);
    if (m < n) {
        // Too few signs mean the brace was part of the text. In `%%{a}%b}%%` the first `}` has one
        // `%` where two are needed, so the search goes on to the second, and the text is `a}%b`.
        const uint8_t* q = close + 1;
        for (;;) {
            while (q < run.input_end && *q != '}') q++;
            if (q >= run.input_end) throw_error(run, start, run.input_end, type::string);
            long k = 0;
            while (q + 1 + k < run.input_end && q[1 + k] == '%') k++;
            if (k >= n) {
                close = q;
                break;
            }
            q++;
        }
    }
    // Past the brace and the n signs that belong to the delimiter.
    run.position = close + 1 + n;
    uint32_t flags = 0;
    // The text may run beyond the token the automaton saw, so its flags are gathered afresh from
    // each byte's class entry. The class number in the low bits is masked off before use.
    for (const uint8_t* p = open + 1; p < close; p++) flags |= tables::class_table[*p];
    if (!load && run.has_callback()) {
        fire_event(run, ev_open, type::string, nullptr, start, open + 1);
        fire_event(run, ev_close, type::string, nullptr, start, run.position);
    }
    text_value(run, open + 1, close, flags & ~class_mask, load, false, type::string);
}

void load_tag(run_t& run, const uint8_t* start, const uint8_t* end, uint32_t flags, bool load) {
    if (*start != '<') throw_error(run, start, end, type::tag);
    // Carets stay literal in a tag. The start skips the `<`, and the position then moves past the
    // closing delimiter at end.
    text_value(run, start + 1, end, flags, load, false, type::tag);
    run.position = end + 1;
}

void load_url(run_t& run, const uint8_t* start, const uint8_t* end, uint32_t flags, bool load) {
    // A leading `:` or `'` would make this a get_word or lit_word, which a url cannot be, so the
    // error names that type.
    if (*start == ':') throw_error(run, start, end, type::get_word);
    if (*start == '\'') throw_error(run, start, end, type::lit_word);
    text_value(run, start, end, flags, load, false, type::url);
    if (load) percent_decode(run.tail - 1);
}

void load_email(run_t& run, const uint8_t* start, const uint8_t* end, uint32_t flags, bool load) {
    // There is no delimiter to strip, so the whole token is the value, and a `%` in it is kept
    // undecoded.
    text_value(run, start, end, flags, load, false, type::email);
}

void load_ref(run_t& run, const uint8_t* start, const uint8_t* end, uint32_t flags, bool load) {
    // Skips the one-character prefix; the rest is stored as it stands, without caret or percent
    // decoding.
    text_value(run, start + 1, end, flags, load, false, type::ref);
}

}  // namespace lexer
