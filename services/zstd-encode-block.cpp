// The block writer: a compressed block when its sections save enough, else an RLE or raw block.
#include <cstring>
#include <new>

#include "services/zstd-encode-entropy.h"

namespace zstd_enc {

namespace {

// Turns one block's literals and sequences into its final bytes. write_block views the whole
// sequence store, write_part tries write_body three bytes past out and then picks the block type,
// and put_header fills the gap last, when type and size are known. Both sections of a body work in
// the same entropy_t, a single piece of memory sized by entropy_size.
size_t align64(size_t n) { return (n + 63) & ~size_t{63}; }

void put_header(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
    out[2] = static_cast<uint8_t>(value >> 16);
}

// Eight bytes a step: every block is tested (a byte a step took as long as level 1's finder on
// incompressible input).
bool all_equal(const uint8_t* p, uint32_t size) {
    if (size < 8) {
        for (uint32_t i = 1; i < size; i++)
            if (p[i] != p[0]) return false;
        return size > 0;
    }
    uint64_t want = p[0] * 0x0101010101010101ull, w;
    for (uint32_t i = 0; i + 8 <= size; i += 8) {
        std::memcpy(&w, p + i, 8);
        if (w != want) return false;
    }
    // The tail is tested with a load that overlaps bytes already seen: for size 13 the loop reads
    // bytes 0 to 7 and this reads 5 to 12.
    std::memcpy(&w, p + size - 8, 8);
    return w == want;
}

}  // namespace

size_t entropy_size(uint32_t seq_capacity) {
    return align64(sizeof(entropy_t)) + align64(size_t{4} * seq_capacity);
}

entropy_t* entropy_init(void* memory, uint32_t seq_capacity) {
    auto* base = static_cast<uint8_t*>(memory);
    auto* e = new (memory) entropy_t{};
    e->seq_codes = reinterpret_cast<uint32_t*>(base + align64(sizeof(entropy_t)));
    return e;
}

size_t write_body(entropy_t& e, uint8_t* dst, size_t capacity, const seq_view_t& v) {
    if (capacity < 2) return 0;
    // One byte is held back from the literals for the sequence section; a 0 from either section
    // fails the whole body.
    size_t lits = write_literals(e, dst, capacity - 1, v.lits, v.lit_count);
    if (!lits) return 0;
    size_t seqs = write_sequences(e, dst + lits, capacity - lits, v);
    return seqs ? lits + seqs : 0;
}

uint8_t* write_block(ctx_t& c, const uint8_t* block, uint32_t size, bool last, uint8_t* out,
                     const uint32_t saved_reps[3]) {
    const seq_store_t& s = c.seqs;
    return write_part(c, {s.lit_len, s.match_len, s.off, s.count, s.lits, s.lit_count}, block, size,
                      last, out, saved_reps);
}

uint8_t* write_part(ctx_t& c, const seq_view_t& v, const uint8_t* block, uint32_t size, bool last,
                    uint8_t* out, const uint32_t saved_reps[3]) {
    // The body must save size / 64 bytes besides the header: 6400 bytes leave a budget of 6297.
    int64_t budget = static_cast<int64_t>(size) - size / 64 - 3;
    size_t compressed = 0;
    if (budget > 1) compressed = write_body(*c.ent, out + 3, static_cast<size_t>(budget), v);
    // A failed body (0) is tested too; an empty block is not all_equal and goes out raw, as a bare
    // header.
    if (compressed <= 24 && all_equal(block, size)) {
        // Bit 0 marks the last block, bits 1 and 2 the type, and the size starts at bit 3: 1000
        // equal bytes in a last block give 8003.
        put_header(out, last | size << 3 | 2);
        out[3] = block[0];
        // A decoder updates its repeat offsets only from sequences, and this block carries none,
        // so the offsets from before it must come back or later repeat codes would name wrong
        // distances.
        std::memcpy(c.reps, saved_reps, sizeof c.reps);
        return out + 4;
    }
    if (!compressed) {
        put_header(out, last | size << 3);
        std::memcpy(out + 3, block, size);
        std::memcpy(c.reps, saved_reps, sizeof c.reps);
        return out + 3 + size;
    }
    put_header(out, last | static_cast<uint32_t>(compressed) << 3 | 4);
    return out + 3 + compressed;
}

}  // namespace zstd_enc
