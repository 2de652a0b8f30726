// The image codecs: choice by signature and by format number.
#include "services/image-codec.h"

#include <cstring>

namespace image_codec {

// Picks a codec by the leading bytes when decoding and by a format number when encoding, and hands
// that codec's status back unchanged; the length is tested before each comparison, so short or
// empty input ends as unknown.
format sniff(const uint8_t* d, size_t n) {
    auto starts = [&](const char* sig, size_t len) { return n >= len && std::memcmp(d, sig, len) == 0; };
    if (starts("\x89PNG", 4)) return png;
    if (starts("\xFF\xD8\xFF", 3)) return jpeg;
    if (starts("BM", 2)) return bmp;
    if (starts("GIF87a", 6) || starts("GIF89a", 6)) return gif;
    if (starts("II*\0", 4) || starts("MM\0*", 4)) return tiff;
    return unknown;
}

status decode(const uint8_t* data, size_t size, decoded_t* out) {
    switch (sniff(data, size)) {
        case png: return decode_png(data, size, out);
        case jpeg: return decode_jpeg(data, size, out);
        case bmp: return decode_bmp(data, size, out);
        case gif: return decode_gif(data, size, out);
        case tiff: return decode_tiff(data, size, out);
        // Leaves *out untouched.
        default: return bad_media;
    }
}

status encode(int fmt, const uint8_t* bgra, uint32_t w, uint32_t h, std::string& out) {
    // encode_gif appends to out through its write callback, so old content has to go first; an
    // unknown format number therefore leaves out empty.
    out.clear();
    switch (fmt) {
        case png: return encode_png(bgra, w, h, out);
        case jpeg: return encode_jpeg(bgra, w, h, out);
        case bmp: return encode_bmp(bgra, w, h, out);
        case gif: return encode_gif(bgra, w, h, out);
        case tiff: return encode_tiff(bgra, w, h, out);
        default: return bad_media;
    }
}

}  // namespace image_codec
