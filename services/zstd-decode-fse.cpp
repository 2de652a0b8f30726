// FSE tables of the Zstandard decoder: table descriptions, decoding tables, and the literal-
// length, offset and match-length tables of the sequences section.
#include "services/zstd-decode-internal.h"
#include "services/zstd-format.h"

namespace zstd_decode {

namespace {

using zstd_format::ll_default;
using zstd_format::ml_default;
using zstd_format::of_default;
using zstd_format::ll_base;
using zstd_format::ll_bits;
using zstd_format::ml_base;
using zstd_format::ml_bits;

constexpr int sum_points(const int16_t* p, int n) {
    int s = 0;
    for (int i = 0; i < n; i++) s += p[i] < 0 ? 1 : p[i];
    return s;
}
static_assert(sum_points(ll_default, 36) == 64 && sum_points(ml_default, 53) == 64 &&
              sum_points(of_default, 29) == 32);

// Each code's values end where the next code's begin.
constexpr bool contiguous(const uint32_t* base, const uint8_t* bits, int n) {
    for (int i = 0; i + 1 < n; i++)
        if (base[i] + (1u << bits[i]) != base[i + 1]) return false;
    return true;
}
static_assert(contiguous(ll_base, ll_bits, 36) && contiguous(ml_base, ml_bits, 53));

struct kind_limits_t {
    uint32_t max_log, max_symbol, default_log;
    const int16_t* defaults;
    uint32_t default_count;
};
constexpr kind_limits_t limits[3] = {
    {9, 35, 6, ll_default, 36},
    {8, 31, 5, of_default, 29},
    {9, 52, 6, ml_default, 53},
};

seq_entry_t* table_of(workspace_t& ws, seq_kind kind) {
    return kind == literal_lengths ? ws.ll_table : kind == offsets ? ws.of_table : ws.ml_table;
}

void symbol_value(seq_kind kind, uint32_t symbol, seq_entry_t& e) {
    switch (kind) {
    case literal_lengths: e.base = ll_base[symbol], e.extra_bits = ll_bits[symbol]; break;
    case match_lengths: e.base = ml_base[symbol], e.extra_bits = ml_bits[symbol]; break;
    case offsets: e.base = 1u << symbol, e.extra_bits = static_cast<uint8_t>(symbol); break;
    }
}

// Forward little-endian bits of src[0, n); reads past the end give zeros and are caught by
// the caller's size check.
struct forward_bits_t {
    const uint8_t* src;
    size_t n;
    size_t bit = 0;
    uint32_t peek(uint32_t count) const {  // count <= 16
        size_t at = bit >> 3;
        uint32_t v = 0;
        for (size_t i = 0; i < 3 && at + i < n; i++)
            v |= static_cast<uint32_t>(src[at + i]) << (8 * i);
        return (v >> (bit & 7)) & ((1u << count) - 1);
    }
};

}  // namespace

size_t read_fse_counts(workspace_t& ws, const uint8_t* src, size_t n, uint32_t max_log,
                       uint32_t max_symbol_allowed, uint32_t& log, uint32_t& max_symbol) {
    if (n == 0) return 0;
    forward_bits_t in{src, n};
    log = in.peek(4) + 5;
    in.bit = 4;
    if (log > max_log) return 0;
    int32_t remaining = (1 << log) + 1;
    int32_t threshold = 1 << log;
    uint32_t nb_bits = log + 1;
    uint32_t symbol = 0;
    while (remaining > 1) {
        if (symbol > max_symbol_allowed) return 0;
        int32_t max = 2 * threshold - 1 - remaining;
        int32_t v = static_cast<int32_t>(in.peek(nb_bits));
        int32_t value;
        if ((v & (threshold - 1)) < max) {
            value = v & (threshold - 1);
            in.bit += nb_bits - 1;
        } else {
            value = v;
            if (value >= threshold) value -= max;
            in.bit += nb_bits;
        }
        int16_t count = static_cast<int16_t>(value - 1);
        remaining -= count < 0 ? 1 : count;
        ws.norm[symbol++] = count;
        if (count == 0) {
            for (;;) {
                uint32_t repeat = in.peek(2);
                in.bit += 2;
                if (symbol + repeat > max_symbol_allowed + 1) return 0;
                for (uint32_t i = 0; i < repeat; i++) ws.norm[symbol++] = 0;
                if (repeat != 3) break;
            }
        }
        while (remaining < threshold) {
            nb_bits--;
            threshold >>= 1;
        }
    }
    size_t used = (in.bit + 7) >> 3;
    if (remaining != 1 || used > n) return 0;
    max_symbol = symbol - 1;
    return used;
}

namespace {

// The symbols of the counts in ws.norm spread over the 2^log cells of a table: sym[u] gets cell
// u's symbol, and ws.next[s] each symbol's count (1 for a count of -1, whose symbols take the
// last cells). False when the counts do not fill the table.
bool spread_symbols(workspace_t& ws, uint32_t log, uint32_t max_symbol, uint8_t* sym) {
    uint32_t size = 1u << log;
    uint32_t high = size - 1;
    // The other symbols in order, each as many times as its count, written 8 at a time.
    uint8_t order[512 + 8];
    uint32_t n = 0;
    for (uint32_t s = 0; s <= max_symbol; s++) {
        int count = ws.norm[s];
        if (count == -1) {
            ws.next[s] = 1;
            high--;
            continue;
        }
        ws.next[s] = static_cast<uint16_t>(count);
        if (n + static_cast<uint32_t>(count) > size) return false;
        uint64_t pattern = s * uint64_t{0x0101010101010101};
        for (int i = 0; i < count; i += 8) std::memcpy(order + n + i, &pattern, 8);
        n += static_cast<uint32_t>(count);
    }
    if (n != high + 1) return false;
    // They go to the cells a fixed step apart (odd, so every cell comes once), passing over
    // the last cells: each cell is written and the order only moves on below them, with no
    // branch to guess; the last cells get their symbols after.
    uint32_t step = (size >> 1) + (size >> 3) + 3, mask = size - 1, at = 0, j = 0;
    for (uint32_t k = 0; k < size; k++) {
        sym[at] = order[j];
        j += at <= high;
        at = (at + step) & mask;
    }
    for (uint32_t s = 0, top = size - 1; s <= max_symbol; s++)
        if (ws.norm[s] == -1) sym[top--] = static_cast<uint8_t>(s);
    return true;
}

}  // namespace

bool build_fse_table(workspace_t& ws, fse_entry_t* table, uint32_t log, uint32_t max_symbol) {
    uint8_t sym[512];
    if (!spread_symbols(ws, log, max_symbol, sym)) return false;
    uint32_t size = 1u << log;
    for (uint32_t u = 0; u < size; u++) {
        uint32_t x = ws.next[sym[u]]++;
        uint32_t nb = log - high_bit(x);
        table[u] = fse_entry_t{static_cast<uint16_t>((x << nb) - size), static_cast<uint8_t>(nb),
                               sym[u]};
    }
    return true;
}

ptrdiff_t read_sequence_table(workspace_t& ws, seq_kind kind, uint32_t mode, const uint8_t* src,
                              size_t n) {
    const kind_limits_t& lim = limits[kind];
    seq_entry_t* table = table_of(ws, kind);
    if (mode == 3) return ws.seq_log[kind] < 0 ? -1 : 0;  // repeat the previous table
    if (mode == 1) {                                       // one symbol, no bits
        if (n < 1 || src[0] > lim.max_symbol) return -1;
        table[0] = seq_entry_t{0, 0, 0, 0};
        symbol_value(kind, src[0], table[0]);
        if (kind == offsets) ws.of_max_code = src[0];
        ws.seq_log[kind] = 0;
        return 1;
    }
    uint32_t log, max_symbol;
    size_t used = 0;
    if (mode == 0) {
        log = lim.default_log;
        max_symbol = lim.default_count - 1;
        std::memcpy(ws.norm, lim.defaults, lim.default_count * sizeof(int16_t));
    } else {
        used = read_fse_counts(ws, src, n, lim.max_log, lim.max_symbol, log, max_symbol);
        if (used == 0) return -1;
    }
    uint8_t sym[512];
    if (!spread_symbols(ws, log, max_symbol, sym)) return -1;
    // Each symbol's value once, then the entries: the kind is not switched on per entry.
    seq_entry_t values[53];
    for (uint32_t s = 0; s <= max_symbol; s++) symbol_value(kind, s, values[s]);
    uint32_t size = 1u << log;
    for (uint32_t u = 0; u < size; u++) {
        uint32_t x = ws.next[sym[u]]++;
        uint32_t nb = log - high_bit(x);
        seq_entry_t entry = values[sym[u]];
        entry.next = static_cast<uint16_t>((x << nb) - size);
        entry.nb_bits = static_cast<uint8_t>(nb);
        table[u] = entry;
    }
    if (kind == offsets) ws.of_max_code = max_symbol;
    ws.seq_log[kind] = static_cast<int>(log);
    return static_cast<ptrdiff_t>(used);
}

}  // namespace zstd_decode
