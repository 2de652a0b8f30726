// The image back end's codecs: PNG (libpng's simplified interface), JPEG (TurboJPEG), GIF
// (giflib), TIFF (libtiff over memory) and BMP (our own). Decoders give the first frame as
// straight BGRA pixels (A the opacity) in memory from image::alloc_pixels; encoders take such
// pixels. They work on bytes in memory, allocate no collected memory and raise nothing: every
// library error stays inside its C frames, and a status says how it went.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace image_codec {

// The format numbers of image/encode.
enum format : int { bmp = 0, png = 1, gif = 2, jpeg = 3, tiff = 4, unknown = -1 };

enum status : int { ok = 0, bad_media = 1, no_memory = 2 };

struct decoded_t {
    uint32_t width = 0, height = 0;
    uint8_t* pixels = nullptr;  // owned by the caller once ok (image::free_pixels or an image!)
};

// The format whose signature the bytes start with (PNG, JPEG, BMP, GIF87a/89a, TIFF of either
// byte order), or unknown.
format sniff(const uint8_t* data, size_t size);

status decode(const uint8_t* data, size_t size, decoded_t* out);  // by the signature
status decode_png(const uint8_t* data, size_t size, decoded_t* out);
status decode_jpeg(const uint8_t* data, size_t size, decoded_t* out);
status decode_gif(const uint8_t* data, size_t size, decoded_t* out);
status decode_tiff(const uint8_t* data, size_t size, decoded_t* out);
status decode_bmp(const uint8_t* data, size_t size, decoded_t* out);

// Encodes w x h pixels (w, h >= 1) into out (replacing its content).
status encode(int fmt, const uint8_t* bgra, uint32_t w, uint32_t h, std::string& out);
status encode_png(const uint8_t* bgra, uint32_t w, uint32_t h, std::string& out);
status encode_jpeg(const uint8_t* bgra, uint32_t w, uint32_t h, std::string& out);  // quality 90
status encode_gif(const uint8_t* bgra, uint32_t w, uint32_t h, std::string& out);
status encode_tiff(const uint8_t* bgra, uint32_t w, uint32_t h, std::string& out);  // Deflate
status encode_bmp(const uint8_t* bgra, uint32_t w, uint32_t h, std::string& out);

// Whether a picture of the given pixels can come from size bytes of a format whose densest
// coding gives at most ratio pixels a byte: a header claiming a huge picture over few bytes is
// refused before its pixels are allocated. Below 4 million pixels anything goes.
inline bool plausible(uint64_t pixels, size_t size, uint64_t ratio) {
    return pixels <= (uint64_t{1} << 22) || pixels / ratio <= size;
}

}  // namespace image_codec
