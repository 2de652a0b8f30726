// PNG through libpng's simplified interface, which keeps its error handling (setjmp) inside
// its own frames. Palette, grey, 16-bit and interlaced files all come out as 8-bit BGRA.
#include <png.h>

#include "datatypes/image.h"
#include "services/image-codec.h"

namespace image_codec {

status decode_png(const uint8_t* data, size_t size, decoded_t* out) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, data, size)) return bad_media;
    uint32_t w = img.width, h = img.height;
    // Deflate expands at most 1032 times; the filtered rows hold at least one byte a row and one
    // bit a pixel.
    uint64_t raw = uint64_t{h} * (1 + (uint64_t{w} + 7) / 8);
    if (w > image::max_side || h > image::max_side || raw > uint64_t{size} * 1032 + 4096) {
        png_image_free(&img);
        return bad_media;
    }
    img.format = PNG_FORMAT_BGRA;
    uint8_t* pixels = image::alloc_pixels(w, h);
    if (!pixels) {
        png_image_free(&img);
        return no_memory;
    }
    if (!png_image_finish_read(&img, nullptr, pixels, 0, nullptr)) {
        image::free_pixels(pixels);
        png_image_free(&img);
        return bad_media;
    }
    *out = {w, h, pixels};
    return ok;
}

status encode_png(const uint8_t* bgra, uint32_t w, uint32_t h, std::string& out) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = w;
    img.height = h;
    img.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    if (!png_image_write_get_memory_size(img, size, 0, bgra, 0, nullptr)) return bad_media;
    out.resize(size);
    if (!png_image_write_to_memory(&img, out.data(), &size, 0, bgra, 0, nullptr)) return bad_media;
    out.resize(size);
    return ok;
}

}  // namespace image_codec
