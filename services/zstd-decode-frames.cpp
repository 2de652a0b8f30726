// Frames and skippable frames, the blocks of a frame, and the measuring convention of
// zstd_decompress: decode into the caller's buffer, or measure, trusting frame headers unless
// the size they claim is implausible for the input.
#include <algorithm>

#include "runtime/hooks.h"
#include "runtime/platform/platform.h"
#include "services/zstd-decode-internal.h"

namespace zstd_decode {

thread_local strict_t strict_refusal = strict_t::none;

namespace {

constexpr uint32_t frame_magic = 0xFD2FB528;
constexpr uint32_t implausible_size = 16777216;  // or 32 times the input
constexpr uint64_t advised_size = uint64_t{4} << 20;

struct frame_header_t {
    size_t size;             // bytes of the header, magic included
    uint64_t content_size;   // when known
    bool known_size;
    bool checksum;
    bool single_segment;
};

bool read_frame_header(const uint8_t* p, size_t n, frame_header_t& h, workspace_t& ws) {
    if (n < 5) return false;
    uint32_t d = p[4];
    if (d & 0x08) return false;  // reserved bit
    uint32_t size_flag = d >> 6, dict_flag = d & 3;
    h.single_segment = (d >> 5) & 1;
    h.checksum = (d >> 2) & 1;
    size_t at = 5;
    ws.window = count_limit;
    if (!h.single_segment) {
        if (at >= n) return false;
        uint32_t w = p[at++], exponent = w >> 3;
        if (exponent > 21) return refuse_false(strict_t::window);
        if (exponent < 21) {
            uint32_t window = 1u << (10 + exponent);
            ws.window = window + (window >> 3) * (w & 7);
        }
    }
    static constexpr uint8_t dict_bytes[4] = {0, 1, 2, 4};
    size_t dict = dict_bytes[dict_flag];
    if (at + dict > n) return false;
    for (size_t i = 0; i < dict; i++)
        if (p[at + i] != 0) return refuse_false(strict_t::dictionary);
    at += dict;
    static constexpr uint8_t size_bytes[4] = {0, 2, 4, 8};
    size_t fcs = size_flag == 0 && h.single_segment ? 1 : size_bytes[size_flag];
    if (at + fcs > n) return false;
    h.known_size = fcs != 0;
    switch (fcs) {
    case 0: h.content_size = 0; break;
    case 1: h.content_size = p[at]; break;
    case 2: h.content_size = load16(p + at) + 256; break;
    case 4: h.content_size = load32(p + at); break;
    default: h.content_size = load64(p + at); break;
    }
    if (h.content_size > count_limit) return refuse_false(strict_t::content_size);
    h.size = at + fcs;
    return true;
}

constexpr uint32_t raw_block = 0, rle_block = 1, compressed_block = 2;

struct block_header_t {
    bool last;
    uint32_t type;
    size_t size;   // the block's bytes, or for RLE its regenerated size
    size_t input;  // the block's bytes in the input
};

bool read_block_header(const uint8_t* p, size_t n, size_t block_max, block_header_t& b) {
    if (n < 3) return false;
    uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
    b.last = v & 1;
    b.type = (v >> 1) & 3;
    b.size = v >> 3;
    b.input = b.type == rle_block ? 1 : b.size;
    if (b.size > block_max) return refuse_false(strict_t::block_size);
    return b.type != 3 && 3 + b.input <= n;
}

// The frame's blocks walked, not decoded: how much they can hold at most. 0 when corrupt.
bool walk_blocks(const uint8_t* p, size_t n, size_t block_max, bool checksum, size_t& used,
                 uint64_t& capacity) {
    size_t at = 0;
    capacity = 0;
    for (;;) {
        block_header_t b;
        if (!read_block_header(p + at, n - at, block_max, b)) return false;
        capacity += b.type == compressed_block ? block_max : b.size;
        at += 3 + b.input;
        if (b.last) break;
    }
    if (checksum) {
        if (n - at < 4) return false;
        at += 4;
    }
    used = at;
    return true;
}

struct decoder_t {
    workspace_t& ws;
    uint8_t* base;      // null while measuring
    size_t capacity;    // output capacity, or the count limit while measuring
    bool counting;
    size_t pos = 0;
    hooks::growing_output_t* growing = nullptr;  // an output grown on demand
    size_t frame_at = 0;  // the frame's offset in the input, to find it again after a growth
    size_t length = 0;    // of the whole input

    // Room for need bytes of output in all; false when the output cannot grow. A need past the
    // count limit is left for the decoding to refuse.
    bool ensure(uint64_t need, size_t produced) {
        if (need <= capacity || need > count_limit) return true;
        if (!growing->grow(*growing, static_cast<uint32_t>(produced), need)) return false;
        base = growing->out;
        capacity = growing->capacity;
        return true;
    }

    // One frame at p; used gets its bytes. Statuses of zstd_decompress.
    template <bool Write>
    int frame(const uint8_t* p, size_t n, size_t& used);
};

template <bool Write>
int decoder_t::frame(const uint8_t* p, size_t n, size_t& used) {
    frame_header_t h;
    if (!read_frame_header(p, n, h, ws)) return 2;
    size_t block_max = block_size_max;
    if (ws.window < block_max) block_max = ws.window;
    if (h.single_segment && h.content_size < block_max) block_max = h.content_size;
    size_t at = h.size;
    const bool grows = Write && growing;
    uint64_t filled = h.content_size;  // what the frame is expected to write
    if (grows) {
        if (h.known_size && h.content_size > count_limit - pos) return refuse(strict_t::content_size);
        // Room for the header's size, or else for what the blocks can hold (a full block for
        // each compressed one), comes at once up to 32 times the input; beyond, room comes as
        // blocks need it, so a frame's claims alone never take much memory.
        uint64_t expected = h.content_size, plausible = 32ull * length;
        size_t walked;
        if (!h.known_size && !walk_blocks(p + at, n - at, block_max, h.checksum, walked, expected))
            expected = 0;
        filled = std::min(expected, plausible);
        if (!ensure(pos + filled, pos)) return 2;
        p = growing->in + frame_at;
    } else if (h.known_size && h.content_size > capacity - pos) {
        return Write ? 1 : refuse(strict_t::content_size);
    } else if (!h.known_size) {
        filled = capacity - pos;  // a caller's buffer: the size it expects
    }
    // Fresh pages cost a fault each at first write, several times the decoding's own time:
    // a large output is offered huge pages (a few faults in place of one per 4 KB).
    if (Write && filled >= advised_size)
        platform::advise_filled_soon(base + pos, std::min<uint64_t>(filled, capacity - pos));
    if (!Write && !counting && h.known_size) {
        size_t walked;
        uint64_t most;
        if (!walk_blocks(p + at, n - at, block_max, h.checksum, walked, most)) return 2;
        if (h.content_size > most) return 2;
        ws.header_sized = true;
        pos += h.content_size;
        used = at + walked;
        return 0;
    }
    ws.rep[0] = 1, ws.rep[1] = 4, ws.rep[2] = 8;
    ws.seq_log[0] = ws.seq_log[1] = ws.seq_log[2] = -1;
    ws.huffman_log = -1;
    if (Write && h.checksum) xxh64::init(ws.checksum, 0);
    const size_t frame_end = h.known_size ? pos + h.content_size : count_limit;
    output_t out{base, pos, pos, std::min(frame_end, capacity), block_max};
    // Running out of room is the buffer's fault only when the header gave no size.
    const int short_output = Write && !h.known_size && !grows ? 1 : 2;
    for (;;) {
        block_header_t b;
        if (!read_block_header(p + at, n - at, block_max, b)) return 2;
        if (grows) {
            size_t room = std::min(b.type == compressed_block ? block_max : b.size,
                                   frame_end - out.pos);
            if (out.limit - out.pos < room) {
                if (!ensure(static_cast<uint64_t>(out.pos) + room, out.pos)) return 2;
                out.base = base;
                out.limit = std::min(frame_end, capacity);
                p = growing->in + frame_at;
            }
        }
        at += 3;
        size_t block_start = out.pos;
        if (b.type == compressed_block) {
            result_t r = decode_block<Write>(ws, p + at, b.size, out);
            if (r == no_room) {
                if (!Write && !h.known_size) strict_refusal = strict_t::content_size;
                return short_output;
            }
            if (r == no_literal_room) return Write && !grows ? 1 : 2;
            if (r != ok) return 2;
        } else {
            if (b.size > out.limit - out.pos) {
                if (!Write && !h.known_size) strict_refusal = strict_t::content_size;
                return short_output;
            }
            if constexpr (Write) {
                if (b.type == raw_block)
                    std::memcpy(base + out.pos, p + at, b.size);
                else
                    std::memset(base + out.pos, p[at], b.size);
            }
            out.pos += b.size;
        }
        at += b.input;
        if (Write && h.checksum)
            xxh64::update(ws.checksum, base + block_start, out.pos - block_start);
        pos = out.pos;
        if (b.last) break;
    }
    if (h.checksum) {
        if (n - at < 4) return 2;
        if (Write && load32(p + at) != static_cast<uint32_t>(xxh64::digest(ws.checksum))) return 2;
        at += 4;
    }
    if (h.known_size && pos - out.frame_start != h.content_size) return 2;
    used = at;
    return 0;
}

}  // namespace

}  // namespace zstd_decode

namespace compress {

using namespace zstd_decode;

namespace {

int32_t decode_frames(decoder_t& dec, const uint8_t* input, size_t length, uint32_t* produced) {
    uint8_t* output = dec.base;
    dec.length = length;
    strict_refusal = strict_t::none;
    int status = length == 0 ? refuse(strict_t::empty_input) : 0;
    if (length > count_limit) status = 2;
    size_t at = 0;
    while (status == 0 && at < length) {
        const uint8_t* p = input + at;
        size_t n = length - at;
        if (n < 4) {
            status = 2;
            break;
        }
        uint32_t magic = load32(p);
        size_t used = 0;
        if ((magic & 0xFFFFFFF0) == 0x184D2A50) {  // skippable frame
            if (n < 8) {
                status = 2;
                break;
            }
            uint32_t size = load32(p + 4);
            if (size >= 0x80000000u)
                status = refuse(strict_t::content_size);
            else if (size > n - 8)
                status = 2;
            used = 8 + static_cast<size_t>(size);
        } else if (magic != frame_magic) {
            // The format's versions before the standard had magic numbers just below.
            bool old = magic >= 0xFD2FB51E && magic < frame_magic;
            status = old ? refuse(strict_t::old_format) : 2;
        } else {
            dec.frame_at = at;
            status = output ? dec.frame<true>(p, n, used) : dec.frame<false>(p, n, used);
            if (dec.growing) input = dec.growing->in;
        }
        at += used;
    }
    *produced = static_cast<uint32_t>(dec.pos);
    return status;
}

}  // namespace

int32_t zstd_decode_frames(const uint8_t* input, size_t length, uint8_t* output,
                           uint32_t capacity, uint32_t* produced, workspace_t& ws,
                           bool counting) {
    decoder_t dec{ws, output, output ? capacity : count_limit, counting};
    return decode_frames(dec, input, length, produced);
}

int32_t zstd_decompress_growing(hooks::growing_output_t& o, size_t length, uint32_t* produced) {
    workspace_t ws;
    // The first growth makes the output, so an empty capacity still has an address to write to.
    static uint8_t none[1];
    decoder_t dec{ws, o.out ? o.out : none, o.out ? o.capacity : 0, false};
    dec.growing = &o;
    return decode_frames(dec, o.in, length, produced);
}

int32_t zstd_decompress(uint8_t* output, int32_t* size, const uint8_t* input, size_t length) {
    workspace_t ws;
    uint32_t produced = 0;
    uint32_t capacity = *size > 0 ? static_cast<uint32_t>(*size) : 0;
    if (output) {
        int status = zstd_decode_frames(input, length, output, capacity, &produced, ws, false);
        if (status != 1) {
            *size = static_cast<int32_t>(produced);
            return status;
        }
    }
    ws.header_sized = false;
    uint32_t measured;
    int status = zstd_decode_frames(input, length, nullptr, 0, &measured, ws, false);
    // Sizes from headers are trusted only when plausible for the input's length.
    if (status == 0 && ws.header_sized &&
        (measured >= 32ull * length || measured >= implausible_size))
        status = zstd_decode_frames(input, length, nullptr, 0, &measured, ws, true);
    if (status == 0 && output && measured <= capacity) status = 2;
    if (status != 0) {
        *size = static_cast<int32_t>(produced);
        return status;
    }
    *size = static_cast<int32_t>(measured);
    return measured > 0 ? 1 : 0;
}

}  // namespace compress
