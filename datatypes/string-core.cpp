// string! internals: accessors, constructors, loading, writing characters with widening, joining.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "datatypes/series-internal.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "runtime/collector.h"
#include "runtime/raise.h"
#include "runtime/root.h"
#include "runtime/throw.h"
#include "runtime/unicode.h"

using alloc::node_t;
using alloc::series_buffer_t;

namespace string {

namespace {
inline int32_t chars_in(const series_buffer_t* b) {
    return static_cast<int32_t>((b->tail - b->head) / b->unit());
}
// The unit a code point needs when stored at a position (a one-byte buffer keeps 0-255).
inline uint32_t unit_for_store(uint32_t cp) { return cp < 0x100 ? 1 : cp < 0x10000 ? 2 : 4; }

series_buffer_t* ensure_unit(node_t n, uint32_t need) {
    series_buffer_t* b = alloc::buffer_of(n);
    if (need > b->unit()) b = widen_to(n, need);
    return b;
}
// Room for `bytes` more bytes after the tail.
series_buffer_t* ensure_room(node_t n, uint32_t bytes) {
    series_buffer_t* b = alloc::buffer_of(n);
    uint64_t need = static_cast<uint64_t>(b->tail) + bytes;
    if (need > static_cast<uint64_t>(b->size)) {
        uint64_t used = static_cast<uint64_t>(b->tail - b->head) + bytes;
        if (2 * used > 0x7FFFFFF0u) fire(err::internal_no_memory);
        b = alloc::expand_series_copy(b, static_cast<uint32_t>(2 * used));
    }
    return b;
}
}  // namespace

// Accessors.

int32_t ts_length_q(cell_t* s) {
    int32_t n = chars_in(series::buffer(s));
    if (static_cast<int32_t>(s->w1) > n) s->w1 = static_cast<uint32_t>(n);
    return n - static_cast<int32_t>(s->w1);
}
int32_t total_length(const cell_t* s) { return chars_in(series::buffer(s)); }

uint32_t char_at(const cell_t* s, int32_t index) {
    series_buffer_t* b = series::buffer(s);
    return get_char(b->head_ptr() + static_cast<uint32_t>(index) * b->unit(), b->unit());
}

int32_t find_char(cell_t* s, uint32_t cp) {
    int32_t n = ts_length_q(s);
    series_buffer_t* b = series::buffer(s);
    uint32_t u = b->unit();
    const uint8_t* p = b->head_ptr() + s->w1 * u;
    for (int32_t i = 0; i < n; i++, p += u)
        if (get_char(p, u) == cp) return i;
    return -1;
}

// Constructors.

cell_t* ts_make_at(cell_t* c, uint32_t capacity) {
    c->header = type::unset;
    c->w2 = alloc::alloc_codepoints(capacity ? capacity : 1, 1);
    c->w1 = 0;
    c->w3 = 0;
    c->header = type::string;
    return c;
}

cell_t* make_at(cell_t* c, uint32_t capacity, uint32_t unit) {
    cell::set_type(c, type::unset);
    c->w2 = alloc::alloc_codepoints(capacity, unit);
    c->w1 = 0;
    c->w3 = 0;
    cell::set_type(c, type::string);
    return c;
}

cell_t* reset(cell_t* s) {
    series_buffer_t* b = series::buffer(s);
    b->flags = (b->flags & ~alloc::unit_mask) | 1;
    b->tail = b->head;
    s->w1 = 0;
    return s;
}

namespace {
// The character at q, an invalid byte taken as Latin-1; answers where the next one starts.
inline const uint8_t* next_char(const uint8_t* q, const uint8_t* end, int32_t* cp) {
    const uint8_t* after = unicode::fast_decode_utf8_char(q, end, cp);
    if (*cp >= 0) return after;
    *cp = *q;
    return q + 1;
}

// The end of the run of ASCII bytes from p: sixteen bytes a step, then one at a time.
inline const uint8_t* ascii_run_end(const uint8_t* p, const uint8_t* end) {
    while (end - p >= 16) {
        uint64_t a, b;
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + 8, 8);
        if ((a | b) & 0x8080808080808080ull) break;
        p += 16;
    }
    while (p < end && *p < 0x80) p++;
    return p;
}

// Decodes UTF-8 into a string cell (appending). An invalid byte counts as Latin-1.
void decode_utf8(cell_t* s, const uint8_t* p, uint32_t n) {
    // Two passes over the bytes: the first finds the widest character and the count, so the
    // buffer is sized and widened once; the second writes straight into it (nothing allocates
    // between the two, and no copy of the text is made aside). Runs of ASCII, most of any text,
    // are counted and copied without decoding; text of ASCII alone keeps 1-byte units.
    const uint8_t* end = p + n;
    uint32_t max_cp = 0, count = 0;
    for (const uint8_t* q = p; q < end;) {
        const uint8_t* run = ascii_run_end(q, end);
        count += static_cast<uint32_t>(run - q);
        q = run;
        if (q >= end) break;
        int32_t cp;
        q = next_char(q, end, &cp);
        count++;
        if (static_cast<uint32_t>(cp) > max_cp) max_cp = static_cast<uint32_t>(cp);
    }
    node_t node = s->w2;
    series_buffer_t* b = ensure_unit(node, unit_for_append(max_cp));
    uint32_t u = b->unit();
    b = ensure_room(node, count * u);
    uint8_t* w = b->tail_ptr();
    for (const uint8_t* q = p; q < end;) {
        const uint8_t* run = ascii_run_end(q, end);
        if (u == 1) {
            std::memcpy(w, q, static_cast<size_t>(run - q));
            w += run - q;
        } else {
            for (; q < run; q++, w += u) put_unit(w, u, *q);
        }
        q = run;
        if (q >= end) break;
        int32_t cp;
        q = next_char(q, end, &cp);
        put_unit(w, u, static_cast<uint32_t>(cp));
        w += u;
    }
    b->tail += count * u;
}

cell_t* new_target(cell_t* c) {
    if (!c) {
        c = stack::push_slot();
        *c = cell::unset();
    }
    return c;
}
}  // namespace

cell_t* load_encoded(const void* src, uint32_t size, cell_t* c, int encoding) {
    if (encoding != 0 && encoding != -1) {
        // Only the run time passes an encoding, so another one is a defect: report it and end
        // with a failure status, never as a success.
        std::fputs("*** Loading Error: input encoding unsupported", stdout);
        std::fflush(stdout);
        std::exit(1);
    }
    c = new_target(c);
    c->header = type::unset;
    c->w1 = 0;
    c->w3 = 0;
    cell_t tmp = cell::string(0);
    tmp.w2 = alloc::alloc_codepoints(encoding == 0 ? size : size, 1);
    collector::held_node hold(tmp.w2);
    const uint8_t* p = static_cast<const uint8_t*>(src);
    if (encoding == 0) {
        decode_utf8(&tmp, p, size);
    } else {
        for (uint32_t i = 0; i < size; i++) {
            uint32_t u = static_cast<uint32_t>(p[2 * i] | (p[2 * i + 1] << 8));
            if (u >= 0xD800 && u < 0xDC00 && i + 1 < size) {
                uint32_t l = static_cast<uint32_t>(p[2 * i + 2] | (p[2 * i + 3] << 8));
                if (l >= 0xDC00 && l < 0xE000) {
                    u = 0x10000 + ((u - 0xD800) << 10) + (l - 0xDC00);
                    i++;
                }
            }
            append_char(&tmp, u);
        }
    }
    c->w2 = tmp.w2;
    c->header = type::string;
    return c;
}

cell_t* load(const void* src, uint32_t size, int encoding) { return load_encoded(src, size, nullptr, encoding); }

namespace {
// Strict UTF-8 in two passes (measured, then decoded into a string of the exact size and unit),
// so no copy of the text is made aside. The bytes lie at offset in the node's buffer and are
// found again after each allocation.
cell_t* load_utf8_measured(node_t node, uint32_t offset, uint32_t size) {
    collector::held_node hold(node);
    auto bytes = [&]() { return alloc::buffer_of(node)->data() + offset; };
    // A leading byte-order mark is skipped; an invalid sequence raises access invalid-utf8.
    unicode::utf8_measure_t m = unicode::measure_utf8(bytes(), size);
    if (m.unconsumed > 0) {
        node_t n = alloc::alloc_bytes(m.unconsumed);
        series_buffer_t* b = alloc::buffer_of(n);
        std::memcpy(b->data(), bytes() + (size - m.unconsumed), m.unconsumed);
        b->tail = m.unconsumed;
        cell_t bin = cell::binary(n);
        fire(err::access_invalid_utf8, stack::push(&bin));
    }
    cell_t* c = make_at(new_target(nullptr), m.chars, m.unit);
    series_buffer_t* b = alloc::buffer_of(c->w2);
    unicode::decode_utf8_measured(bytes(), size, m, b->head_ptr());
    b->tail = b->head + m.chars * m.unit;
    return c;
}
}  // namespace

cell_t* load_utf8_strict_in(node_t node, uint32_t offset, uint32_t size) {
    return load_utf8_measured(node, offset, size);
}

cell_t* push_utf8(std::string_view text) {
    cell_t* c = ts_make_at(new_target(nullptr), static_cast<uint32_t>(text.size()));
    decode_utf8(c, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
    return c;
}

void to_utf8(const cell_t* s, std::string& out) {
    cell_t v = *s;
    int32_t n = ts_length_q(&v);
    series_buffer_t* b = series::buffer(&v);
    uint32_t u = b->unit();
    const uint8_t* p = b->head_ptr() + v.w1 * u;
    if (u == 1) {
        // Latin-1 units: ASCII runs are copied whole, the rest take two bytes each.
        const uint8_t* end = p + (n > 0 ? n : 0);
        while (p < end) {
            const uint8_t* run = p;
            while (p < end && *p < 0x80) p++;
            out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
            if (p < end) {
                uint8_t c = *p++;
                out += static_cast<char>(0xC0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return;
    }
    // Wider units: sized first, then written by the run time's encoder.
    size_t start = out.size();
    out.resize(start + unicode::utf8_size_range(p, p + static_cast<size_t>(n > 0 ? n : 0) * u, u));
    unicode::to_utf8_buffer(&v, reinterpret_cast<uint8_t*>(out.data()) + start, -1, false);
}

std::string to_utf8(const cell_t* s) {
    cell_t v = *s;
    std::string out;
    out.reserve(static_cast<size_t>(ts_length_q(&v)));
    to_utf8(&v, out);
    return out;
}

// Writing characters.

series_buffer_t* widen_to(node_t n, uint32_t new_unit) {
    series_buffer_t* b = alloc::buffer_of(n);
    uint32_t old = b->unit();
    if (!((old == 1 && (new_unit == 2 || new_unit == 4)) || (old == 2 && new_unit == 4))) rt::unreachable();
    uint32_t count = (b->tail - b->head) / old;
    uint64_t need = static_cast<uint64_t>(b->head) + static_cast<uint64_t>(count) * new_unit;
    if (need > static_cast<uint64_t>(b->size)) {
        uint64_t size = static_cast<uint64_t>(count) * new_unit * 2;
        if (size < 16) size = 16;
        if (size > 0x7FFFFFF0u) fire(err::internal_no_memory);
        b = alloc::expand_series_copy(b, static_cast<uint32_t>(size));
    }
    // From the last unit to the first, so no unit is overwritten before it is read.
    uint8_t* d = b->head_ptr();
    for (uint32_t i = count; i-- > 0;) put_unit(d + i * new_unit, new_unit, get_char(d + i * old, old));
    b->flags = (b->flags & ~alloc::unit_mask) | new_unit;
    b->tail = b->head + count * new_unit;
    return b;
}

void append_char(cell_t* s, uint32_t cp) {
    node_t n = s->w2;
    series_buffer_t* b = ensure_unit(n, unit_for_append(cp));
    uint32_t u = b->unit();
    b = ensure_room(n, u);
    put_unit(b->tail_ptr(), u, cp);
    b->tail += u;
}

void insert_char(cell_t* s, uint32_t index, uint32_t cp) {
    node_t n = s->w2;
    series_buffer_t* b = ensure_unit(n, unit_for_store(cp));
    uint32_t u = b->unit();
    b = ensure_room(n, u);
    uint32_t count = (b->tail - b->head) / u;
    if (index > count) index = count;
    uint8_t* p = b->head_ptr() + index * u;
    std::memmove(p + u, p, (count - index) * u);
    put_unit(p, u, cp);
    b->tail += u;
}

void poke_char(cell_t* s, uint32_t index, uint32_t cp) {
    series_buffer_t* b = ensure_unit(s->w2, unit_for_store(cp));
    put_unit(b->head_ptr() + index * b->unit(), b->unit(), cp);
}

void remove_part(cell_t* s, uint32_t index, uint32_t count) {
    series_buffer_t* b = series::buffer(s);
    uint32_t u = b->unit();
    uint32_t total = (b->tail - b->head) / u;
    if (index >= total) return;
    if (count > total - index) count = total - index;
    uint8_t* p = b->head_ptr() + index * u;
    std::memmove(p, p + count * u, (total - index - count) * u);
    b->tail -= count * u;
}

void truncate_at(cell_t* s, uint32_t index) {
    series_buffer_t* b = series::buffer(s);
    uint64_t at = b->head + static_cast<uint64_t>(index) * b->unit();
    if (at < b->tail) b->tail = static_cast<uint32_t>(at);
}

void move_chars(cell_t* source, cell_t* target, uint32_t bytes) {
    series_buffer_t* b = series::buffer(source);
    uint32_t u = b->unit();
    uint32_t n = bytes / u;
    uint32_t avail = static_cast<uint32_t>(ts_length_q(source));
    if (n > avail) n = avail;
    std::vector<uint32_t> cps(n);
    b = series::buffer(source);
    for (uint32_t i = 0; i < n; i++) cps[i] = get_char(b->head_ptr() + (source->w1 + i) * u, u);
    uint32_t at = target->w1;
    for (uint32_t i = 0; i < n; i++) insert_char(target, at + i, cps[i]);
    if (n > 0) remove_part(source, source->w1, n);
}

void append_text(cell_t* s, const char* text) {
    size_t len = std::strlen(text);
    if (len) append_text_part(s, text, static_cast<uint32_t>(len));
}

void append_text_part(cell_t* s, const char* text, uint32_t count) {
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    uint32_t need = 1;
    for (uint32_t i = 0; i < count; i++)
        if (p[i] >= 0x80) { need = 2; break; }
    node_t n = s->w2;
    series_buffer_t* b = ensure_unit(n, need);
    uint32_t u = b->unit();
    b = ensure_room(n, count * u);
    uint8_t* w = b->tail_ptr();
    if (u == 1) {
        std::memcpy(w, p, count);
    } else {
        for (uint32_t i = 0; i < count; i++) put_unit(w + i * u, u, p[i]);
    }
    b->tail += count * u;
}

void append_utf8(cell_t* s, std::string_view text) {
    decode_utf8(s, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
}

void concatenate(cell_t* target, cell_t* source, const join_t& how) {
    int32_t part = how.part, offset = how.offset;
    bool keep = how.keep;
    join_t::mode_t mode = how.mode;
    cell_t src = *source;
    if (cell::is(&src, type::symbol)) {
        // A symbol joins its text from character 0.
        symbol::make_string(source);
        src = cell::string(symbol::string_of(source));
    }
    collector::held_node hold_src(src.w2);
    node_t tn = target->w2;
    uint32_t su = series::buffer(&src)->unit();
    uint32_t tu = series::buffer(target)->unit();
    if (tu < su) {
        widen_to(tn, su);
        tu = su;
    } else if (tu > su && !keep) {
        widen_to(src.w2, tu);
        su = tu;
    }
    int32_t n = ts_length_q(&src);
    if (part >= 0 && part < n) n = part;
    if (n <= 0) return;
    uint32_t bytes = static_cast<uint32_t>(n) * tu;
    // A source in the target's own buffer is read before anything moves.
    std::vector<uint8_t> snapshot;
    bool same = src.w2 == tn;
    if (same) {
        const uint8_t* p = series::buffer(&src)->head_ptr() + src.w1 * su;
        snapshot.assign(p, p + static_cast<size_t>(n) * su);
    }
    series_buffer_t* t = ensure_room(tn, bytes);
    uint32_t total = (t->tail - t->head) / tu;
    uint32_t at = mode == join_t::append ? total : target->w1 + static_cast<uint32_t>(offset);
    if (at > total) at = total;
    uint8_t* pos = t->head_ptr() + at * tu;
    if (mode == join_t::insert) std::memmove(pos + bytes, pos, (total - at) * tu);
    const uint8_t* from = same ? snapshot.data() : series::buffer(&src)->head_ptr() + src.w1 * su;
    if (su == tu) {
        std::memmove(pos, from, bytes);
    } else {
        for (int32_t i = 0; i < n; i++) put_unit(pos + static_cast<uint32_t>(i) * tu, tu, get_char(from + static_cast<uint32_t>(i) * su, su));
    }
    uint32_t end = static_cast<uint32_t>(pos - t->data()) + bytes;
    if (mode != join_t::change) t->tail += bytes;
    else if (end > t->tail) t->tail = end;
}

}  // namespace string
