// MurmurHash3 x86_32, the helpers the types' hash slots hash with, and hash_value, which calls the slot.
#include <cstring>

#include "runtime/actions.h"
#include "runtime/casefold.h"
#include "runtime/hashtab-internal.h"
#include "runtime/hashtab.h"
#include "runtime/heap.h"
#include "runtime/throw.h"
#include "runtime/unicode.h"

namespace hashtab {

namespace {

inline uint32_t fmix(uint32_t h) { return hash_int(h); }

}  // namespace

uint32_t murmur3_32(const void* data, size_t n, uint32_t h) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t blocks = n / 4;
    for (size_t i = 0; i < blocks; i++) {
        uint32_t k;
        std::memcpy(&k, p + 4 * i, 4);
        h = block_step(h, k);
    }
    const uint8_t* tail = p + 4 * blocks;
    uint32_t k = 0;
    switch (n & 3) {
    case 3: k ^= static_cast<uint32_t>(tail[2]) << 16; [[fallthrough]];
    case 2: k ^= static_cast<uint32_t>(tail[1]) << 8; [[fallthrough]];
    case 1:
        k ^= tail[0];
        k *= 0xCC9E2D51u;
        k = rotl(k, 15);
        k *= 0x1B873593u;
        h ^= k;
    }
    h ^= static_cast<uint32_t>(n);
    return fmix(h);
}

uint32_t hash_bytes(const void* data, uint32_t n) { return murmur3_32(data, n, seed); }

namespace {
// A-Z to a-z in the four bytes of k, all at once; bytes from 0x80 stay.
inline uint32_t lower4(uint32_t k) {
    uint32_t low7 = k & 0x7F7F7F7Fu;
    uint32_t upper = (low7 + 0x3F3F3F3Fu) & ~(low7 + 0x25252525u) & ~k & 0x80808080u;
    return k | (upper >> 2);
}
}  // namespace

uint32_t hash_lower_ascii(const uint8_t* bytes, uint32_t n) {
    uint32_t h = seed;
    uint32_t blocks = n / 4;
    for (uint32_t i = 0; i < blocks; i++) {
        uint32_t k;
        std::memcpy(&k, bytes + 4 * i, 4);
        h = block_step(h, lower4(k));
    }
    uint32_t k = 0;
    for (uint32_t i = n & 3; i-- > 0;) k = k << 8 | bytes[4 * blocks + i];
    if (n & 3) {
        k = lower4(k);
        k *= 0xCC9E2D51u;
        k = rotl(k, 15);
        k *= 0x1B873593u;
        h ^= k;
    }
    h ^= n;
    return fmix(h);
}

const uint32_t* upper_latin1() {
    static const struct table_t {
        uint32_t cp[256];
        table_t() {
            for (int32_t c = 0; c < 256; c++) cp[c] = static_cast<uint32_t>(casefold::change_case(c, true));
        }
    } table;
    return table.cp;
}

namespace {
// A group whose code points are not all below 256 takes one step per code point (hash_text).
inline uint32_t group_step(uint32_t h, const uint32_t* cp, uint32_t n) {
    uint32_t packed = 0;
    for (uint32_t j = 0; j < n; j++) {
        if (cp[j] > 0xFF) {
            for (uint32_t i = 0; i < n; i++) h = block_step(h, cp[i]);
            return h;
        }
        packed |= cp[j] << (8 * j);
    }
    return block_step(h, packed);
}

}  // namespace

// The groups of a text of bytes from byte i on, each through the table: a group with a byte
// above ASCII folds through it (some of those fold beyond 255).
uint32_t hash_bytes_from(uint32_t h, const uint8_t* p, uint32_t i, uint32_t chars, bool case_sensitive) {
    uint32_t cp[4];
    const uint32_t* up = upper_latin1();
    for (; i < chars; i += 4) {
        const uint32_t n = chars - i < 4 ? chars - i : 4;
        for (uint32_t j = 0; j < n; j++) cp[j] = case_sensitive ? p[i + j] : up[p[i + j]];
        h = group_step(h, cp, n);
    }
    return h;
}

// A text of 2- or 4-byte units, a code point at a time.
uint32_t hash_wide(const uint8_t* p, uint32_t unit, uint32_t chars, bool case_sensitive) {
    uint32_t h = seed, cp[4];
    for (uint32_t i = 0; i < chars;) {
        uint32_t n = chars - i < 4 ? chars - i : 4;
        for (uint32_t j = 0; j < n; j++, p += unit) {
            int32_t c = unicode::read_unit(p, unit);
            if (!case_sensitive) c = casefold::change_case(c, true);
            cp[j] = static_cast<uint32_t>(c);
        }
        h = group_step(h, cp, n);
        i += n;
    }
    h ^= 4 * chars;
    return fmix(h);
}

uint32_t hash_string(const cell_t* str, bool case_sensitive) { return hash_text(text_ref(str), case_sensitive); }

int compare_bytes(const uint8_t* a, const uint8_t* b, uint32_t n, bool exact) {
    if (exact) return std::memcmp(a, b, n);
    for (uint32_t i = 0; i < n; i++) {
        uint8_t x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

bool reference_type_q(const cell_t* v) {
    uint32_t t = cell::type_of(v);
    return t < type::max_types && datatype::value_slots[t].reference;
}

uint32_t round_pow2(uint32_t n) {
    if (n == 0) return 0;
    uint32_t p = 1;
    while (p < n && p < 0x80000000u) p <<= 1;
    return p;
}

uint32_t hash_value(const cell_t* v, bool case_sensitive) {
    uint32_t t = cell::type_of(v);
    slot::hash hash = t < type::max_types ? datatype::value_slots[t].hash : nullptr;
    return hash ? hash(v, case_sensitive) : 0;
}

}  // namespace hashtab
