// FSE tables of the Zstandard encoder: normalized counts, the table description and the
// encoding table built over the format's spread of symbols.
#include <algorithm>

#include "services/zstd-encode-internal.h"

namespace zstd_enc {

// Takes a symbol histogram to an FSE encoding table in steps that must agree on one log.
// fse_table_log picks it, fse_normalize scales the counts to shares that add up to 1 << log, and
// those shares feed both fse_write_description, for the decoder, and fse_build_ctable, for the
// encoder. If the two got different shares or logs, the decoder would rebuild another table and
// misread the stream.
uint32_t fse_table_log(uint32_t max_log, uint32_t total, uint32_t max_symbol) {
    int32_t log = total > 1 ? static_cast<int32_t>(highbit(total - 1)) - 2 : 0;
    log = std::min<int32_t>(log, static_cast<int32_t>(max_log));
    int32_t min_bits = std::min<int32_t>(static_cast<int32_t>(highbit(total)) + 1,
                                         static_cast<int32_t>(highbit(max_symbol | 1)) + 2);
    // The floor comes after the cap, so it can lift the log above max_log. With total 1000,
    // max_symbol 35 and max_log 9, both the first estimate and the floor are 7.
    if (log < min_bits) log = min_bits;
    return static_cast<uint32_t>(std::max(log, 5));
}

void fse_normalize(int16_t* norm, const uint32_t* counts, uint32_t max_symbol, uint32_t total,
                   uint32_t log) {
    // Where a small share is rounded up rather than down, in millionths of the step.
    static const uint32_t rest_to_beat[8] = {0, 473195, 504333, 520860, 550000, 700000, 750000, 830000};
    const uint64_t size = uint64_t{1} << log;
    const uint32_t low = total >> log;
    uint32_t largest = 0, used = 0;
    int32_t largest_value = 0, sum = 0;
    for (uint32_t s = 0; s <= max_symbol; s++) {
        uint32_t f = counts[s];
        if (!f) { norm[s] = 0; continue; }
        used++;
        int32_t v;
        if (f <= low) {
            v = 1;
        } else {
            // Here f exceeds total / size, so v is at least 1 and no symbol in use loses its slot.
            // With total 100, log 5 and f = 5, scaled is 160: v is 1, and the rest of 60 is enough
            // to round it up to 2.
            uint64_t scaled = uint64_t{f} * size;
            v = static_cast<int32_t>(scaled / total);
            if (v < 8 && (scaled % total) * 1024 > uint64_t{total} * (rest_to_beat[v] / 1024)) v++;
        }
        norm[s] = static_cast<int16_t>(v);
        sum += v;
        if (v > largest_value) largest_value = v, largest = s;
    }
    int32_t diff = static_cast<int32_t>(size) - sum;
    // The most frequent symbol absorbs the rounding error, as a slot more or less costs it least,
    // but it may not lose half its share: at 10 slots, a diff of -4 is taken and -5 is not.
    if (diff >= 0 || -diff < (largest_value >> 1)) {
        norm[largest] = static_cast<int16_t>(norm[largest] + diff);
        return;
    }
    // Rounding went too far: share the table in proportion instead, one slot each at least.
    sum = 0, largest_value = 0;
    for (uint32_t s = 0; s <= max_symbol; s++) {
        if (!counts[s]) continue;
        // The shares are rounded down, so their sum cannot pass size, and what is left over goes
        // to the largest. This needs used <= size.
        int32_t v = static_cast<int32_t>((size - used) * counts[s] / total) + 1;
        norm[s] = static_cast<int16_t>(v);
        sum += v;
        if (v > largest_value) largest_value = v, largest = s;
    }
    norm[largest] = static_cast<int16_t>(norm[largest] + static_cast<int32_t>(size) - sum);
}

size_t fse_write_description(uint8_t* dst, size_t capacity, const int16_t* norm,
                             uint32_t max_symbol, uint32_t log) {
    bit_writer_t w(dst, capacity);
    w.add(log - 5, 4);
    // One more than the slots still to describe, so the loop ends at 1.
    int32_t remaining = (1 << log) + 1;
    int32_t threshold = 1 << log;
    uint32_t nb = log + 1;
    uint32_t s = 0;
    while (remaining > 1 && s <= max_symbol) {
        int32_t count = norm[s++];
        // value lies in 0 to remaining, and the codes left spare by nb bits shorten the small
        // ones. At log 5 the first max is 30: values 0 to 29 take 5 bits, 30 and 31 take 6, and 32
        // and 33 are written as 62 and 63, whose low 5 bits are not below 30 either.
        int32_t max = 2 * threshold - 1 - remaining;
        int32_t value = count + 1;
        remaining -= count < 0 ? -count : count;
        if (value < max) w.add(static_cast<uint32_t>(value), nb - 1);
        else if (value >= threshold) w.add(static_cast<uint32_t>(value + max), nb);
        else w.add(static_cast<uint32_t>(value), nb);
        while (remaining < threshold) nb--, threshold >>= 1;
        if (count == 0) {
            // A run of further zeros: 2-bit repeat counts, 3 meaning three more and go on.
            uint32_t run = 0;
            while (s + run <= max_symbol && norm[s + run] == 0) run++;
            s += run;
            for (; run >= 3; run -= 3) {
                w.add(3, 2);
                if (w.count > 48) w.flush();
            }
            // Written even when run is 0, because a repeat count below 3 is what ends the run: 7
            // further zeros give 3, 3, 1.
            w.add(run, 2);
        }
        w.flush();
    }
    return w.finish();
}

void fse_build_ctable(fse_ctable_t& t, const int16_t* norm, uint32_t max_symbol, uint32_t log) {
    const uint32_t size = 1u << log, mask = size - 1;
    // Room for a log of 9 at most. The shares, with -1 taken as one slot, must fill the table
    // exactly, since every cell is read below.
    uint8_t spread[1 << 9];
    uint32_t high = size - 1;
    for (uint32_t s = 0; s <= max_symbol; s++)
        if (norm[s] == -1) spread[high--] = static_cast<uint8_t>(s);
    // Odd for a log of 5 or more, so the walk meets each cell once before it repeats: at size 32
    // the step is 23 and the cells go 0, 23, 14, 5. Cells above high already belong to the -1
    // symbols and are stepped over.
    const uint32_t step = (size >> 1) + (size >> 3) + 3;
    uint32_t pos = 0;
    for (uint32_t s = 0; s <= max_symbol; s++) {
        for (int32_t i = 0; i < norm[s]; i++) {
            spread[pos] = static_cast<uint8_t>(s);
            do pos = (pos + step) & mask; while (pos > high);
        }
    }
    uint32_t next[256];
    uint32_t total = 0;
    t.log = log;
    for (uint32_t s = 0; s <= max_symbol; s++) {
        fse_symbol_t& sym = t.symbols[s];
        int32_t n = norm[s];
        next[s] = total;
        if (n == 0) {
            sym = {0, ((log + 1) << 16) - size};
        } else if (n == -1 || n == 1) {
            // Handled apart because highbit(n - 1) would be asked for the top bit of 0.
            sym = {static_cast<int32_t>(total) - 1, (log << 16) - size};
            total += 1;
        } else {
            uint32_t most = log - highbit(static_cast<uint32_t>(n) - 1);
            // Adding the second field to a state and shifting right by 16 gives the bits to emit.
            // At log 5 with n = 3, most is 4: states 48 to 63 emit 4 bits and 32 to 47 emit 3,
            // which leaves 3 to 5, and the first field turns that into the symbol's own three
            // entries of states.
            sym = {static_cast<int32_t>(total) - n, (most << 16) - (static_cast<uint32_t>(n) << most)};
            total += static_cast<uint32_t>(n);
        }
    }
    uint32_t first[256];
    // The fill below advances next, so the start of each symbol's range is kept for first_state.
    for (uint32_t s = 0; s <= max_symbol; s++) first[s] = next[s];
    for (uint32_t i = 0; i < size; i++) t.states[next[spread[i]]++] = static_cast<uint16_t>(size + i);
    for (uint32_t s = 0; s <= max_symbol; s++)
        t.first_state[s] = norm[s] ? t.states[first[s]] : 0;
}

}  // namespace zstd_enc
