// The Zstandard encoder's entry: the bound, the workspace, the frame header and the cut into
// blocks. The finders (zstd-encode-fast, -lazy, -optimal) turn each block into sequences; the
// block writer and splitter (zstd-encode-block, -split) write them.
#include "services/zstd-encode.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "runtime/raise.h"
#include "runtime/platform/platform.h"
#include "services/zstd-encode-internal.h"
#include "services/zstd-encode-optimal.h"

namespace zstd_enc {

namespace {

constexpr size_t stack_workspace = 32768;

size_t align64(size_t n) { return (n + 63) & ~size_t{63}; }

// Where each part of the workspace lies; computed once for the sizes, then laid over memory.
struct layout_t {
    size_t hash, chain, hash3, lit_len, match_len, off, lits, opt, ent, scratch, total;
};

layout_t plan(const params_t& p, uint32_t block_size, uint32_t seq_capacity) {
    layout_t l{};
    size_t at = 0;
    auto take = [&](size_t bytes) { size_t here = at; at += align64(bytes); return here; };
    l.hash = take(size_t{4} << p.hash_log);
    // Rows of tags: a byte per entry and a head per row.
    size_t rows = p.row_log ? (size_t{1} << p.hash_log) + (size_t{1} << (p.hash_log - p.row_log))
                            : 0;
    l.chain = take(p.strategy == fast ? 0 : p.row_log ? rows : size_t{4} << p.chain_log);
    l.hash3 = take(p.hash3_log ? size_t{4} << p.hash3_log : 0);
    l.lit_len = take(size_t{4} * seq_capacity);
    l.match_len = take(size_t{4} * seq_capacity);
    l.off = take(size_t{4} * seq_capacity);
    l.lits = take(block_size + 16);
    l.opt = take(p.strategy >= btopt ? sizeof(opt_state_t) : 0);
    l.ent = take(entropy_size(seq_capacity));
    l.scratch = take(p.split ? align64(block_size + 64) + size_t{4} * seq_capacity : 0);
    l.total = at + 512;
    return l;
}

// Operating-system memory for a large workspace: whole zeroed pages. A workspace of 4 MB or more
// (the match tables of levels 9 and up on large inputs) is laid from a 2 MB boundary and advised
// for huge pages: its tables are read and written at random all over, and with small pages each
// of their pages costs a fault and their lookups miss the TLB. The bytes before the boundary are
// never touched, so they take address space only.
struct os_block_t {
    static constexpr size_t huge = size_t{2} << 20;
    void* p = nullptr;
    size_t size = 0;
    uint8_t* start = nullptr;
    size_t usable() const { return p ? size - static_cast<size_t>(start - static_cast<uint8_t*>(p)) : 0; }
    void map(size_t n) {
        size = (n + 4095) & ~size_t{4095};
        bool large = size >= 2 * huge;
        if (large) size += huge;
        p = platform::alloc_virtual(size);
        if (!p) fire(err::internal_no_memory);
        start = static_cast<uint8_t*>(p);
        if (large) {
            start = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + huge - 1) & ~(huge - 1));
            platform::advise_filled_soon(start, n);
        }
    }
    void release() {
        if (p) platform::free_virtual(p, size);  // a refused release only leaks the pages
        p = nullptr, size = 0, start = nullptr;
    }
};

// The workspace of the last call on this thread, kept for the next one: mapping fresh pages on
// every call cost a page fault per 4 KB touched (and the kernel's zeroing), a sixth of level 1's
// time on an 8 MB input. A call takes it out of the slot (so a call made during another, or on
// another thread, maps its own), and puts it back at its end when it is no larger than the
// bound; a larger request releases the kept one first. Released when the thread ends.
constexpr size_t kept_max = size_t{16} << 20;

struct kept_t {
    os_block_t block;
    ~kept_t() { block.release(); }
};
thread_local kept_t kept;

// A workspace for one call, back in the slot (or released) when the call ends, however it ends.
struct workspace_t {
    os_block_t block;
    bool reused = false;
    explicit workspace_t(size_t n) {
        if (kept.block.usable() >= n) {
            block = kept.block, reused = true;
        } else {
            kept.block.release();  // too small: mapping beside it would raise the peak
            block.map(n);
        }
        kept.block = os_block_t{};
    }
    ~workspace_t() {
        if (block.size <= kept_max + os_block_t::huge && !kept.block.p) kept.block = block;
        else block.release();
    }
    workspace_t(const workspace_t&) = delete;
    workspace_t& operator=(const workspace_t&) = delete;
};

uint8_t* write_header(uint8_t* out, uint32_t n, uint32_t window_log) {
    static const uint8_t magic[4] = {0x28, 0xB5, 0x2F, 0xFD};
    std::memcpy(out, magic, 4);
    out += 4;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; i++) *out++ = static_cast<uint8_t>(v >> (8 * i));
    };
    if ((uint64_t{1} << window_log) < n) {
        *out++ = 0x80;
        *out++ = static_cast<uint8_t>((window_log - 10) << 3);
        put32(n);
    } else if (n <= 255) {
        *out++ = 0x20;
        *out++ = static_cast<uint8_t>(n);
    } else if (n <= 65791) {
        *out++ = 0x60;
        *out++ = static_cast<uint8_t>(n - 256);
        *out++ = static_cast<uint8_t>((n - 256) >> 8);
    } else {
        *out++ = 0xA0;
        put32(n);
    }
    return out;
}

void find(ctx_t& c, uint32_t start, uint32_t end) {
    if (c.p.strategy == fast) find_fast(c, start, end);
    else if (c.p.strategy == dfast) find_double_fast(c, start, end);
    else if (c.p.strategy < btopt) find_lazy(c, start, end);
    else find_optimal(c, start, end);
}

uint8_t* compress_block(ctx_t& c, uint32_t start, uint32_t size, bool last, uint8_t* out) {
    uint32_t saved[3] = {c.reps[0], c.reps[1], c.reps[2]};
    const uint8_t* block = c.src + start;
    c.seqs.count = 0;
    c.seqs.lit_count = 0;
    if (static_cast<int64_t>(size) - size / 64 - 3 <= 1) return write_block(c, block, size, last, out, saved);
    if (c.p.strategy == btultra2 && !c.have_stats && size > 8) {
        // A first run only to learn the statistics; the second starts from a clean table.
        find(c, start, start + size);
        std::memset(c.hash, 0, size_t{4} << c.p.hash_log);
        if (c.hash3) std::memset(c.hash3, 0, size_t{4} << c.p.hash3_log);
        c.next_fill = start;
        c.opt->next_fill3 = start;
        std::memcpy(c.reps, saved, sizeof saved);
        c.seqs.count = 0;
        c.seqs.lit_count = 0;
    }
    find(c, start, start + size);
    if (c.p.split && c.seqs.count >= 300) return split_block(c, block, size, last, out, saved);
    return write_block(c, block, size, last, out, saved);
}

}  // namespace

}  // namespace zstd_enc

namespace compress {

int64_t zstd_compress_bound(uint64_t n) {
    // In 64 bits: near 2^31 the sum no longer fits 32.
    if (n > (uint64_t{1} << 40)) return INT64_MAX;
    uint64_t blocks = std::max<uint64_t>(1, (n + zstd_enc::block_max - 1) / zstd_enc::block_max);
    return static_cast<int64_t>(n + 3 * blocks + 10);
}

int32_t zstd_compress(uint8_t* output, int32_t* size, const uint8_t* input, size_t length,
                      int32_t level) {
    using namespace zstd_enc;
    int64_t bound = zstd_compress_bound(length);
    if (bound > INT32_MAX) {
        *size = 0;
        return invalid_data;
    }
    if (!output || *size < bound) {
        *size = static_cast<int32_t>(bound);
        return too_small;
    }
    *size = static_cast<int32_t>(zstd_enc::compress_frame(output, input, static_cast<uint32_t>(length),
                                                          derive_params(length, level)));
    return ok;
}

}  // namespace compress

namespace zstd_enc {

size_t compress_frame(uint8_t* output, const uint8_t* input, uint32_t n, const params_t& p) {
    uint8_t* out = write_header(output, n, p.window_log);
    if (n == 0) {
        const uint8_t empty_last[3] = {1, 0, 0};
        std::memcpy(out, empty_last, 3);
        return static_cast<size_t>(out + 3 - output);
    }

    uint32_t block_size = std::min(n, block_max);
    uint32_t seq_capacity = block_size / (p.match_min == 3 ? 3 : 4) + 2;
    layout_t l = plan(p, block_size, seq_capacity);
    alignas(64) uint8_t stack_memory[stack_workspace];
    uint8_t* base = stack_memory;
    std::optional<workspace_t> heap;
    if (l.total > stack_workspace) {
        heap.emplace(l.total);
        base = heap->block.start;
        // A kept workspace holds the last call's data: the tables (which mark empty entries with
        // 0) and the optimal parser's and the entropy stage's state are cleared; the sequences,
        // literals and the splitter's scratch are written before they are read.
        if (heap->reused) {
            std::memset(base, 0, l.lit_len);
            std::memset(base + l.opt, 0, l.scratch - l.opt);
        }
    } else {
        std::memset(stack_memory, 0, l.total);
    }

    ctx_t c{};
    c.src = input;
    c.n = n;
    c.p = p;
    c.window = (uint64_t{1} << p.window_log) < n ? 1u << p.window_log : n;
    c.hash = reinterpret_cast<uint32_t*>(base + l.hash);
    c.chain = reinterpret_cast<uint32_t*>(base + l.chain);
    c.hash3 = p.hash3_log ? reinterpret_cast<uint32_t*>(base + l.hash3) : nullptr;
    c.reps[0] = 1, c.reps[1] = 4, c.reps[2] = 8;
    c.seqs.lit_len = reinterpret_cast<uint32_t*>(base + l.lit_len);
    c.seqs.match_len = reinterpret_cast<uint32_t*>(base + l.match_len);
    c.seqs.off = reinterpret_cast<uint32_t*>(base + l.off);
    c.seqs.capacity = seq_capacity;
    c.seqs.lits = base + l.lits;
    c.opt = p.strategy >= btopt ? reinterpret_cast<opt_state_t*>(base + l.opt) : nullptr;
    c.ent = entropy_init(base + l.ent, seq_capacity);
    c.scratch = p.split ? base + l.scratch : nullptr;
    c.scratch_size = p.split ? block_size + 64 : 0;
    c.distances = p.split ? reinterpret_cast<uint32_t*>(base + l.scratch + align64(block_size + 64)) : nullptr;

    for (uint32_t pos = 0; pos < n;) {
        uint32_t bs = std::min(block_max, n - pos);
        out = compress_block(c, pos, bs, pos + bs == n, out);
        pos += bs;
    }
    return static_cast<size_t>(out - output);
}

}  // namespace zstd_enc
