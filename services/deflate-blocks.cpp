// The compressor's block writer: one block of symbols as stored, fixed or dynamic Huffman data,
// whichever costs the fewest bits.
#include <array>

#include "services/deflate-internal.h"
#include "services/huffman-lengths.h"

namespace deflate_coder {
namespace {

using namespace deflate_format;

// Canonical codes (RFC 1951, 3.2.2) for lens[0..n), bit-reversed for least-significant-first
// output.
void make_codes(const uint8_t* lens, int n, uint32_t* codes) {
    // next[l] is the next code to hand out at length l; the loop below also writes next[max_bits +
    // 1], hence the extra slot. Lengths 2, 1, 3, 3 give next[1] = 0, next[2] = 2, next[3] = 6, so
    // the codes before reversal are 10, 0, 110, 111.
    uint32_t count[max_bits + 1] = {}, next[max_bits + 2] = {};
    for (int s = 0; s < n; s++) count[lens[s]]++;
    count[0] = 0;
    for (int l = 1; l <= max_bits; l++) next[l + 1] = (next[l] + count[l]) << 1;
    for (int s = 0; s < n; s++)
        if (lens[s]) codes[s] = reverse_bits(next[lens[s]]++, lens[s]);
}

// Literal/length and distance codes are numbered separately, each from zero, but share the arrays
// at the offsets the workspace uses, so write_symbols can take either set.
struct fixed_code_t {
    std::array<uint8_t, 320> lens;
    std::array<uint32_t, 320> codes;
    fixed_code_t() {
        for (int s = 0; s < 320; s++) lens[s] = fixed_length(s);
        make_codes(lens.data(), lit_symbols, codes.data());
        make_codes(lens.data() + dist_offset, 32, codes.data() + dist_offset);
    }
};

// Built on the first call, then shared unchanged.
const fixed_code_t& fixed_code() {
    static const fixed_code_t code;
    return code;
}

// One code-length symbol of the run-length coded lengths, with its extra bits.
struct rle_t {
    uint8_t symbol, extra;
};

// Run-length codes lens[0..n) into out (appending) and counts the code-length symbols.
int run_length_code(const uint8_t* lens, int n, rle_t* out, int k, uint32_t* freq) {
    auto emit = [&](int symbol, int extra) {
        out[k++] = {static_cast<uint8_t>(symbol), static_cast<uint8_t>(extra)};
        freq[symbol]++;
    };
    // A nonzero run first sends its length and then repeats it 3 to 6 times with symbol 16, so it
    // spans 4 to 7. With previous at -1, no run carries over from an earlier call.
    int previous = -1, max_run = lens[0] == 0 ? 138 : 7, min_run = lens[0] == 0 ? 3 : 4;
    for (int i = 0; i < n;) {
        int value = lens[i], run = 1;
        while (run < max_run && i + run < n && lens[i + run] == value) run++;
        i += run;
        if (run < min_run) {
            while (run--) emit(value, 0);
        } else if (value != 0) {
            // After the same value the length need not be sent again. Eight 5s become 5, then 16
            // with extra 3 (six repeats), then a single 5.
            if (value != previous) {
                emit(value, 0);
                run--;
            }
            emit(16, run - 3);
        } else if (run <= 10) {
            emit(17, run - 3);
        } else {
            // Symbol 18 covers 11 to 138 zeros: 20 zeros are sent with extra 9.
            emit(18, run - 11);
        }
        previous = value;
        int next = i < n ? lens[i] : -1;
        if (next == 0) max_run = 138, min_run = 3;
        else if (next == value) max_run = 6, min_run = 3;
        else max_run = 7, min_run = 4;
    }
    return k;
}

constexpr uint8_t clen_extra(int symbol) { return symbol == 16 ? 2 : symbol == 17 ? 3 : symbol == 18 ? 7 : 0; }

void write_symbols(const workspace_t& w, int n, const uint8_t* lens, const uint32_t* codes, bit_writer_t& out) {
    for (int i = 0; i < n; i++) {
        uint32_t sym = w.symbols[i];
        if (is_literal(sym)) {
            out.put(codes[sym], lens[sym]);
            continue;
        }
        // A match of length 14 at distance 10 has lm3 = 11: length symbol 266 (base 13) with extra
        // 1, and distance code 6 (base 9) with extra 1.
        uint32_t lm3 = sym & 0xFF, dist = sym >> 8;
        int lc = length_code(lm3), dc = distance_code(dist);
        int ls = 257 + lc, ds = dist_offset + dc;
        // Code and extra bits go out in one put: at most 15 + 5 bits here and 15 + 13 below,
        // within its limit of 32.
        out.put(codes[ls] | (lm3 + 3 - length_base[lc]) << lens[ls], lens[ls] + length_extra[lc]);
        out.put(codes[ds] | (dist - distance_base[dc]) << lens[ds], lens[ds] + distance_extra[dc]);
    }
    out.put(codes[256], lens[256]);
}

}  // namespace

// Expects w.freq to count the block's symbols already. Lengths are built first, since they alone
// give the cost of each form; codes are made only if the dynamic form wins.
void write_block(workspace_t& w, bit_writer_t& out, const block_t& block) {
    const int64_t n = block.bytes;
    const bool final = block.final;
    uint32_t* freq = w.freq;
    // The end-of-block symbol is written once per block but is not among w.symbols. The hlit trim
    // below also relies on its length being nonzero to stop at 257 or above.
    freq[256] = 1;
    huffman::build_lengths(freq, 286, max_bits, w.lens);
    w.lens[286] = w.lens[287] = 0;
    huffman::build_lengths(freq + dist_offset, 30, max_bits, w.lens + dist_offset);
    w.lens[dist_offset + 30] = w.lens[dist_offset + 31] = 0;

    // Trailing unused symbols are not sent. At least one distance length stays, even in a block
    // without matches, because the header stores hdist - 1.
    int hlit = 286, hdist = 30;
    while (w.lens[hlit - 1] == 0) hlit--;
    while (hdist > 1 && w.lens[dist_offset + hdist - 1] == 0) hdist--;
    // Each entry covers at least one length, so 286 + 30 entries is the most needed.
    rle_t rle[320];
    uint32_t* clen_freq = freq + clen_offset;
    int n_rle = run_length_code(w.lens, hlit, rle, 0, clen_freq);
    n_rle = run_length_code(w.lens + dist_offset, hdist, rle, n_rle, clen_freq);
    uint8_t* clen_lens = w.lens + clen_offset;
    huffman::build_lengths(clen_freq, 19, 7, clen_lens);
    int hclen = 19;
    while (hclen > 4 && clen_lens[code_length_order[hclen - 1]] == 0) hclen--;

    // The cost of each form, in bits.
    const fixed_code_t& fixed = fixed_code();
    // The 17 bits are the 3-bit block header plus 14 for the three counts.
    uint64_t extra = 0, dynamic = 17 + 3 * uint64_t(hclen), fixed_cost = 3;
    for (int s = 0; s < 19; s++) dynamic += uint64_t{clen_freq[s]} * (clen_lens[s] + clen_extra(s));
    for (int s = 0; s < 286; s++) {
        dynamic += uint64_t{freq[s]} * w.lens[s];
        fixed_cost += uint64_t{freq[s]} * fixed.lens[s];
        // Extra bits cost the same in both Huffman forms, so they are summed once and added to
        // each.
        if (s > 256) extra += uint64_t{freq[s]} * length_extra[s - 257];
    }
    for (int s = 0; s < 30; s++) {
        dynamic += uint64_t{freq[dist_offset + s]} * w.lens[dist_offset + s];
        fixed_cost += uint64_t{freq[dist_offset + s]} * 5;
        extra += uint64_t{freq[dist_offset + s]} * distance_extra[s];
    }
    dynamic += extra;
    fixed_cost += extra;
    // A stored piece holds at most 65535 bytes: 70000 bytes take two pieces, and an empty block
    // still takes one.
    uint64_t p = out.pending_bits(), pieces = n == 0 ? 1 : (uint64_t(n) + 65534) / 65535;
    // The first piece pays for its 3-bit header padded to a byte boundary: with 6 bits pending
    // that is 10 bits. Each later piece starts aligned and costs 8 + 32 bits beside its data.
    uint64_t stored = ((p + 3 + 7) & ~uint64_t{7}) - p + 32 + 40 * (pieces - 1) + 8 * uint64_t(n);

    // Stored wins ties; between the other two, fixed does.
    if (stored <= dynamic && stored <= fixed_cost) {
        int64_t at = 0;
        do {
            int64_t piece = std::min<int64_t>(n - at, 65535);
            bool last = at + piece == n;
            // Only the last piece may carry the final bit, or a decoder would stop early.
            out.put(final && last ? 1 : 0, 3);
            out.align();
            // The length in the low half, its ones' complement in the high half.
            out.put(static_cast<uint32_t>(piece) | static_cast<uint32_t>(piece ^ 0xFFFF) << 16, 32);
            out.flush_bytes();
            out.bytes(block.input + at, piece);
            at += piece;
        } while (at < n);
    } else if (dynamic < fixed_cost) {
        make_codes(w.lens, 286, w.codes);
        make_codes(w.lens + dist_offset, 30, w.codes + dist_offset);
        make_codes(clen_lens, 19, w.codes + clen_offset);
        // The final flag is bit 0 and the block type the two bits above it: type 2 here, type 1
        // for fixed.
        out.put((final ? 1 : 0) | 4, 3);
        out.put(static_cast<uint32_t>(hlit - 257) | static_cast<uint32_t>(hdist - 1) << 5 |
                    static_cast<uint32_t>(hclen - 4) << 10, 14);
        for (int i = 0; i < hclen; i++) out.put(clen_lens[code_length_order[i]], 3);
        const uint32_t* clen_codes = w.codes + clen_offset;
        for (int i = 0; i < n_rle; i++) {
            int s = rle[i].symbol;
            out.put(clen_codes[s] | uint32_t{rle[i].extra} << clen_lens[s], clen_lens[s] + clen_extra(s));
        }
        write_symbols(w, block.symbols, w.lens, w.codes, out);
    } else {
        out.put((final ? 1 : 0) | 2, 3);
        write_symbols(w, block.symbols, fixed.lens.data(), fixed.codes.data(), out);
    }
    // Clears all three ranges; run_length_code adds to the code-length counts, so leftovers would
    // distort the next block.
    std::memset(freq, 0, sizeof w.freq);
}

}  // namespace deflate_coder
