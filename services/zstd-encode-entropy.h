// The entropy stage's workspace: histograms, Huffman and FSE tables and the sequence codes.
#pragma once
#include "services/zstd-encode-internal.h"

namespace zstd_enc {

struct entropy_t {
    uint32_t* seq_codes;  // per sequence: literal-length, match-length and offset codes, a byte each
    uint32_t hist[256];
    int16_t norm[256];
    uint8_t lengths[256];  // Huffman code lengths
    uint16_t codes[256];   // Huffman codes
    uint8_t weights[256];
    fse_ctable_t ll_table, of_table, ml_table, weight_table;
};

}  // namespace zstd_enc
