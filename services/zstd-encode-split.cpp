// The block splitter (optimal strategies on large inputs): a block whose statistics change
// half-way codes smaller as several blocks, each with tables of its own. Ranges of sequences are
// halved while trial encodings of the halves come out smaller than the whole.
#include <cstring>

#include "services/zstd-encode-entropy.h"

namespace zstd_enc {

namespace {

constexpr uint32_t min_split_sequences = 300;
constexpr uint32_t max_split_points = 196;

struct splitter_t {
    ctx_t& c;
    uint32_t tail;  // literals after the last sequence
    uint32_t points[max_split_points];
    uint32_t count = 0;

    // The literals before sequence i and the input bytes they and their matches cover.
    uint32_t lits_before(uint32_t i) const {
        uint32_t n = 0;
        for (uint32_t k = 0; k < i; k++) n += c.seqs.lit_len[k];
        return n;
    }
    uint32_t bytes_before(uint32_t i) const {
        uint32_t n = 0;
        for (uint32_t k = 0; k < i; k++) n += c.seqs.lit_len[k] + c.seqs.match_len[k];
        return n;
    }

    seq_view_t view(uint32_t a, uint32_t b) const {
        const seq_store_t& s = c.seqs;
        uint32_t first = lits_before(a);
        uint32_t lits = lits_before(b) - first + (b == s.count ? tail : 0);
        return {s.lit_len + a, s.match_len + a, s.off + a, b - a, s.lits + first, lits};
    }

    // The size of sequences [a, b) as one block: a trial encoding, or the raw size.
    uint32_t trial(uint32_t a, uint32_t b) const {
        uint32_t raw = bytes_before(b) - bytes_before(a) + (b == c.seqs.count ? tail : 0);
        size_t size = write_body(*c.ent, c.scratch, c.scratch_size, view(a, b));
        return 3 + (size && size < raw ? static_cast<uint32_t>(size) : raw);
    }

    void split(uint32_t a, uint32_t b, uint32_t estimate) {
        if (b - a < min_split_sequences || count >= max_split_points) return;
        uint32_t mid = (a + b) / 2;
        uint32_t left = trial(a, mid), right = trial(mid, b);
        if (left + right >= estimate) return;
        split(a, mid, left);
        if (count < max_split_points) points[count++] = mid;
        split(mid, b, right);
    }

    // Codes the offsets of sequences [a, b) against the repeat offsets as they stand.
    void resolve(uint32_t a, uint32_t b, uint32_t reps[3]) {
        for (uint32_t i = a; i < b; i++) {
            uint32_t ll = c.seqs.lit_len[i];
            c.seqs.off[i] = offset_value(reps, c.distances[i], ll);
            apply_offset(reps, c.seqs.off[i], ll);
        }
    }
};

}  // namespace

uint8_t* split_block(ctx_t& c, const uint8_t* block, uint32_t size, bool last, uint8_t* out,
                     const uint32_t saved_reps[3]) {
    seq_store_t& s = c.seqs;
    splitter_t sp{c, 0, {}, 0};
    sp.tail = s.lit_count - sp.lits_before(s.count);
    sp.split(0, s.count, sp.trial(0, s.count));
    if (!sp.count) return write_block(c, block, size, last, out, saved_reps);

    // The distance each sequence names, so that every part can code it afresh.
    uint32_t reps[3] = {saved_reps[0], saved_reps[1], saved_reps[2]};
    for (uint32_t i = 0; i < s.count; i++) c.distances[i] = apply_offset(reps, s.off[i], s.lit_len[i]);

    uint8_t* const start = out;
    std::memcpy(reps, saved_reps, sizeof reps);
    uint32_t a = 0, from = 0;
    for (uint32_t k = 0; k <= sp.count; k++) {
        uint32_t b = k < sp.count ? sp.points[k] : s.count;
        uint32_t to = k < sp.count ? sp.bytes_before(b) : size;
        uint32_t part_reps[3] = {reps[0], reps[1], reps[2]};
        sp.resolve(a, b, reps);
        std::memcpy(c.reps, reps, sizeof reps);
        out = write_part(c, sp.view(a, b), block + from, to - from, last && k == sp.count, out, part_reps);
        std::memcpy(reps, c.reps, sizeof reps);  // a raw or RLE part put the old ones back
        if (out - start > static_cast<ptrdiff_t>(size)) {
            // The parts cost more than the bytes: the block goes whole after all.
            std::memcpy(reps, saved_reps, sizeof reps);
            sp.resolve(0, s.count, reps);
            std::memcpy(c.reps, reps, sizeof reps);
            return write_block(c, block, size, last, start, saved_reps);
        }
        a = b, from = to;
    }
    return out;
}

}  // namespace zstd_enc
