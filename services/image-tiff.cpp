// TIFF through libtiff over memory (TIFFClientOpen). Its error and warning handlers are switched
// off: libtiff reports failure by status, and nothing may jump across our frames. 8-bit RGB(A)
// strips are read row by row (unassociated alpha as it is, associated alpha divided out);
// everything else goes through libtiff's RGBA reader, whose alpha comes premultiplied.
#include <tiffio.h>

#include <cstring>
#include <vector>

#include "datatypes/image.h"
#include "runtime/platform/shared-library.h"
#include "services/image-codec.h"

namespace image_codec {

namespace {

// libtiff is opened on first use: linking it would make every start-up load and relocate
// it and the libraries it pulls in, for the few runs that read or write a TIFF.
struct tiff_api_t {
    decltype(&TIFFClientOpen) ClientOpen;
    decltype(&TIFFClose) Close;
    decltype(&TIFFDefaultStripSize) DefaultStripSize;
    decltype(&TIFFGetField) GetField;
    decltype(&TIFFGetFieldDefaulted) GetFieldDefaulted;
    decltype(&TIFFIsTiled) IsTiled;
    decltype(&TIFFRGBAImageOK) RGBAImageOK;
    decltype(&TIFFScanlineSize64) ScanlineSize64;
    decltype(&TIFFReadRGBAImageOriented) ReadRGBAImageOriented;
    decltype(&TIFFReadScanline) ReadScanline;
    decltype(&TIFFSetErrorHandler) SetErrorHandler;
    decltype(&TIFFSetField) SetField;
    decltype(&TIFFSetWarningHandler) SetWarningHandler;
    decltype(&TIFFWriteDirectory) WriteDirectory;
    decltype(&TIFFWriteScanline) WriteScanline;
};

const tiff_api_t* open_library() {
    static tiff_api_t api;
    static const tiff_api_t* loaded = [] () -> const tiff_api_t* {
        bool ok = shared_library::open_with("libtiff.so.6", [](void* lib) {
            return shared_library::entry(lib, "TIFFClientOpen", api.ClientOpen) &&
                   shared_library::entry(lib, "TIFFClose", api.Close) &&
                   shared_library::entry(lib, "TIFFDefaultStripSize", api.DefaultStripSize) &&
                   shared_library::entry(lib, "TIFFGetField", api.GetField) &&
                   shared_library::entry(lib, "TIFFGetFieldDefaulted", api.GetFieldDefaulted) &&
                   shared_library::entry(lib, "TIFFIsTiled", api.IsTiled) &&
                   shared_library::entry(lib, "TIFFRGBAImageOK", api.RGBAImageOK) &&
                   shared_library::entry(lib, "TIFFScanlineSize64", api.ScanlineSize64) &&
                   shared_library::entry(lib, "TIFFReadRGBAImageOriented", api.ReadRGBAImageOriented) &&
                   shared_library::entry(lib, "TIFFReadScanline", api.ReadScanline) &&
                   shared_library::entry(lib, "TIFFSetErrorHandler", api.SetErrorHandler) &&
                   shared_library::entry(lib, "TIFFSetField", api.SetField) &&
                   shared_library::entry(lib, "TIFFSetWarningHandler", api.SetWarningHandler) &&
                   shared_library::entry(lib, "TIFFWriteDirectory", api.WriteDirectory) &&
                   shared_library::entry(lib, "TIFFWriteScanline", api.WriteScanline);
        });
        if (!ok) return nullptr;
        // Its messages would go to the terminal; a status says how it went.
        api.SetErrorHandler(nullptr);
        api.SetWarningHandler(nullptr);
        return &api;
    }();
    return loaded;
}

const tiff_api_t* lib = nullptr;  // set by the first decode or encode

struct stream_t {
    const uint8_t* data;  // reading
    std::string* out;     // writing
    uint64_t size, pos;
};

tsize_t read_fn(thandle_t h, tdata_t buf, tsize_t n) {
    auto* s = static_cast<stream_t*>(h);
    if (!s->data || n < 0) return 0;
    uint64_t k = static_cast<uint64_t>(n);
    if (s->pos >= s->size) return 0;
    if (k > s->size - s->pos) k = s->size - s->pos;
    std::memcpy(buf, s->data + s->pos, k);
    s->pos += k;
    return static_cast<tsize_t>(k);
}

tsize_t write_fn(thandle_t h, tdata_t buf, tsize_t n) {
    auto* s = static_cast<stream_t*>(h);
    if (!s->out || n < 0) return 0;
    uint64_t end = s->pos + static_cast<uint64_t>(n);
    if (end > s->out->size()) s->out->resize(end);
    std::memcpy(s->out->data() + s->pos, buf, static_cast<size_t>(n));
    s->pos = end;
    if (end > s->size) s->size = end;
    return n;
}

toff_t seek_fn(thandle_t h, toff_t off, int whence) {
    auto* s = static_cast<stream_t*>(h);
    uint64_t base = whence == SEEK_CUR ? s->pos : whence == SEEK_END ? s->size : 0;
    s->pos = base + off;
    return s->pos;
}

int close_fn(thandle_t) { return 0; }
toff_t size_fn(thandle_t h) { return static_cast<stream_t*>(h)->size; }
int map_fn(thandle_t, tdata_t*, toff_t*) { return 0; }
void unmap_fn(thandle_t, tdata_t, toff_t) {}

struct tiff_t {
    TIFF* t;
    ~tiff_t() {
        if (t) lib->Close(t);
    }
};



uint8_t unpremultiply(unsigned c, unsigned a) { return static_cast<uint8_t>(a ? (c * 255 + a / 2) / a > 255 ? 255 : (c * 255 + a / 2) / a : 0); }

// 8-bit RGB or RGBA in strips, one row at a time.
bool read_rgb_rows(TIFF* t, uint8_t* pixels, uint32_t w, uint32_t h, uint16_t spp, bool associated) {
    std::vector<uint8_t> row(static_cast<size_t>(lib->ScanlineSize64(t)));
    if (row.size() < uint64_t{w} * spp) return false;
    for (uint32_t y = 0; y < h; y++) {
        if (lib->ReadScanline(t, row.data(), y, 0) < 0) return false;
        uint8_t* p = pixels + uint64_t{y} * w * 4;
        for (uint32_t x = 0; x < w; x++, p += 4) {
            const uint8_t* s = row.data() + uint64_t{x} * spp;
            unsigned a = spp >= 4 ? s[3] : 255;
            if (associated && a != 255) {
                p[0] = unpremultiply(s[2], a), p[1] = unpremultiply(s[1], a), p[2] = unpremultiply(s[0], a);
            } else {
                p[0] = s[2], p[1] = s[1], p[2] = s[0];
            }
            p[3] = static_cast<uint8_t>(a);
        }
    }
    return true;
}

}  // namespace

status decode_tiff(const uint8_t* data, size_t size, decoded_t* out) {
    if (!(lib = open_library())) return bad_media;
    stream_t s{data, nullptr, size, 0};
    tiff_t t{lib->ClientOpen("image", "rm", &s, read_fn, write_fn, seek_fn, close_fn, size_fn, map_fn, unmap_fn)};
    if (!t.t) return bad_media;
    uint32_t w = 0, h = 0;
    uint16_t bits = 0, spp = 0, photometric = 0, planar = PLANARCONFIG_CONTIG, extra_count = 0;
    uint16_t* extra = nullptr;
    lib->GetField(t.t, TIFFTAG_IMAGEWIDTH, &w);
    lib->GetField(t.t, TIFFTAG_IMAGELENGTH, &h);
    lib->GetFieldDefaulted(t.t, TIFFTAG_BITSPERSAMPLE, &bits);
    lib->GetFieldDefaulted(t.t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    lib->GetFieldDefaulted(t.t, TIFFTAG_PLANARCONFIG, &planar);
    lib->GetFieldDefaulted(t.t, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
    bool has_photometric = lib->GetField(t.t, TIFFTAG_PHOTOMETRIC, &photometric);
    // Fax coding packs a blank row into a few bits.
    if (w < 1 || h < 1 || w > image::max_side || h > image::max_side || !plausible(uint64_t{w} * h, size, 1u << 16))
        return bad_media;
    // libtiff reads a strip's samples in whole, so a few bytes declaring many samples per pixel
    // would have it allocate gigabytes: the samples too must fit what the file can hold, at
    // the ratio fax coding reaches (w, h and the 16-bit fields keep the product in 64 bits).
    uint64_t raw = uint64_t{w} * h * (spp ? spp : 1) * (bits ? bits : 1) / 8;
    if (raw > (uint64_t{1} << 26) && raw / 8192 > size) return bad_media;
    char message[1024];
    if (!lib->RGBAImageOK(t.t, message)) return bad_media;
    uint8_t* pixels = image::alloc_pixels(w, h);
    if (!pixels) return no_memory;
    bool associated = extra_count >= 1 && extra && extra[0] == EXTRASAMPLE_ASSOCALPHA;
    bool good;
    if (has_photometric && photometric == PHOTOMETRIC_RGB && bits == 8 && (spp == 3 || spp == 4) &&
        planar == PLANARCONFIG_CONTIG && !lib->IsTiled(t.t)) {
        good = read_rgb_rows(t.t, pixels, w, h, spp, associated);
    } else {
        auto* raster = reinterpret_cast<uint32_t*>(pixels);
        good = lib->ReadRGBAImageOriented(t.t, w, h, raster, ORIENTATION_TOPLEFT, 0) == 1;
        if (good) {
            // R G B A in memory, alpha premultiplied whenever the file has one.
            bool alpha = extra_count >= 1;
            uint64_t total = uint64_t{w} * h;
            for (uint64_t i = 0; i < total; i++) {
                uint8_t* p = pixels + i * 4;
                uint8_t r = p[0], g = p[1], b = p[2], a = p[3];
                if (alpha && a != 255) r = unpremultiply(r, a), g = unpremultiply(g, a), b = unpremultiply(b, a);
                p[0] = b, p[1] = g, p[2] = r;
            }
        }
    }
    if (!good) {
        image::free_pixels(pixels);
        return bad_media;
    }
    *out = {w, h, pixels};
    return ok;
}

status encode_tiff(const uint8_t* bgra, uint32_t w, uint32_t h, std::string& out) {
    if (!(lib = open_library())) return bad_media;
    stream_t s{nullptr, &out, 0, 0};
    tiff_t t{lib->ClientOpen("image", "w", &s, read_fn, write_fn, seek_fn, close_fn, size_fn, map_fn, unmap_fn)};
    if (!t.t) return no_memory;
    uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    lib->SetField(t.t, TIFFTAG_IMAGEWIDTH, w);
    lib->SetField(t.t, TIFFTAG_IMAGELENGTH, h);
    lib->SetField(t.t, TIFFTAG_BITSPERSAMPLE, 8);
    lib->SetField(t.t, TIFFTAG_SAMPLESPERPIXEL, 4);
    lib->SetField(t.t, TIFFTAG_EXTRASAMPLES, 1, extra);
    lib->SetField(t.t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    lib->SetField(t.t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    lib->SetField(t.t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    lib->SetField(t.t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    lib->SetField(t.t, TIFFTAG_ROWSPERSTRIP, lib->DefaultStripSize(t.t, 0));
    std::vector<uint8_t> row(uint64_t{w} * 4);
    for (uint32_t y = 0; y < h; y++) {
        const uint8_t* p = bgra + uint64_t{y} * w * 4;
        for (uint32_t x = 0; x < w; x++) {
            row[x * 4] = p[x * 4 + 2], row[x * 4 + 1] = p[x * 4 + 1], row[x * 4 + 2] = p[x * 4];
            row[x * 4 + 3] = p[x * 4 + 3];
        }
        if (lib->WriteScanline(t.t, row.data(), y, 0) < 0) return bad_media;
    }
    if (!lib->WriteDirectory(t.t)) return bad_media;
    lib->Close(t.t);
    t.t = nullptr;
    out.resize(s.size);
    return ok;
}

}  // namespace image_codec
