// What the parts of the Zstandard decoder share: the workspace, the backward bit reader and the
// decoding tables. Only services/zstd-decode*.cpp include this.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "services/byte-loads.h"
#include "services/xxh64.h"
#include "services/zstd-decode.h"

namespace zstd_decode {

constexpr uint32_t block_size_max = 131072;
constexpr uint32_t count_limit = 0x7FFFFFFF;  // the most a size word can report
constexpr uint32_t huffman_log_max = 12;
constexpr uint32_t huffman_weights_max = 255;  // weights stored; the last one is implied

// Results inside a frame. no_room: the frame's output space is too small; whether that is
// status 1 or 2 depends on the frame (see frames).
enum result_t : int { ok = 0, no_room = 1, corrupt = 2, no_literal_room = 3 };

// Rules of ours that decoders of the format may leave unchecked. The one that refused the last
// input (none after any other refusal) is kept for the fuzz target, which compares our results
// with such a decoder.
enum class strict_t : uint8_t {
    none,
    empty_input,
    dictionary,
    window,        // a window over 2^31 bytes, or an offset beyond the window
    content_size,  // a size of 2^31 bytes or more
    block_size,    // a block, or its literals, over the block maximum
    reserved_bits,
    stream_end,  // a bit stream or section that does not end exactly where it should
    old_format,  // a frame of a version of the format before the standard
};
extern thread_local strict_t strict_refusal;
// Whether the sequence loop reads its bits with BMI2's instructions: set where the processor
// has them; tests turn it off to run the plain reader on the same machine.
extern bool bmi2_reader;

inline result_t refuse(strict_t why) {
    strict_refusal = why;
    return corrupt;
}
inline bool refuse_false(strict_t why) {
    strict_refusal = why;
    return false;
}

using unaligned::load32;
using unaligned::load64;
inline uint32_t load16(const uint8_t* p) { return p[0] | (p[1] << 8); }
inline uint32_t high_bit(uint32_t v) { return 31 - __builtin_clz(v); }  // v > 0

// A bit stream read backwards from its last byte, whose highest set bit ends the padding. The
// container holds the next bits at its top, so every shift stays below 64 and reading past
// the start only brings in zeros; remaining() going negative tells of it.
struct bits_t {
    uint64_t c;
    uint32_t consumed;  // bits of the 8-byte window at pos already taken
    ptrdiff_t pos;      // the window's first byte, from start; negative for streams under 8 bytes
    const uint8_t* start;

    // False for an empty stream or one whose last byte is 0.
    bool init(const uint8_t* p, size_t n) {
        if (n == 0 || p[n - 1] == 0) return false;
        start = p;
        pos = static_cast<ptrdiff_t>(n) - 8;
        if (n >= 8) {
            c = load64(p + pos);
        } else {
            c = 0;
            for (size_t i = 0; i < n; i++) c |= static_cast<uint64_t>(p[i]) << (8 * (i + 8 - n));
        }
        consumed = 8 - high_bit(p[n - 1]);
        c <<= consumed;
        return true;
    }
    int64_t remaining() const { return 64 + pos * 8 - static_cast<int64_t>(consumed); }
    bool fast() const { return pos >= 8; }
    // After a reload at least 57 bits are at hand, or the stream's start is reached.
    void reload_fast() {
        pos -= consumed >> 3;
        consumed &= 7;
        c = load64(start + pos) << consumed;
    }
    void reload() {
        if (pos >= 8) return reload_fast();
        if (pos <= 0) return;
        ptrdiff_t step = consumed >> 3;
        if (step > pos) step = pos;
        pos -= step;
        consumed -= static_cast<uint32_t>(step * 8);
        c = load64(start + pos) << consumed;
    }
    // n bits (n < 64), 0 bits giving 0.
    uint32_t read(uint32_t n) {
#if defined(__x86_64__)
        // One double shift takes the top n bits, 0 bits included, in place of two shifts and a
        // subtraction: this runs six times a sequence.
        // The zero is made in place, so that no register is kept holding one.
        uint64_t v;
        asm("xorl %k0, %k0\n\tshldq %%cl, %1, %0" : "=&r"(v) : "r"(c), "c"(n) : "cc");
#else
        uint64_t v = (c >> 1) >> (63 - n);
#endif
        c <<= n;
        consumed += n;
        return static_cast<uint32_t>(v);
    }
    uint32_t peek(uint32_t n) const { return static_cast<uint32_t>(c >> (64 - n)); }  // n >= 1
    void skip(uint32_t n) {
        c <<= n;
        consumed += n;
    }
};

// An FSE decoding-table entry: the next state is next + (nb_bits bits read).
struct fse_entry_t {
    uint16_t next;
    uint8_t nb_bits;
    uint8_t symbol;
};

// A sequence-table entry carries its symbol's value: base + (extra_bits bits read).
struct seq_entry_t {
    uint16_t next;
    uint8_t nb_bits;
    uint8_t extra_bits;
    uint32_t base;
};

// A Huffman table entry: the symbol and its code's length, each a byte of its own so that
// the length loads straight into the shift count.
struct huffman_entry_t {
    uint8_t symbol;
    uint8_t length;
};

enum seq_kind : int { literal_lengths = 0, offsets = 1, match_lengths = 2 };

// Made fresh for each call of zstd_decompress and shared by every frame of its input; tables
// are forgotten at each frame start.
struct workspace_t {
    uint32_t rep[3];
    uint32_t window;  // 0x7FFFFFFF when the frame header gives none
    bool header_sized;  // a frame was measured from its header, without decoding it
    int seq_log[3];   // per seq_kind; -1: no table yet in this frame
    uint32_t of_max_code;  // the offset table's largest code
    seq_entry_t ll_table[512];
    seq_entry_t of_table[256];
    seq_entry_t ml_table[512];
    int huffman_log;  // -1: no table yet in this frame
    huffman_entry_t huffman[1 << huffman_log_max];  // indexed by the next huffman_log bits
    uint8_t weights[huffman_weights_max + 1];
    fse_entry_t weight_table[64];
    int16_t norm[260];
    uint16_t next[260];
    xxh64::state_t checksum;
};

// Where a block writes: offsets from base (null while counting, when the offsets only count).
struct output_t {
    uint8_t* base;
    size_t frame_start;
    size_t pos;
    size_t limit;  // the frame's output space ends here
    size_t block_max;
};

// FSE table description: reads normalized counts from src[0, n) into ws.norm; returns the bytes
// used, or 0 when corrupt. Sets log and max_symbol.
size_t read_fse_counts(workspace_t& ws, const uint8_t* src, size_t n, uint32_t max_log,
                       uint32_t max_symbol_allowed, uint32_t& log, uint32_t& max_symbol);
// The decoding table of the counts in ws.norm; false when they do not fill the table.
bool build_fse_table(workspace_t& ws, fse_entry_t* table, uint32_t log, uint32_t max_symbol);

// The literal-length, offset or match-length table for one mode of a sequences section, read
// from src[0, n); returns the bytes used, or -1 when corrupt.
ptrdiff_t read_sequence_table(workspace_t& ws, seq_kind kind, uint32_t mode, const uint8_t* src,
                              size_t n);

// Huffman tree description at src[0, n) into ws.huffman; returns the bytes used, or 0.
size_t read_huffman_tree(workspace_t& ws, const uint8_t* src, size_t n);
// count literals from one stream or four (with the jump table) at src[0, n).
bool decode_huffman_1(const workspace_t& ws, const uint8_t* src, size_t n, uint8_t* dst,
                      size_t count);
bool decode_huffman_4(const workspace_t& ws, const uint8_t* src, size_t n, uint8_t* dst,
                      size_t count);
// The stream layout alone, for counting: sizes and padding checked, nothing decoded.
bool check_huffman_4(const uint8_t* src, size_t n);

// The literals of a block and where they are: in the input (raw) or at the end of the
// frame's output space.
struct literals_t {
    const uint8_t* data;  // null while counting
    size_t count;
    bool in_output;
};

// One compressed block of n bytes at src.
template <bool Write>
result_t decode_block(workspace_t& ws, const uint8_t* src, size_t n, output_t& out);

// The sequences section (from its count byte) with the block's literals.
template <bool Write>
result_t decode_sequences(workspace_t& ws, const uint8_t* src, size_t n, output_t& out,
                          literals_t lits, size_t block_start);

}  // namespace zstd_decode
