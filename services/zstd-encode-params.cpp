// The level table of the Zstandard encoder and the limits derived from the input size.
#include <algorithm>

#include "services/zstd-encode-internal.h"

namespace zstd_enc {

namespace {

// Rows: window log, chain log, hash log, search log, min match, strategy, target length / 4, row
// log (the lazy strategies: 0 walks hash chains, 4 or 5 keeps rows of 16 or 32 recent positions
// per hash with a byte of tag each, and the hash log then counts all the rows' entries).
// Classes by input size n: 0 above 256 KB, 1 above 128 KB, 2 above 16 KB, 3 up to 16 KB.
//
// How the rows were chosen: nine rows are fixed (class 0 levels 3, 13, 16, 19; class 1 level
// 3; class 2 level 3; class 3 levels 1, 3, 19), so that frames stay the same. The others
// started as interpolations between them, the strategies in level order, and were then measured
// with bench/zstd-tune.sh beside the zstd tool on the bench corpus (bench/make-corpus.py; class 0:
// the whole 100 MB; classes 1-3: six slices of 200 KB, 100 KB and 16 KB taken across it, sizes
// summed). A row was changed where its level came out larger than the level before it, or slow
// for what it gained. Class 0 level 1 takes one table hashed over 6 bytes (two tables took 11%
// more instructions for output within 0.5% of its size); levels 5-12 keep rows of tags, whose
// search reads one row of 16 or 32 tags and touches the data only where a tag is equal: hash
// chains of 16 candidates cost level 9 twice the tool's time for output 0.2-1.3% larger (the
// chain walk's cache misses). Level 9 takes rows of 16 over 2^21 entries (10 MB of tables):
// within 0.06% of the tool's size on every part of the corpus. Rows of 32 over 2^20 (5 MB) were
// 1.0-1.3% larger on machine code for 14% more instructions, rows of 16 over 2^20 0.7% larger on
// the corpus, rows of 32 with a 4-byte minimum within 0.2% everywhere for 13% more instructions
// than the 5-byte one. Levels 11 and 12 over
// chains of 64 candidates took 4-5 times level 10's time; rows of 32 with an 8 MB window are
// smaller than the chains' output on the corpus, up to 0.5% larger on 8 MB slices of it, in a
// quarter of their time. Level 18 takes no 3-byte matches (which cost more than they saved);
// class 1 levels 12, 15 and 16, class 2 level 2 and class 3 levels 9, 10, 15 and 16 were
// changed for size or time too. Every level of every class is then no larger than the one
// before it; on the 100 MB corpus class 0 gives 32.04, 30.05, 29.01, 28.51, 27.35, 26.58,
// 26.42, 26.22, 25.86, 25.68, 25.49, 25.44, 25.40, 25.37, 25.28, 24.48, 23.75, 23.72 and 23.72
// MB.
const uint8_t rows[4][19][8] = {
    {
        // class 0: n > 262,144
        {19, 0, 14, 1, 6, 0, 0, 0},    // 1
        {20, 15, 16, 1, 6, 1, 0, 0},   // 2
        {21, 16, 17, 1, 5, 1, 0, 0},   // 3
        {21, 18, 18, 1, 5, 1, 0, 0},   // 4
        {21, 0, 20, 3, 5, 2, 0, 4},    // 5
        {21, 0, 20, 3, 5, 3, 0, 4},    // 6
        {21, 0, 20, 4, 5, 3, 0, 4},    // 7
        {21, 0, 20, 4, 5, 4, 0, 4},    // 8
        {22, 0, 21, 4, 5, 4, 0, 4},    // 9
        {22, 0, 22, 5, 5, 4, 0, 5},    // 10
        {23, 0, 22, 5, 5, 4, 0, 5},    // 11
        {23, 0, 23, 5, 5, 4, 0, 5},    // 12
        {22, 22, 22, 4, 5, 5, 0, 0},   // 13
        {22, 22, 22, 5, 5, 5, 0, 0},   // 14
        {22, 23, 22, 6, 5, 5, 0, 0},   // 15
        {22, 22, 22, 5, 5, 6, 12, 0},  // 16
        {23, 23, 22, 5, 4, 7, 16, 0},  // 17
        {23, 23, 22, 6, 4, 7, 32, 0},  // 18
        {23, 24, 22, 7, 3, 8, 64, 0},  // 19
    },
    {
        // class 1: 131,072 < n <= 262,144
        {18, 13, 14, 1, 6, 1, 0, 0},   // 1
        {18, 14, 14, 1, 5, 1, 0, 0},   // 2
        {18, 16, 16, 1, 4, 1, 0, 0},   // 3
        {18, 16, 17, 2, 5, 2, 0, 0},   // 4
        {18, 18, 18, 3, 5, 2, 0, 0},   // 5
        {18, 18, 19, 3, 5, 3, 0, 0},   // 6
        {18, 18, 19, 4, 4, 3, 0, 0},   // 7
        {18, 18, 19, 4, 4, 4, 0, 0},   // 8
        {18, 18, 19, 5, 4, 4, 0, 0},   // 9
        {18, 18, 19, 6, 4, 4, 0, 0},   // 10
        {18, 18, 19, 5, 4, 5, 0, 0},   // 11
        {18, 18, 19, 6, 4, 5, 0, 0},   // 12
        {18, 18, 19, 4, 4, 6, 4, 0},   // 13
        {18, 18, 19, 4, 3, 6, 8, 0},   // 14
        {18, 18, 19, 5, 4, 7, 32, 0},  // 15
        {18, 18, 19, 7, 4, 7, 64, 0},  // 16
        {18, 18, 19, 5, 3, 7, 32, 0},  // 17
        {18, 18, 19, 7, 3, 7, 64, 0},  // 18
        {18, 19, 19, 8, 3, 8, 64, 0},  // 19
    },
    {
        // class 2: 16,384 < n <= 131,072
        {17, 12, 12, 1, 5, 1, 0, 0},   // 1
        {17, 13, 13, 1, 5, 1, 0, 0},   // 2
        {17, 15, 16, 2, 5, 1, 0, 0},   // 3
        {17, 16, 17, 2, 5, 2, 0, 0},   // 4
        {17, 16, 17, 3, 4, 2, 0, 0},   // 5
        {17, 16, 17, 3, 4, 3, 0, 0},   // 6
        {17, 16, 17, 4, 4, 3, 0, 0},   // 7
        {17, 16, 17, 4, 4, 4, 0, 0},   // 8
        {17, 16, 17, 5, 4, 4, 0, 0},   // 9
        {17, 16, 17, 6, 4, 4, 0, 0},   // 10
        {17, 17, 17, 5, 4, 5, 0, 0},   // 11
        {17, 18, 17, 7, 4, 5, 0, 0},   // 12
        {17, 18, 17, 3, 4, 6, 4, 0},   // 13
        {17, 18, 17, 4, 3, 6, 8, 0},   // 14
        {17, 18, 17, 5, 3, 6, 16, 0},  // 15
        {17, 18, 17, 6, 3, 6, 32, 0},  // 16
        {17, 18, 17, 5, 3, 7, 32, 0},  // 17
        {17, 18, 17, 7, 3, 7, 64, 0},  // 18
        {17, 18, 17, 9, 3, 8, 64, 0},  // 19
    },
    {
        // class 3: n <= 16,384
        {14, 14, 15, 1, 5, 1, 0, 0},   // 1
        {14, 14, 15, 1, 4, 1, 0, 0},   // 2
        {14, 14, 15, 2, 4, 1, 0, 0},   // 3
        {14, 14, 14, 4, 4, 2, 0, 0},   // 4
        {14, 14, 14, 3, 4, 3, 0, 0},   // 5
        {14, 14, 14, 4, 4, 3, 0, 0},   // 6
        {14, 14, 14, 6, 4, 3, 0, 0},   // 7
        {14, 14, 14, 8, 4, 4, 0, 0},   // 8
        {14, 15, 15, 7, 4, 5, 0, 0},   // 9
        {14, 15, 15, 9, 4, 5, 0, 0},   // 10
        {14, 15, 15, 6, 3, 6, 8, 0},   // 11
        {14, 15, 15, 6, 3, 6, 16, 0},  // 12
        {14, 15, 15, 6, 3, 7, 16, 0},  // 13
        {14, 15, 15, 5, 3, 7, 32, 0},  // 14
        {14, 15, 15, 7, 3, 7, 64, 0},  // 15
        {14, 15, 15, 8, 3, 7, 64, 0},  // 16
        {14, 15, 15, 7, 3, 7, 64, 0},  // 17
        {14, 15, 15, 8, 3, 8, 64, 0},  // 18
        {14, 15, 15, 8, 3, 8, 64, 0},  // 19
    },
};

uint32_t ceil_log2(uint64_t n) {
    uint32_t l = 0;
    while ((uint64_t{1} << l) < n) l++;
    return l;
}

}  // namespace

params_t derive_params(uint64_t n, int level) {
    if (level < 1) level = 3;
    if (level > 19) level = 19;
    int size_class = n > 262144 ? 0 : n > 131072 ? 1 : n > 16384 ? 2 : 3;
    return derive_from_row(n, rows[size_class][level - 1]);
}

params_t derive_from_row(uint64_t n, const uint8_t r[8]) {
    params_t p{};
    p.window_log = r[0], p.chain_log = r[1], p.hash_log = r[2], p.search_log = r[3];
    p.min_match = r[4], p.strategy = r[5], p.target_length = r[6] * 4u;
    p.row_log = p.strategy >= greedy && p.strategy <= lazy2 ? r[7] : 0;
    uint32_t src_log = n <= 64 ? 6 : ceil_log2(n);
    if (p.strategy >= btlazy2) {
        src_log = std::min(src_log, p.window_log);
        p.hash_log = std::min(p.hash_log, src_log + 1);
        p.chain_log = std::min(p.chain_log, src_log + 1);
        if (p.strategy >= btopt && p.min_match < 4) p.hash3_log = std::min(17u, src_log);
        p.split = p.strategy >= btopt && src_log >= 17;
    } else if (p.strategy >= greedy) {
        p.hash_log = std::min(p.hash_log, src_log);
        p.chain_log = std::min({p.chain_log, src_log, p.window_log});
        // A row hash takes the row's bits and a byte of tag from one 32-bit hash.
        if (p.row_log) p.hash_log = std::clamp(p.hash_log, p.row_log + 1, p.row_log + 24);
    } else {
        p.hash_log = std::min(p.hash_log, src_log);
        p.chain_log = std::min(p.chain_log, src_log - 1);
    }
    p.match_min = p.min_match < 4 ? 3 : 4;
    p.hash_bytes = std::clamp(p.min_match, 4u, 7u);
    return p;
}

}  // namespace zstd_enc
