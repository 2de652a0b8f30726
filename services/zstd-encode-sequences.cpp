// The sequences section: the count, the three table modes, new FSE tables where they pay, and
// the bit stream of codes, extra bits and state transitions.
#include <algorithm>

#include "services/zstd-encode-entropy.h"

namespace zstd_enc {

namespace {

struct defaults_t {
    fse_ctable_t ll, ml, of;
    defaults_t() {
        fse_build_ctable(ll, zstd_format::ll_default, 35, 6);
        fse_build_ctable(ml, zstd_format::ml_default, 52, 6);
        fse_build_ctable(of, zstd_format::of_default, 28, 5);
    }
};

const defaults_t& defaults() {
    static const defaults_t d;
    return d;
}

enum mode_t : uint32_t { predefined = 0, rle = 1, compressed = 2 };

struct kind_t {
    uint32_t max_code;
    uint32_t default_log;
    uint32_t max_log;
    const fse_ctable_t* default_table;
    fse_ctable_t* own_table;
};

// The table of a kind whose codes are all one (RLE mode): no bits, one state that stays.
void rle_table(fse_ctable_t& t, uint32_t max_code) {
    t.log = 0;
    t.states[0] = 1;
    for (uint32_t s = 0; s <= max_code; s++) t.symbols[s] = {-1, 0}, t.first_state[s] = 1;
}

// The parts of a table that codes up to max_code use.
void copy_table(fse_ctable_t& to, const fse_ctable_t& from, uint32_t max_code) {
    to.log = from.log;
    std::memcpy(to.states, from.states, sizeof to.states[0] << from.log);
    std::memcpy(to.symbols, from.symbols, sizeof to.symbols[0] * (max_code + 1));
    std::memcpy(to.first_state, from.first_state, sizeof to.first_state[0] * (max_code + 1));
}

// Chooses the mode of one kind of code from the counts of its codes and writes its table
// description; returns false when it does not fit. The kind's own table is then the one to
// code with, whatever the mode (a copy of the predefined one, or one that writes no bits), so
// that the writing loop tests nothing per kind.
bool choose(entropy_t& e, const kind_t& k, const uint32_t* hist, uint32_t n, uint8_t*& op,
            uint8_t* end, uint32_t& mode) {
    uint32_t max_code = k.max_code;
    while (max_code > 0 && hist[max_code] == 0) max_code--;
    uint32_t largest = *std::max_element(hist, hist + max_code + 1);
    if (largest == n && n > 2) {
        if (op >= end) return false;
        mode = rle;
        *op++ = static_cast<uint8_t>(max_code);
        rle_table(*k.own_table, max_code);
        return true;
    }
    if (largest == n || n < (1u << k.default_log) || largest < (n >> (k.default_log - 1))) {
        mode = predefined;
        copy_table(*k.own_table, *k.default_table, max_code);
        return true;
    }
    if (end - op < 128) return false;
    uint32_t log = fse_table_log(k.max_log, n, max_code);
    fse_normalize(e.norm, hist, max_code, n, log);
    size_t size = fse_write_description(op, static_cast<size_t>(end - op), e.norm, max_code, log);
    if (!size) return false;
    op += size;
    fse_build_ctable(*k.own_table, e.norm, max_code, log);
    mode = compressed;
    return true;
}

// The extra bits of each length code, base and count side by side: one table for both kinds,
// so that the writing loop keeps one address for them.
struct extra_bits_t {
    uint32_t base, bits;
};
struct length_extras_t {
    extra_bits_t ll[36], ml[53];
};
constexpr length_extras_t make_length_extras() {
    length_extras_t t{};
    for (uint32_t i = 0; i < 36; i++) t.ll[i] = {zstd_format::ll_base[i], zstd_format::ll_bits[i]};
    for (uint32_t i = 0; i < 53; i++) t.ml[i] = {zstd_format::ml_base[i], zstd_format::ml_bits[i]};
    return t;
}
constexpr length_extras_t length_extras = make_length_extras();

// The low nb bits of v: one instruction with BMI2 (the compiler does not make it of the mask).
template <bool bmi2>
inline uint32_t low_bits(uint32_t v, uint32_t nb) {
    if constexpr (bmi2) {
        uint32_t r;
        asm("bzhi %2, %1, %0" : "=r"(r) : "r"(v), "r"(nb));
        return r;
    } else {
        return v & ((1u << nb) - 1);
    }
}

}  // namespace

const uint8_t ll_code_small[64] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16, 17, 17,
    18, 18, 19, 19, 20, 20, 20, 20, 21, 21, 21, 21, 22, 22, 22, 22, 22, 22, 22, 22,
    23, 23, 23, 23, 23, 23, 23, 23, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24,
    24, 24, 24, 24,
};
const uint8_t ml_code_small[128] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
    20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 32, 33, 33, 34, 34, 35, 35,
    36, 36, 36, 36, 37, 37, 37, 37, 38, 38, 38, 38, 38, 38, 38, 38, 39, 39, 39, 39,
    39, 39, 39, 39, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40,
    41, 41, 41, 41, 41, 41, 41, 41, 41, 41, 41, 41, 41, 41, 41, 41, 42, 42, 42, 42,
    42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42,
    42, 42, 42, 42, 42, 42, 42, 42,
};

namespace {

// Made twice, for processors with BMI2 (shifts by any register, not only cl; bzhi) and without.
template <bool bmi2>
__attribute__((always_inline)) inline size_t write_sequences_with(entropy_t& e, uint8_t* dst,
                                                                  size_t capacity,
                                                                  const seq_view_t& v) {
    if (capacity < 4) return 0;
    uint8_t* op = dst;
    uint8_t* const end = dst + capacity;
    const uint32_t n = v.count;
    if (n < 128) {
        *op++ = static_cast<uint8_t>(n);
    } else if (n <= 32511) {
        *op++ = static_cast<uint8_t>((n >> 8) + 128);
        *op++ = static_cast<uint8_t>(n);
    } else {
        *op++ = 255;
        *op++ = static_cast<uint8_t>(n - 0x7F00);
        *op++ = static_cast<uint8_t>((n - 0x7F00) >> 8);
    }
    if (n == 0) return static_cast<size_t>(op - dst);

    // The codes, counted as they are made: one word per sequence, the literal-length code in
    // its low byte, then the match-length and the offset codes.
    uint32_t ll_hist[36] = {}, of_hist[32] = {}, ml_hist[53] = {};
    uint32_t* const codes = e.seq_codes;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t llc = ll_code(v.lit_len[i]), mlc = ml_code(v.match_len[i]), ofc = highbit(v.off[i]);
        codes[i] = llc | mlc << 8 | ofc << 16;
        ll_hist[llc]++, of_hist[ofc]++, ml_hist[mlc]++;
    }
    uint8_t* modes = op++;
    const defaults_t& d = defaults();
    uint32_t ll_mode, of_mode, ml_mode;
    if (!choose(e, {35, 6, 9, &d.ll, &e.ll_table}, ll_hist, n, op, end, ll_mode) ||
        !choose(e, {31, 5, 8, &d.of, &e.of_table}, of_hist, n, op, end, of_mode) ||
        !choose(e, {52, 6, 9, &d.ml, &e.ml_table}, ml_hist, n, op, end, ml_mode))
        return 0;
    *modes = static_cast<uint8_t>(ll_mode << 6 | of_mode << 4 | ml_mode << 2);

    // Written from the last sequence to the first: the decoder reads the stream backwards.
    bit_writer_t w(op, static_cast<size_t>(end - op));
    fse_state_t ll_state{}, of_state{}, ml_state{};
    uint32_t k = n - 1;
    ll_state.init(e.ll_table, codes[k] & 0xFF);
    of_state.init(e.of_table, codes[k] >> 16);
    ml_state.init(e.ml_table, (codes[k] >> 8) & 0xFF);
    // Two flushes per sequence: states (26 bits) and literal-length bits (16) fit one, match-length
    // (16) and offset bits (at most 23: the window is at most 2^23) the other. A sequence takes at
    // most 81 bits, so with 11 bytes of room a sequence and 8 more the flushes need no checks.
    // The sequences are written in batches that the room left holds for certain, with the
    // writer, the states and the arrays in locals (the flushes' stores may alias anything, so
    // fields would be loaded again after each of them); the last few sequences before the end
    // of the room go through the checked flushes.
    bool done = false;
    {
        uint64_t bits = w.bits;
        uint32_t count = w.count;
        uint8_t* pos = w.pos;
        uint32_t ll_value = ll_state.value, of_value = of_state.value, ml_value = ml_state.value;
        const uint32_t* const lit_len = v.lit_len;
        const uint32_t* const match_len = v.match_len;
        const uint32_t* const off = v.off;
        auto add = [&](uint64_t value, uint32_t nb) {
            bits |= value << count;
            count += nb;
        };
        auto flush = [&] {
            std::memcpy(pos, &bits, 8);
            pos += count >> 3;
            bits >>= count & ~7u;
            count &= 7;
        };
        // The fields between two flushes are joined first and added to the stream at once, so
        // that the stream's count (on which every add and flush waits) takes two adds a sequence
        // in place of eight. The states' bits wait in pv (pnb of them) for the literal-length
        // bits that follow them.
        uint64_t pv = 0;
        uint32_t pnb = 0;
        // Sequence i's extra bits: states and literal length (at most 26 + 16 bits, plus 7 left
        // over), then match length and offset (at most 16 + 23, plus 7).
        auto extras = [&](uint32_t i) __attribute__((always_inline)) {
            uint32_t cw = codes[i];
            uint32_t llc = cw & 0xFF, mlc = (cw >> 8) & 0xFF, ofc = cw >> 16;
            const extra_bits_t& ll = length_extras.ll[llc];
            const extra_bits_t& ml = length_extras.ml[mlc];
            add(pv | uint64_t{lit_len[i] - ll.base} << pnb, pnb + ll.bits);
            flush();
            add((match_len[i] - ml.base) | uint64_t{low_bits<bmi2>(off[i], ofc)} << ml.bits,
                ml.bits + ofc);
            flush();
        };
        // A state's bits, and the state stepped to the symbol.
        auto step = [&](const fse_ctable_t& t, uint32_t& value, uint32_t symbol, uint32_t& nb) {
            const fse_symbol_t& sym = t.symbols[symbol];
            nb = (value + sym.delta_nb_bits) >> 16;
            uint32_t out = low_bits<bmi2>(value, nb);
            value = t.states[(value >> nb) + sym.delta_find_state];
            return out;
        };
        auto states = [&](uint32_t i) __attribute__((always_inline)) {
            uint32_t cw = codes[i];
            uint32_t nb_of, nb_ml, nb_ll;
            pv = step(e.of_table, of_value, cw >> 16, nb_of);
            pv |= uint64_t{step(e.ml_table, ml_value, (cw >> 8) & 0xFF, nb_ml)} << nb_of;
            pnb = nb_of + nb_ml;
            pv |= uint64_t{step(e.ll_table, ll_value, cw & 0xFF, nb_ll)} << pnb;
            pnb += nb_ll;
        };
        while (!done) {
            uint64_t room = static_cast<uint64_t>(end - pos);
            if (room < 11 + 8) break;
            uint64_t batch = (room - 8) / 11;  // sequences that fit for certain
            if (batch > k) {
                for (; k > 0; k--) extras(k), states(k - 1);
                extras(0);
                pv = 0, pnb = 0;
                done = true;
            } else {
                for (uint32_t stop = k - static_cast<uint32_t>(batch); k > stop; k--)
                    extras(k), states(k - 1);
            }
        }
        add(pv, pnb);  // at most 7 + 26 bits: the checked writer takes them over
        w.bits = bits, w.count = count, w.pos = pos;
        ll_state.value = ll_value, of_state.value = of_value, ml_state.value = ml_value;
    }
    while (!done) {
        uint32_t cw = codes[k];
        uint32_t llc = cw & 0xFF, mlc = (cw >> 8) & 0xFF, ofc = cw >> 16;
        w.add(v.lit_len[k] - ll_base[llc], ll_bits[llc]);
        w.flush();
        w.add(v.match_len[k] - ml_base[mlc], ml_bits[mlc]);
        w.add(v.off[k] - (1u << ofc), ofc);
        w.flush();
        if (k == 0 || w.overflow) break;
        k--;
        of_state.encode(w, codes[k] >> 16);
        ml_state.encode(w, (codes[k] >> 8) & 0xFF);
        ll_state.encode(w, codes[k] & 0xFF);
    }
    if (w.overflow) return 0;
    ml_state.finish(w);
    of_state.finish(w);
    ll_state.finish(w);
    size_t stream = w.close();
    if (!stream) return 0;
    return static_cast<size_t>(op - dst) + stream;
}

__attribute__((target("bmi2"))) size_t write_sequences_bmi2(entropy_t& e, uint8_t* dst,
                                                            size_t capacity, const seq_view_t& v) {
    return write_sequences_with<true>(e, dst, capacity, v);
}

size_t write_sequences_plain(entropy_t& e, uint8_t* dst, size_t capacity, const seq_view_t& v) {
    return write_sequences_with<false>(e, dst, capacity, v);
}

}  // namespace

size_t write_sequences(entropy_t& e, uint8_t* dst, size_t capacity, const seq_view_t& v) {
    static const bool bmi2 = (__builtin_cpu_init(), __builtin_cpu_supports("bmi2"));
    return bmi2 ? write_sequences_bmi2(e, dst, capacity, v) : write_sequences_plain(e, dst, capacity, v);
}

}  // namespace zstd_enc
