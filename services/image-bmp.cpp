// BMP, our own codec. Reads the core (OS/2) and Windows headers up to version 5: 1, 4 and 8-bit
// palettes, 16, 24 and 32-bit direct colour, bit fields (with an alpha mask from version 3 or
// the alpha-bit-fields compression), RLE8 and RLE4, bottom-up and top-down rows. Writes 32-bit
// bit fields with an alpha mask in a version 4 header, bottom-up.
#include <cstring>
#include <vector>

#include "datatypes/image.h"
#include "services/image-codec.h"

namespace image_codec {

namespace {

// Turns BMP bytes into top-down BGRA pixels and writes such pixels back. Decoding folds the
// differing headers into one header_t, refuses combinations it cannot read, then settles the
// channel masks and the palette. After that either decode_rle draws into a zeroed picture, or a
// row loop takes each pixel through the palette or the channel_t masks. The header, palette and
// size checks come before the pixels are allocated, so after that only a broken RLE body has
// pixels to free. Encoding uses one fixed layout whose masks match the pixel bytes, so rows are
// copied unchanged.
uint32_t u16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
// Assembled byte by byte, so the address needs no alignment and the host's byte order plays no
// part.
uint32_t u32(const uint8_t* p) { return u16(p) | u16(p + 2) << 16; }

enum compression : uint32_t { bi_rgb = 0, bi_rle8 = 1, bi_rle4 = 2, bi_bitfields = 3, bi_alphabitfields = 6 };

// A colour channel under a mask, scaled to 8 bits.
struct channel_t {
    // For 0x03E0 the constructor finds shift 5 and bits 5; a gap in the mask ends the count.
    uint32_t mask = 0, shift = 0, bits = 0;
    explicit channel_t(uint32_t m = 0) : mask(m) {
        // Without a set bit the search below would shift by 32 or more, which is undefined.
        if (!m) return;
        while (!((m >> shift) & 1)) shift++;
        while (shift + bits < 32 && ((m >> (shift + bits)) & 1)) bits++;
    }
    uint8_t get(uint32_t v, uint8_t absent) const {
        if (!mask) return absent;
        uint32_t x = (v & mask) >> shift;
        // Wider channels keep their top 8 bits: 1023 of 10 bits gives 255.
        if (bits >= 8) return static_cast<uint8_t>(x >> (bits - 8));
        uint32_t max = (1u << bits) - 1;
        // Rounds to nearest and maps a full channel to 255: 16 of 5 bits gives (4080 + 15) / 31 =
        // 132.
        return static_cast<uint8_t>((x * 255 + max / 2) / max);
    }
};

struct header_t {
    uint32_t offset, header_size, bpp, compression, colours;
    // 64 bits wide, so negating the lowest 32-bit height cannot overflow.
    int64_t width, height;
    uint32_t masks[4] = {0, 0, 0, 0};  // R G B A
    bool has_alpha_mask = false;
};

// The RLE bodies: pixel indexes of a bottom-up picture; unset pixels stay transparent.
bool decode_rle(const uint8_t* p, const uint8_t* end, bool four, uint32_t w, uint32_t h,
                const std::vector<uint32_t>& palette, uint8_t* pixels) {
    uint32_t x = 0, y = 0;  // y counts rows from the bottom
    // Pixels outside the picture are dropped but x still advances, so an overlong run does not
    // wrap onto the next row.
    auto put = [&](uint32_t index) {
        if (x < w && y < h) {
            uint32_t c = index < palette.size() ? palette[index] : 0;
            std::memcpy(pixels + (uint64_t{h - 1 - y} * w + x) * 4, &c, 4);
        }
        x++;
    };
    while (p + 1 < end) {
        uint32_t n = p[0], v = p[1];
        p += 2;
        if (n) {
            // A run; RLE4 alternates the two nibbles of v, so n = 3 with v = 0x12 draws 1, 2, 1.
            for (uint32_t i = 0; i < n; i++) put(four ? (i & 1 ? v & 15 : v >> 4) : v);
            continue;
        }
        if (v == 0) {
            x = 0;
            y++;
        } else if (v == 1) {
            return true;
        } else if (v == 2) {
            // A delta moves right and up; the pixels it jumps over keep the zeros decode_bmp put
            // there.
            if (end - p < 2) return false;
            x += p[0];
            y += p[1];
            p += 2;
        } else {
            // From 3 up, v counts literal pixels, padded to an even number of bytes: 5 RLE4 pixels
            // take 3 bytes and p moves by 4.
            uint32_t bytes = four ? (v + 1) / 2 : v;
            if (static_cast<uint64_t>(end - p) < bytes) return false;
            for (uint32_t i = 0; i < v; i++) put(four ? (i & 1 ? p[i / 2] & 15 : p[i / 2] >> 4) : p[i]);
            p += bytes + (bytes & 1);
        }
        if (y >= h) return true;
    }
    return true;  // a missing end-of-bitmap mark ends the picture too
}

}  // namespace

status decode_bmp(const uint8_t* data, size_t size, decoded_t* out) {
    // 14 bytes of file header and the 12 of the smallest picture header, so the core branch reads
    // within the data.
    if (size < 26 || data[0] != 'B' || data[1] != 'M') return bad_media;
    header_t hd{};
    hd.offset = u32(data + 10);
    hd.header_size = u32(data + 14);
    const uint8_t* dib = data + 14;
    if (hd.header_size == 12) {
        hd.width = u16(dib + 4);
        hd.height = static_cast<int16_t>(u16(dib + 6));
        hd.bpp = u16(dib + 10);
        hd.compression = bi_rgb;
        hd.colours = 0;
    } else if (hd.header_size >= 40 && hd.header_size <= 124 && size >= 14 + uint64_t{hd.header_size}) {
        hd.width = static_cast<int32_t>(u32(dib + 4));
        hd.height = static_cast<int32_t>(u32(dib + 8));
        hd.bpp = u16(dib + 14);
        hd.compression = u32(dib + 16);
        hd.colours = u32(dib + 32);
        // The masks count as part of the header only when its stated size reaches past them.
        if (hd.header_size >= 52) for (int i = 0; i < 3; i++) hd.masks[i] = u32(dib + 40 + 4 * i);
        if (hd.header_size >= 56) hd.masks[3] = u32(dib + 52), hd.has_alpha_mask = hd.masks[3] != 0;
    } else {
        return bad_media;
    }
    bool top_down = hd.height < 0;
    int64_t height = top_down ? -hd.height : hd.height;
    if (hd.width < 1 || height < 1 || hd.width > image::max_side || height > image::max_side) return bad_media;
    uint32_t w = static_cast<uint32_t>(hd.width), h = static_cast<uint32_t>(height);
    uint32_t bpp = hd.bpp;
    bool rle = hd.compression == bi_rle8 || hd.compression == bi_rle4;
    bool fields = hd.compression == bi_bitfields || hd.compression == bi_alphabitfields;
    // decode_rle places rows from the bottom, so a top-down RLE picture is refused.
    if (rle && (top_down || bpp != (hd.compression == bi_rle8 ? 8u : 4u))) return bad_media;
    if (fields && bpp != 16 && bpp != 32) return bad_media;
    if (!rle && !fields && hd.compression != bi_rgb) return bad_media;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return bad_media;
    uint64_t after_header = 14 + uint64_t{hd.header_size};
    if (fields && hd.header_size == 40) {  // the masks follow the header
        int n = hd.compression == bi_alphabitfields ? 4 : 3;
        if (size < after_header + 4u * n) return bad_media;
        for (int i = 0; i < n; i++) hd.masks[i] = u32(data + after_header + 4 * i);
        hd.has_alpha_mask = n == 4 && hd.masks[3];
        after_header += 4u * n;
    }
    // Without bit fields any masks in the header are replaced: 16-bit pixels are 5-5-5, and the
    // fourth byte of 32-bit ones is not taken as opacity.
    if (!fields && (bpp == 16 || bpp == 32 || bpp == 24)) {
        if (bpp == 16) hd.masks[0] = 0x7C00, hd.masks[1] = 0x03E0, hd.masks[2] = 0x001F;
        else hd.masks[0] = 0xFF0000, hd.masks[1] = 0xFF00, hd.masks[2] = 0xFF;
        hd.masks[3] = 0;
        hd.has_alpha_mask = false;
    }
    std::vector<uint32_t> palette;
    if (bpp <= 8) {
        // A count of 0 stands for the full palette, 16 entries at 4 bits.
        uint32_t entries = hd.colours ? hd.colours : 1u << bpp;
        uint32_t entry_size = hd.header_size == 12 ? 3 : 4;
        if (entries > 256) entries = 256;
        if (size < after_header + uint64_t{entries} * entry_size) return bad_media;
        for (uint32_t i = 0; i < entries; i++) {
            const uint8_t* e = data + after_header + uint64_t{i} * entry_size;
            palette.push_back(uint32_t{e[0]} | uint32_t{e[1]} << 8 | uint32_t{e[2]} << 16 | 0xFF000000u);
        }
    }
    if (hd.offset >= size) return bad_media;
    const uint8_t* body = data + hd.offset;
    uint64_t body_size = size - hd.offset;
    // Rows are padded to 4 bytes: 5 pixels of 24 bits use 15 bytes and have a stride of 16.
    uint64_t stride = (uint64_t{w} * bpp + 31) / 32 * 4;
    // The last row in the file may lack its padding, so it is counted by its used bytes.
    if (!rle && body_size < stride * (h - 1) + (uint64_t{w} * bpp + 7) / 8) return bad_media;
    // RLE can skip rows with a few bytes.
    if (rle && !plausible(uint64_t{w} * h, body_size, 1u << 16)) return bad_media;
    uint8_t* pixels = image::alloc_pixels(w, h);
    if (!pixels) return no_memory;
    if (rle) {
        std::memset(pixels, 0, uint64_t{w} * h * 4);
        if (!decode_rle(body, body + body_size, hd.compression == bi_rle4, w, h, palette, pixels)) {
            image::free_pixels(pixels);
            return bad_media;
        }
        *out = {w, h, pixels};
        return ok;
    }
    channel_t r(hd.masks[0]), g(hd.masks[1]), b(hd.masks[2]), a(hd.has_alpha_mask ? hd.masks[3] : 0);
    for (uint32_t y = 0; y < h; y++) {
        // Output rows run from the top, so a bottom-up file is read from its last row back.
        const uint8_t* row = body + stride * (top_down ? y : h - 1 - y);
        uint8_t* o = pixels + uint64_t{y} * w * 4;
        for (uint32_t x = 0; x < w; x++, o += 4) {
            uint32_t c;
            if (bpp <= 8) {
                uint32_t bit = x * bpp;
                // The leftmost pixel sits in the highest bits: at 1 bit, x = 10 reads byte 1
                // shifted right by 5.
                uint32_t index = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                // An index beyond the palette gives opaque black here, whereas decode_rle makes it
                // transparent.
                c = index < palette.size() ? palette[index] : 0xFF000000u;
                std::memcpy(o, &c, 4);
                continue;
            }
            if (bpp == 16) c = u16(row + x * 2);
            else if (bpp == 24) c = uint32_t{row[x * 3]} | uint32_t{row[x * 3 + 1]} << 8 | uint32_t{row[x * 3 + 2]} << 16;
            else c = u32(row + x * 4);
            o[0] = b.get(c, 0), o[1] = g.get(c, 0), o[2] = r.get(c, 0), o[3] = a.get(c, 255);
        }
    }
    *out = {w, h, pixels};
    return ok;
}

status encode_bmp(const uint8_t* bgra, uint32_t w, uint32_t h, std::string& out) {
    constexpr uint32_t header = 14 + 108;
    uint64_t body = uint64_t{w} * h * 4;
    // The file size field has 32 bits, so a larger picture is refused.
    if (body + header > 0xFFFFFFFFu) return bad_media;
    // Header fields not set below stay zero.
    out.assign(header, '\0');
    auto put16 = [&](size_t at, uint32_t v) { out[at] = static_cast<char>(v), out[at + 1] = static_cast<char>(v >> 8); };
    auto put32 = [&](size_t at, uint32_t v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); };
    out[0] = 'B', out[1] = 'M';
    put32(2, static_cast<uint32_t>(body + header));
    put32(10, header);
    put32(14, 108);
    put32(18, w);
    put32(22, h);  // bottom-up, as most readers expect
    put16(26, 1);
    put16(28, 32);
    put32(30, bi_bitfields);
    put32(34, static_cast<uint32_t>(body));
    put32(38, 2835), put32(42, 2835);  // 72 dots an inch
    // Read as little-endian words, BGRA bytes have exactly these R, G, B and A masks; four-byte
    // pixels also need no row padding.
    put32(54, 0x00FF0000), put32(58, 0x0000FF00), put32(62, 0x000000FF), put32(66, 0xFF000000);
    put32(70, 0x73524742);  // colour space: sRGB
    out.reserve(header + body);
    for (uint32_t y = h; y-- > 0;) out.append(reinterpret_cast<const char*>(bgra + uint64_t{y} * w * 4), uint64_t{w} * 4);
    return ok;
}

}  // namespace image_codec
