// A compressed block: its literals section, then the sequences section header and tables.
#include "services/zstd-decode-internal.h"

namespace zstd_decode {

namespace {

// Raw and RLE literals sizes: 5, 12 or 20 bits after the type.
bool raw_header(const uint8_t* src, size_t n, size_t& header, size_t& size) {
    uint32_t b0 = src[0];
    switch ((b0 >> 2) & 3) {
    // Both bytes exist because decode_block refuses blocks shorter than 2. Bytes 0x54 0x01 give
    // format 1 and size 5 + 16 = 21.
    case 1: header = 2, size = (b0 >> 4) + (src[1] << 4); return true;
    case 3:
        if (n < 3) return false;
        header = 3, size = (b0 >> 4) + (src[1] << 4) + (src[2] << 12);
        return true;
    // Formats 0 and 2 both land here, because the upper format bit is then the lowest bit of the
    // size.
    default: header = 1, size = b0 >> 3; return true;
    }
}

// Huffman literals: regenerated and compressed sizes of 10, 14 or 18 bits each.
bool huffman_header(const uint8_t* src, size_t n, size_t& header, size_t& size, size_t& packed,
                    bool& four) {
    uint32_t format = (src[0] >> 2) & 3;
    // Type and format take 4 bits and the two sizes follow: 24, 32 or 40 bits in all, so 3, 4 or 5
    // bytes.
    header = format < 2 ? 3 : format + 2;
    if (header > n) return false;
    uint64_t v = 0;
    for (size_t i = 0; i < header; i++) v |= static_cast<uint64_t>(src[i]) << (8 * i);
    uint32_t bits = format < 2 ? 10 : format == 2 ? 14 : 18;
    uint64_t mask = (1u << bits) - 1;
    size = (v >> 4) & mask;
    packed = (v >> (4 + bits)) & mask;
    // Formats 0 and 1 have the same field widths and differ only in the number of streams.
    four = format != 0;
    return true;
}

}  // namespace

template <bool Write>
result_t decode_block(workspace_t& ws, const uint8_t* src, size_t n, output_t& out) {
    if (n < 2) return corrupt;
    size_t block_start = out.pos;
    uint32_t type = src[0] & 3;
    size_t header, size, used;
    literals_t lits{nullptr, 0, false};
    if (type < 2) {
        if (!raw_header(src, n, header, size)) return corrupt;
        if (size > out.block_max) return refuse(strict_t::block_size);
        if (type == 0) {
            if (header + size > n) return corrupt;
            // Raw literals are used where they lie in the input, so they need no output room here.
            lits = literals_t{src + header, size, false};
            used = header + size;
        } else {
            if (header + 1 > n) return corrupt;
            // Kept apart from no_room because frame() answers 1 for it when writing to a fixed
            // buffer, even if the header gave the content size.
            if (out.limit - out.pos < size) return no_literal_room;
            if constexpr (Write) {
                // Literals sit flush against the end of the output room, leaving the space from
                // out.pos upward free. With limit 1000 and size 100 they fill 900 to 999.
                uint8_t* dst = out.base + out.limit - size;
                std::memset(dst, src[header], size);
                lits.data = dst;
            }
            lits.count = size, lits.in_output = true;
            used = header + 1;
        }
    } else {
        size_t packed;
        bool four;
        if (!huffman_header(src, n, header, size, packed, four)) return corrupt;
        if (size > out.block_max) return refuse(strict_t::block_size);
        if ((four && size < 6) || header + packed > n) return corrupt;
        const uint8_t* p = src + header;
        size_t left = packed;
        if (type == 2) {
            size_t tree = read_huffman_tree(ws, p, left);
            if (tree == 0) return corrupt;
            p += tree, left -= tree;
        } else if (ws.huffman_log < 0) {
            return corrupt;
        }
        if (out.limit - out.pos < size) return no_literal_room;
        if constexpr (Write) {
            uint8_t* dst = out.base + out.limit - size;
            bool fine = four ? decode_huffman_4(ws, p, left, dst, size)
                             : decode_huffman_1(ws, p, left, dst, size);
            if (!fine) return corrupt;
            lits.data = dst;
        } else {
            // Measuring has no buffer to decode into, so only the setup of the streams is checked
            // here.
            bits_t b;
            if (four ? !check_huffman_4(p, left) : !b.init(p, left))
                return refuse(strict_t::stream_end);
        }
        lits.count = size, lits.in_output = true;
        // packed counts the tree as well as the streams, so left must not be used here.
        used = header + packed;
    }
    return decode_sequences<Write>(ws, src + used, n - used, out, lits, block_start);
}

// frame() calls both forms from another source file, so they must be instantiated here, where the
// template body is visible.
template result_t decode_block<true>(workspace_t&, const uint8_t*, size_t, output_t&);
template result_t decode_block<false>(workspace_t&, const uint8_t*, size_t, output_t&);

}  // namespace zstd_decode
