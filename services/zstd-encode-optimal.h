// The optimal parser's tables (strategies 6-8): the arrivals of the positions ahead, the
// candidates of one position, and the statistics its prices come from.
#pragma once
#include "services/zstd-encode-internal.h"

namespace zstd_enc {

// The cheapest way found to reach a position ahead: by a match (mlen > 0, with its offset value)
// or by one more literal (litlen counts the run up to here), and the repeat offsets there.
struct arrival_t {
    int32_t price;
    uint32_t off;
    uint32_t mlen;
    uint32_t litlen;
    uint32_t reps[3];
};

struct opt_state_t {
    arrival_t arrivals[opt_span + 8];
    match_t matches[(1u << 9) + 8];
    uint32_t path[opt_span / 3 + 8];  // the ends of the matches on the cheapest path
    // Frequencies and their sums: literal bytes, literal-length, match-length and offset codes.
    uint32_t lit_freq[256], ll_freq[36], ml_freq[53], off_freq[32];
    uint32_t lit_sum, ll_sum, ml_sum, off_sum;
    // Prices in 1/256 bit, from the frequencies.
    uint32_t lit_price[256], ll_price[36], ml_price[53], off_price[32];
    uint32_t next_fill3;  // first position not yet in the 3-byte hash table
};

}  // namespace zstd_enc
