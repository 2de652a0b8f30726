// JPEG through TurboJPEG, which keeps libjpeg's error handling (setjmp) inside its own frames.
// Baseline, progressive and grey files decode to BGRA directly; CMYK and YCCK ones decode to
// CMYK in the pixel memory and are turned into BGRA in place.
#include <turbojpeg.h>

#include "datatypes/image.h"
#include "runtime/platform/shared-library.h"
#include "services/image-codec.h"

namespace image_codec {

namespace {

// TurboJPEG is opened on first use: linking it would make every start-up load and relocate it
// for the few runs that read or write a JPEG.
struct jpeg_api_t {
    decltype(&tjInitCompress) InitCompress;
    decltype(&tjInitDecompress) InitDecompress;
    decltype(&tjDestroy) Destroy;
    decltype(&tjDecompressHeader3) DecompressHeader3;
    decltype(&tjDecompress2) Decompress2;
    decltype(&tjCompress2) Compress2;
    decltype(&tjFree) Free;
};

const jpeg_api_t* open_library() {
    static jpeg_api_t api;
    static const jpeg_api_t* loaded = shared_library::open_with("libturbojpeg.so.0", [](void* lib) {
        return shared_library::entry(lib, "tjInitCompress", api.InitCompress) &&
               shared_library::entry(lib, "tjInitDecompress", api.InitDecompress) &&
               shared_library::entry(lib, "tjDestroy", api.Destroy) &&
               shared_library::entry(lib, "tjDecompressHeader3", api.DecompressHeader3) &&
               shared_library::entry(lib, "tjDecompress2", api.Decompress2) &&
               shared_library::entry(lib, "tjCompress2", api.Compress2) &&
               shared_library::entry(lib, "tjFree", api.Free);
    }) ? &api : nullptr;
    return loaded;
}

struct handle_t {
    const jpeg_api_t* lib;
    tjhandle h;
    handle_t(const jpeg_api_t* api, bool compress)
        : lib(api), h(!api ? nullptr : compress ? api->InitCompress() : api->InitDecompress()) {}
    ~handle_t() {
        if (h) lib->Destroy(h);
    }
};

// Stored CMYK is inverted (the common Adobe form): each of R, G, B is the ink's value times K.
void cmyk_to_bgra(uint8_t* p, uint64_t count) {
    for (uint64_t i = 0; i < count; i++, p += 4) {
        unsigned c = p[0], m = p[1], y = p[2], k = p[3];
        p[0] = static_cast<uint8_t>((y * k + 127) / 255);
        p[1] = static_cast<uint8_t>((m * k + 127) / 255);
        p[2] = static_cast<uint8_t>((c * k + 127) / 255);
        p[3] = 255;
    }
}

}  // namespace

status decode_jpeg(const uint8_t* data, size_t size, decoded_t* out) {
    const jpeg_api_t* lib = open_library();
    if (!lib) return bad_media;
    handle_t t(lib, false);
    if (!t.h) return no_memory;
    int w = 0, h = 0, subsamp = 0, space = 0;
    auto* src = const_cast<uint8_t*>(data);
    if (lib->DecompressHeader3(t.h, src, static_cast<unsigned long>(size), &w, &h, &subsamp, &space) != 0)
        return bad_media;
    // Every 8x8 block costs at least one bit, even with arithmetic coding a fraction of one.
    if (w < 1 || h < 1 || w > int{image::max_side} || h > int{image::max_side} ||
        !plausible(uint64_t(w) * uint64_t(h), size, 4096))
        return bad_media;
    uint8_t* pixels = image::alloc_pixels(static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    if (!pixels) return no_memory;
    bool cmyk = space == TJCS_CMYK || space == TJCS_YCCK;
    if (lib->Decompress2(t.h, src, static_cast<unsigned long>(size), pixels, w, 0, h, cmyk ? TJPF_CMYK : TJPF_BGRA,
                      0) != 0) {
        image::free_pixels(pixels);
        return bad_media;
    }
    if (cmyk) cmyk_to_bgra(pixels, uint64_t(w) * uint64_t(h));
    *out = {static_cast<uint32_t>(w), static_cast<uint32_t>(h), pixels};
    return ok;
}

status encode_jpeg(const uint8_t* bgra, uint32_t w, uint32_t h, std::string& out) {
    const jpeg_api_t* lib = open_library();
    if (!lib) return bad_media;
    handle_t t(lib, true);
    if (!t.h) return no_memory;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (lib->Compress2(t.h, bgra, static_cast<int>(w), 0, static_cast<int>(h), TJPF_BGRX, &buffer, &size, TJSAMP_444,
                    90, 0) != 0) {
        lib->Free(buffer);
        return bad_media;
    }
    out.assign(reinterpret_cast<const char*>(buffer), size);
    lib->Free(buffer);
    return ok;
}

}  // namespace image_codec
