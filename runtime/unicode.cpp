// Unicode text codecs between string buffers (units of 1, 2 or 4 bytes) and UTF-8 / UTF-16LE.
#include "runtime/unicode.h"

#include <cstring>

#include "runtime/collector.h"
#include "runtime/raise.h"
#include "runtime/throw.h"

namespace unicode {

namespace {

// The automaton: classes of the byte values, then the transitions. States are multiples of 12:
// 0 accept, 12 reject, 24 one continuation byte left, 36 two left, 48 after E0 (A0-BF next),
// 60 after ED (80-9F next), 72 after F0 (90-BF next), 84 after F1-F3, 96 after F4 (80-8F next).
// So overlong forms, encoded surrogates and code points above 0x10FFFF are rejected.
constexpr uint8_t byte_class(int b) {
    // The class numbers double as shift counts: fast_decode_utf8_char keeps a lead byte's payload
    // with the mask 0xFF >> class. E1 has class 3, so mask 1F leaves 1; E0 and F0 carry no payload
    // bits, and classes 10 and 11 give a mask of 0. Renumbering a class therefore breaks decoding,
    // not only the transitions.
    if (b < 0x80) return 0;
    if (b < 0x90) return 1;
    if (b < 0xA0) return 9;
    if (b < 0xC0) return 7;
    if (b < 0xC2) return 8;
    if (b < 0xE0) return 2;
    if (b == 0xE0) return 10;
    if (b == 0xED) return 4;
    if (b < 0xF0) return 3;
    if (b == 0xF0) return 11;
    if (b < 0xF4) return 6;
    if (b == 0xF4) return 5;
    // F5-FF share class 8 with C0 and C1: no state accepts it, so these bytes are rejected
    // wherever they stand.
    return 8;
}

constexpr uint8_t transition(int state, int cls) {
    bool cont = cls == 1 || cls == 7 || cls == 9;
    switch (state) {
    case 0: {
        // Indexed by class: a continuation byte (1, 7, 9) cannot start a sequence and goes
        // straight to reject.
        constexpr uint8_t from_start[12] = {0, 12, 24, 36, 60, 96, 84, 12, 12, 12, 48, 72};
        return from_start[cls];
    }
    case 24: return cont ? 0 : 12;
    case 36: return cont ? 24 : 12;
    case 48: return cls == 7 ? 24 : 12;
    case 60: return cls == 1 || cls == 9 ? 24 : 12;
    case 72: return cls == 7 || cls == 9 ? 36 : 12;
    case 84: return cont ? 36 : 12;
    case 96: return cls == 1 ? 36 : 12;
    // Reject leads only to itself, so a broken sequence cannot recover halfway through.
    default: return 12;
    }
}

// 256 byte classes are followed by 9 states times 12 classes, which makes 364. As a state is
// already a multiple of 12, the next one is found at 256 + state + class without a multiplication.
struct dfa_table_t {
    uint8_t t[364];
    constexpr dfa_table_t() : t{} {
        for (int b = 0; b < 256; b++) t[b] = byte_class(b);
        for (int s = 0; s < 108; s += 12)
            for (int c = 0; c < 12; c++) t[256 + s + c] = transition(s, c);
    }
};
constexpr dfa_table_t dfa{};

// Raises the error with up to 4 of the bytes from p as its binary argument, fewer when the input
// ends sooner.
[[noreturn]] void invalid_utf8(const uint8_t* p, uint32_t available) {
    uint32_t n = available < 4 ? available : 4;
    // Held before allocating, so that the collector knows the argument while the error is being
    // made.
    collector::held_cell arg;
    arg.value = cell::binary(0);
    uint8_t copy[4] = {};
    std::memcpy(copy, p, n);  // p may sit in a buffer that the allocation moves
    alloc::node_t node = alloc::alloc_bytes(4);
    alloc::series_buffer_t* b = alloc::buffer_of(node);
    std::memcpy(b->data(), copy, n);
    b->tail = b->head + n;
    arg.value.w2 = node;
    fire(err::access_invalid_utf8, &arg.value);
}

[[noreturn]] void invalid_char(int32_t cp) {
    cell_t arg = cell::integer(cp);
    fire(err::script_invalid_char, &arg);
}

// The default arguments are evaluated where bad_unit is called, so passing them on reports that
// place instead of this one.
[[noreturn]] void bad_unit(const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    rt::unreachable(file, line);
}

// Narrows cp without checking it: the unit must already be wide enough, which store ensures by
// widening first. memcpy allows p to be unaligned.
void write_unit(uint8_t* p, uint32_t unit, uint32_t cp) {
    switch (unit) {
    case 1: *p = static_cast<uint8_t>(cp); break;
    case 2: { uint16_t u = static_cast<uint16_t>(cp); std::memcpy(p, &u, 2); break; }
    case 4: std::memcpy(p, &cp, 4); break;
    default: bad_unit();
    }
}

// Rewrites the buffer in place with wider units. head and tail are byte offsets and scale along:
// going from 1 to 2 bytes, head 2 and tail 6 become 4 and 12. Callers must go on with the returned
// buffer, since expanding may replace it.
series_buffer_t* widen(series_buffer_t* b, uint32_t to) {
    uint32_t from = b->unit();
    if (from != 1 && from != 2) bad_unit();
    if (to <= from || (to != 2 && to != 4)) bad_unit();
    uint32_t factor = to / from;
    // Space for the converted text plus one more unit, computed in 64 bits so that the comparison
    // cannot wrap.
    uint64_t room = static_cast<uint64_t>(b->tail) * factor + to;
    if (room > static_cast<uint64_t>(b->size)) b = alloc::expand_series_copy(b, static_cast<uint32_t>(room));
    uint32_t units = b->tail / from;
    uint8_t* d = b->data();
    // Runs from the last unit down: each wide unit lands at or above its source, so going upwards
    // would overwrite units not yet read.
    for (uint32_t i = units; i-- > 0;) write_unit(d + i * to, to, static_cast<uint32_t>(read_unit(d + i * from, from)));
    b->head *= factor;
    b->tail *= factor;
    b->flags = (b->flags & ~alloc::unit_mask) | to;
    return b;
}

// Room for `more` units at the tail, growing by at least `step` bytes.
series_buffer_t* ensure_room(series_buffer_t* b, uint32_t more, uint32_t step) {
    // Both sizes are in bytes. With size 100, tail 98 and one 4-byte unit, need is 102; a step of
    // 16 beats the shortage of 2, so the buffer grows to 116.
    uint64_t need = static_cast<uint64_t>(b->tail) + static_cast<uint64_t>(more) * b->unit();
    if (need <= static_cast<uint64_t>(b->size)) return b;
    uint64_t size = static_cast<uint64_t>(b->size) + (step > need - b->size ? step : need - b->size);
    return alloc::expand_series_copy(b, static_cast<uint32_t>(size));
}

// Appends one code point, widening as needed.
series_buffer_t* store(series_buffer_t* b, int32_t cp, uint32_t step) {
    uint32_t c = static_cast<uint32_t>(cp);
    if (b->unit() == 1 && c > 0xFF) b = widen(b, c > 0xFFFF ? 4 : 2);
    else if (b->unit() == 2 && c > 0xFFFF) b = widen(b, 4);
    // Must follow the widening, which changes both the tail and the bytes one unit takes.
    b = ensure_room(b, 1, step);
    write_unit(b->tail_ptr(), b->unit(), c);
    b->tail += b->unit();
    return b;
}

}  // namespace

// An array cannot be initialised from another array, so the macros spell out the elements: 22 rows
// of 16 give 352, and three rows of 4 the last 12.
const uint8_t utf8_dfa[364] = {
#define TUL_ROW(i) dfa.t[i], dfa.t[i + 1], dfa.t[i + 2], dfa.t[i + 3]
#define TUL_ROW16(i) TUL_ROW(i), TUL_ROW(i + 4), TUL_ROW(i + 8), TUL_ROW(i + 12)
    TUL_ROW16(0), TUL_ROW16(16), TUL_ROW16(32), TUL_ROW16(48), TUL_ROW16(64), TUL_ROW16(80),
    TUL_ROW16(96), TUL_ROW16(112), TUL_ROW16(128), TUL_ROW16(144), TUL_ROW16(160), TUL_ROW16(176),
    TUL_ROW16(192), TUL_ROW16(208), TUL_ROW16(224), TUL_ROW16(240), TUL_ROW16(256), TUL_ROW16(272),
    TUL_ROW16(288), TUL_ROW16(304), TUL_ROW16(320), TUL_ROW16(336), TUL_ROW(352), TUL_ROW(356),
    TUL_ROW(360)
#undef TUL_ROW16
#undef TUL_ROW
};

void init() {}

int32_t read_unit(const uint8_t* p, uint32_t unit) {
    switch (unit) {
    case 1: return *p;
    case 2: { uint16_t u; std::memcpy(&u, p, 2); return u; }
    // A 4-byte unit with its top bit set comes back negative; utf8_size and encode_utf8 then
    // refuse it.
    case 4: { int32_t u; std::memcpy(&u, p, 4); return u; }
    default: bad_unit();
    }
}

// Gives the address of the string's first character, and optionally how many follow. The pointer
// goes straight into the buffer, so it must be fetched again after anything that allocates.
uint8_t* string_head(const cell_t* str, uint32_t* unit, uint32_t* chars) {
    series_buffer_t* b = alloc::buffer_of(str->w2);
    uint32_t u = b->unit();
    if (u != 1 && u != 2 && u != 4) bad_unit();
    // The head index counts from the buffer's head, as the string module's accessors do.
    uint64_t offset = static_cast<uint64_t>(b->head) + static_cast<uint64_t>(str->w1) * u;
    // A head index past the end counts as the end, which also keeps the subtraction below from
    // wrapping.
    if (offset > b->tail) offset = b->tail;
    *unit = u;
    if (chars) *chars = static_cast<uint32_t>((b->tail - offset) / u);
    return b->data() + offset;
}

// Answers -1 for bad, cut-off or empty input instead of raising. Unless the input is empty it
// moves on by at least one byte, on which count_utf8_chars relies to finish.
const uint8_t* fast_decode_utf8_char(const uint8_t* p, const uint8_t* end, int32_t* cp) {
    if (p >= end) {
        *cp = -1;
        return p;
    }
    uint8_t b = *p++;
    uint32_t cls = utf8_dfa[b];
    // For E2 82 AC the class is 3, so c starts at 2; the next bytes make it 82 and then 20AC,
    // while the state goes 36, 24, 0.
    uint32_t c = (0xFFu >> cls) & b;
    uint32_t state = utf8_dfa[256 + cls];
    while (state != 0) {
        // The byte that broke the sequence has been consumed already, so the returned pointer lies
        // past it.
        if (state == 12 || p >= end) {
            *cp = -1;
            return p;
        }
        b = *p++;
        c = (b & 0x3Fu) | (c << 6);
        state = utf8_dfa[256 + state + utf8_dfa[b]];
    }
    *cp = static_cast<int32_t>(c);
    return p;
}

// A malformed sequence, including the byte that broke it, counts as one character.
uint32_t count_utf8_chars(const uint8_t* start, const uint8_t* end) {
    uint32_t n = 0;
    int32_t cp;
    while (start < end) {
        start = fast_decode_utf8_char(start, end, &cp);
        n++;
    }
    return n;
}

int utf8_length_of_lead(uint8_t b) {
    // The longest pattern comes first, because a byte with four high bits set would pass the
    // shorter tests too. Only high bits are examined; ASCII and continuation bytes both give 0.
    if ((b & 0xF0) == 0xF0) return 4;
    if ((b & 0xE0) == 0xE0) return 3;
    if ((b & 0xC0) == 0xC0) return 2;
    return 0;
}

// On entry *n is the number of bytes available, at least 1; on success it becomes the sequence
// length. A cut-off sequence answers -1 and leaves *n alone, so callers can wait for more input,
// while invalid bytes raise an error.
int32_t decode_utf8_checked(const uint8_t* p, uint32_t* n) {
    uint32_t available = *n;
    uint8_t b = p[0];
    if (b < 0x80) {
        *n = 1;
        return b;
    }
    uint32_t len;
    uint32_t c;
    uint32_t min;
    if (b >= 0xC2 && b <= 0xDF) len = 2, c = b & 0x1F, min = 0x80;
    else if (b >= 0xE0 && b <= 0xEF) len = 3, c = b & 0x0F, min = 0x800;
    else if (b >= 0xF0 && b <= 0xF4) len = 4, c = b & 0x07, min = 0x10000;
    else invalid_utf8(p, available);  // a continuation byte, C0, C1, F5-FF
    // The continuation bytes that are there must be valid even when the sequence is cut off.
    for (uint32_t i = 1; i < len && i < available; i++) {
        if ((p[i] & 0xC0) != 0x80) invalid_utf8(p, available);
        c = (c << 6) | (p[i] & 0x3Fu);
    }
    if (available < len) return -1;
    // E0 80 80 passes the byte tests but decodes to 0, below the three-byte minimum of 800, and is
    // refused here as overlong.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) invalid_utf8(p, available);
    *n = len;
    return static_cast<int32_t>(c);
}

int utf8_size(int32_t cp) {
    // Unsigned, so a negative value exceeds every limit and ends in invalid_char.
    uint32_t c = static_cast<uint32_t>(cp);
    if (c <= 0x7F) return 1;
    if (c <= 0x7FF) return 2;
    if (c <= 0xFFFF) return 3;
    if (c <= 0x10FFFF) return 4;
    invalid_char(cp);
}

uint32_t utf8_size_range(const uint8_t* start, const uint8_t* end, uint32_t unit) {
    uint32_t n = 0;
    for (; start < end; start += unit) n += static_cast<uint32_t>(utf8_size(read_unit(start, unit)));
    return n;
}

// Writes no terminator and checks no room: d needs the bytes utf8_size gives for cp, so the two
// functions must keep the same limits. 20AC becomes E2 82 AC.
int encode_utf8(int32_t cp, uint8_t* d) {
    uint32_t c = static_cast<uint32_t>(cp);
    if (c <= 0x7F) {
        d[0] = static_cast<uint8_t>(c);
        return 1;
    }
    if (c <= 0x7FF) {
        d[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
        d[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c <= 0xFFFF) {
        d[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
        d[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
        d[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        return 3;
    }
    if (c <= 0x10FFFF) {
        d[0] = static_cast<uint8_t>(0xF0 | (c >> 18));
        d[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
        d[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
        d[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        return 4;
    }
    invalid_char(cp);
}

node_t load_utf8(const uint8_t* src, uint32_t n, node_t target, uint32_t* unconsumed, bool crlf) {
    if (unconsumed) *unconsumed = 0;
    node_t node = target;
    // Text never has more characters than UTF-8 bytes, so n one-byte units suffice until a
    // character above FF forces widening.
    if (!node) node = alloc::alloc_codepoints(n ? n : 1, 1);
    collector::held_node hold(node);  // only this function knows a new buffer yet
    series_buffer_t* b = alloc::buffer_of(node);
    if (target && static_cast<uint64_t>(b->size) < static_cast<uint64_t>(n) * b->unit())
        b = alloc::expand_series(b, n * b->unit());
    if (n == 0) return node;
    b->head = 0;
    b->tail = 0;
    // src stays a raw pointer while the target may grow, so its bytes must not lie in a buffer
    // that allocation can move.
    const uint8_t* p = src;
    const uint8_t* end = src + n;
    p += mark_length(p, n);
    uint32_t step = n / 4 + 16;
    while (p < end) {
        if (b->unit() == 1 && !crlf) {
            // Runs of ASCII into a 1-byte buffer: the common case, copied without decoding.
            uint8_t* d = b->data() + b->tail;
            uint32_t room = static_cast<uint32_t>(b->size) - b->tail;
            const uint8_t* run = p;
            while (p < end && *p < 0x80 && room > 0) *d++ = *p++, room--;
            b->tail += static_cast<uint32_t>(p - run);
            if (p >= end) break;
        }
        // Also reached by ASCII when the buffer is full: store below then makes room and the fast
        // run resumes.
        uint32_t left = static_cast<uint32_t>(end - p);
        uint32_t len = left;
        int32_t cp = decode_utf8_checked(p, &len);
        if (cp < 0) {
            if (unconsumed) *unconsumed = left;
            break;
        }
        p += len;
        if (crlf && cp == '\r') {
            // The CR of a CR LF pair is dropped and the LF is stored on the next turn; a lone CR
            // becomes LF.
            if (p < end && *p == '\n') continue;
            cp = '\n';
        }
        if (b->unit() == 1 && cp <= 0xFF && b->tail < static_cast<uint32_t>(b->size)) {
            b->data()[b->tail++] = static_cast<uint8_t>(cp);  // the common case
            continue;
        }
        b = store(b, cp, b->unit() == 4 ? n : step);
    }
    return node;
}

namespace {
// Bytes from p up to the first one above 0x7F (or end), eight at a time.
inline const uint8_t* skip_ascii(const uint8_t* p, const uint8_t* end) {
    while (end - p >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        // Tests the high bit of all eight bytes at once; the byte loop below then finds the exact
        // place.
        if (w & 0x8080808080808080ull) break;
        p += 8;
    }
    while (p < end && *p < 0x80) p++;
    return p;
}

template <uint32_t unit>
void decode_measured(const uint8_t* p, const uint8_t* end, uint8_t* d) {
    while (p < end) {
        if (*p < 0x80) {
            const uint8_t* run = skip_ascii(p, end);
            // unit is a template argument, so this choice is settled for each instantiation.
            if (unit == 1) {
                std::memcpy(d, p, static_cast<size_t>(run - p));
                d += run - p;
            } else {
                for (; p < run; p++, d += unit) write_unit(d, unit, *p);
            }
            p = run;
            if (p >= end) break;
        }
        uint32_t len = static_cast<uint32_t>(end - p);
        int32_t cp = decode_utf8_checked(p, &len);  // measured: valid and whole
        p += len;
        write_unit(d, unit, static_cast<uint32_t>(cp));
        d += unit;
    }
}
}  // namespace

// First of two passes: it finds the size and unit of the result, and raises on invalid bytes,
// before a destination is needed. chars leaves out the skipped start and a cut-off end.
utf8_measure_t measure_utf8(const uint8_t* src, uint32_t n) {
    utf8_measure_t m{};
    m.skip = mark_length(src, n);
    const uint8_t* p = src + m.skip;
    const uint8_t* end = src + n;
    uint64_t chars = 0;
    uint32_t max = 0;
    while (p < end) {
        const uint8_t* run = skip_ascii(p, end);
        chars += static_cast<uint64_t>(run - p);
        p = run;
        if (p >= end) break;
        uint32_t len = static_cast<uint32_t>(end - p);
        int32_t cp = decode_utf8_checked(p, &len);
        if (cp < 0) {
            m.unconsumed = static_cast<uint32_t>(end - p);
            break;
        }
        p += len;
        chars++;
        if (static_cast<uint32_t>(cp) > max) max = static_cast<uint32_t>(cp);
    }
    m.chars = static_cast<uint32_t>(chars);
    // The largest code point decides for the whole text: E9 fits 1 byte, 20AC needs 2 and 1F600
    // needs 4.
    m.unit = max > 0xFFFF ? 4 : max > 0xFF ? 2 : 1;
    return m;
}

// Needs the same bytes that were measured, though they may have moved since, and chars times unit
// bytes at dst: nothing here checks the room.
void decode_utf8_measured(const uint8_t* src, uint32_t n, const utf8_measure_t& m, uint8_t* dst) {
    const uint8_t* p = src + m.skip;
    const uint8_t* end = src + (n - m.unconsumed);
    if (m.unit == 1) decode_measured<1>(p, end, dst);
    else if (m.unit == 2) decode_measured<2>(p, end, dst);
    else decode_measured<4>(p, end, dst);
}

// The buffer stays attached to the string cell in w3 and is reused, so a new conversion overwrites
// the previous result for that cell.
uint8_t* conversion_buffer(cell_t* str, uint32_t size) {
    node_t n = str->w3;
    series_buffer_t* b = n ? alloc::buffer_of(n) : nullptr;
    if (!b) {
        n = alloc::alloc_bytes(size);
        str->w3 = n;
        b = alloc::buffer_of(n);
    } else if (static_cast<uint32_t>(b->size) < size) {
        b = alloc::expand_series(b, size);
    }
    b->head = 0;
    b->tail = 0;
    return b->data();
}

// A negative *length, or one beyond the end, means the whole string. It counts characters on entry
// and bytes on return, without the final zero.
node_t to_utf8_part(cell_t* str, int32_t* length, bool crlf) {
    uint32_t unit, chars;
    string_head(str, &unit, &chars);
    uint32_t n = (*length >= 0 && static_cast<uint32_t>(*length) < chars) ? static_cast<uint32_t>(*length) : chars;
    // The worst case per character: up to FF takes 2 bytes, as does an LF written as CR LF; up to
    // FFFF takes 3. Five one-byte units reserve 12 bytes, and the extra character's share holds
    // the final zero.
    uint32_t per = unit == 1 ? 2 : unit == 2 ? 3 : 4;
    uint8_t* d = conversion_buffer(str, (n + 1) * per);
    const uint8_t* s = string_head(str, &unit, nullptr);  // after the allocation
    uint8_t* start = d;
    for (uint32_t i = 0; i < n; i++, s += unit) {
        int32_t c = read_unit(s, unit);
        if (crlf && c == '\n') *d++ = '\r';
        d += encode_utf8(c, d);
    }
    *d = 0;
    series_buffer_t* b = alloc::buffer_of(str->w3);
    b->tail = static_cast<uint32_t>(d - start);
    *length = static_cast<int32_t>(d - start);
    return str->w3;
}

const char* to_utf8(cell_t* str, int32_t* length) { return to_utf8_crlf(str, length, false); }

const char* to_utf8_crlf(cell_t* str, int32_t* length, bool crlf) {
    node_t n = to_utf8_part(str, length, crlf);
    return reinterpret_cast<const char*>(alloc::buffer_of(n)->data());
}

// limit counts characters, not bytes, and a negative one means no limit. dst must hold the whole
// encoding plus the optional zero, which the result does not count.
uint32_t to_utf8_buffer(const cell_t* str, uint8_t* dst, int32_t limit, bool nul) {
    uint32_t unit, chars;
    const uint8_t* s = string_head(str, &unit, &chars);
    uint32_t n = (limit >= 0 && static_cast<uint32_t>(limit) < chars) ? static_cast<uint32_t>(limit) : chars;
    uint8_t* d = dst;
    for (uint32_t i = 0; i < n; i++, s += unit) d += encode_utf8(read_unit(s, unit), d);
    if (nul) *d = 0;
    return static_cast<uint32_t>(d - dst);
}

}  // namespace unicode
