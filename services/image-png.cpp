// PNG through libpng's simplified interface, which keeps its error handling (setjmp) inside
// its own frames. Palette, grey, 16-bit and interlaced files all come out as 8-bit BGRA.
#include <png.h>

#include <cstring>
#include <memory>
#include <new>

#include "datatypes/image.h"
#include "runtime/platform/shared-library.h"
#include "services/image-codec.h"

namespace image_codec {

namespace {

// libpng is opened on first use: linking it would make every start-up load and relocate it
// (and zlib) for the few runs that read or write a PNG.
struct png_api_t {
    decltype(&png_image_begin_read_from_memory) begin_read_from_memory;
    decltype(&png_image_finish_read) finish_read;
    decltype(&png_image_free) free;
    decltype(&png_image_write_to_memory) write_to_memory;
};

const png_api_t* open_library() {
    static png_api_t api;
    static const png_api_t* loaded = shared_library::open_with("libpng16.so.16", [](void* lib) {
        return shared_library::entry(lib, "png_image_begin_read_from_memory", api.begin_read_from_memory) &&
               shared_library::entry(lib, "png_image_finish_read", api.finish_read) &&
               shared_library::entry(lib, "png_image_free", api.free) &&
               shared_library::entry(lib, "png_image_write_to_memory", api.write_to_memory);
    }) ? &api : nullptr;
    return loaded;
}

}  // namespace

status decode_png(const uint8_t* data, size_t size, decoded_t* out) {
    const png_api_t* lib = open_library();
    if (!lib) return bad_media;
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!lib->begin_read_from_memory(&img, data, size)) return bad_media;
    uint32_t w = img.width, h = img.height;
    // Deflate expands at most 1032 times; the filtered rows hold at least one byte a row and one
    // bit a pixel.
    uint64_t raw = uint64_t{h} * (1 + (uint64_t{w} + 7) / 8);
    if (w > image::max_side || h > image::max_side || raw > uint64_t{size} * 1032 + 4096) {
        lib->free(&img);
        return bad_media;
    }
    img.format = PNG_FORMAT_BGRA;
    uint8_t* pixels = image::alloc_pixels(w, h);
    if (!pixels) {
        lib->free(&img);
        return no_memory;
    }
    if (!lib->finish_read(&img, nullptr, pixels, 0, nullptr)) {
        image::free_pixels(pixels);
        lib->free(&img);
        return bad_media;
    }
    *out = {w, h, pixels};
    return ok;
}

// RGBA, or RGB when every pixel is opaque (a quarter less to filter and compress). The bytes
// are written once, into room for the largest PNG the picture can make; only the pages written
// are ever touched.
status encode_png(const uint8_t* bgra, uint32_t w, uint32_t h, std::string& out) {
    const png_api_t* lib = open_library();
    if (!lib) return bad_media;
    uint64_t total = uint64_t{w} * h;
    bool opaque = true;
    for (uint64_t i = 0; i < total && opaque; i++) opaque = bgra[i * 4 + 3] == 255;
    std::unique_ptr<uint8_t[]> bgr;
    if (opaque) {
        bgr.reset(new (std::nothrow) uint8_t[total * 3]);
        if (!bgr) return no_memory;
        for (uint64_t i = 0; i < total; i++) std::memcpy(bgr.get() + i * 3, bgra + i * 4, 3);
    }
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = w;
    img.height = h;
    img.format = opaque ? PNG_FORMAT_BGR : PNG_FORMAT_BGRA;
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(img);
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size]);
    if (!buffer) return no_memory;
    if (!lib->write_to_memory(&img, buffer.get(), &size, 0, opaque ? bgr.get() : bgra, 0, nullptr))
        return bad_media;
    out.assign(reinterpret_cast<const char*>(buffer.get()), size);
    return ok;
}

}  // namespace image_codec
