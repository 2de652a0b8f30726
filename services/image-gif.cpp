// GIF through giflib over memory (DGifOpen and EGifOpen with our own read and write functions;
// giflib reports errors by status, never by a jump). Decoding gives the first frame placed at its
// offset on the logical screen, transparent around it and where its transparent index is.
#include <gif_lib.h>

#include <cstring>
#include <unordered_map>
#include <vector>

#include "datatypes/image.h"
#include "runtime/platform/shared-library.h"
#include "services/image-codec.h"

namespace image_codec {

namespace {

// giflib is opened on first use: linking it would make every start-up load and relocate it
// for the few runs that read or write a GIF.
struct gif_api_t {
    // decltype does not evaluate its operand, so these members take their exact signatures from
    // gif_lib.h without making the program refer to the library's symbols.
    decltype(&::DGifOpen) DGifOpen;
    decltype(&::DGifCloseFile) DGifCloseFile;
    decltype(&::DGifGetRecordType) DGifGetRecordType;
    decltype(&::DGifGetExtension) DGifGetExtension;
    decltype(&::DGifGetExtensionNext) DGifGetExtensionNext;
    decltype(&::DGifExtensionToGCB) DGifExtensionToGCB;
    decltype(&::DGifGetImageDesc) DGifGetImageDesc;
    decltype(&::DGifGetLine) DGifGetLine;
    decltype(&::EGifOpen) EGifOpen;
    decltype(&::EGifCloseFile) EGifCloseFile;
    decltype(&::EGifSetGifVersion) EGifSetGifVersion;
    decltype(&::EGifPutScreenDesc) EGifPutScreenDesc;
    decltype(&::EGifGCBToExtension) EGifGCBToExtension;
    decltype(&::EGifPutExtension) EGifPutExtension;
    decltype(&::EGifPutImageDesc) EGifPutImageDesc;
    decltype(&::EGifPutLine) EGifPutLine;
    decltype(&::GifQuantizeBuffer) GifQuantizeBuffer;
    decltype(&::GifMakeMapObject) GifMakeMapObject;
    decltype(&::GifFreeMapObject) GifFreeMapObject;
};

const gif_api_t* open_library() {
    static gif_api_t api;
    // A static local is initialised once, so the outcome, failure included, is kept for later
    // calls. The chain of && stops at the first entry not found, and the table is handed out only
    // when the opening succeeded.
    static const gif_api_t* loaded = shared_library::open_with("libgif.so.7", [](void* lib) {
        return shared_library::entry(lib, "DGifOpen", api.DGifOpen) &&
               shared_library::entry(lib, "DGifCloseFile", api.DGifCloseFile) &&
               shared_library::entry(lib, "DGifGetRecordType", api.DGifGetRecordType) &&
               shared_library::entry(lib, "DGifGetExtension", api.DGifGetExtension) &&
               shared_library::entry(lib, "DGifGetExtensionNext", api.DGifGetExtensionNext) &&
               shared_library::entry(lib, "DGifExtensionToGCB", api.DGifExtensionToGCB) &&
               shared_library::entry(lib, "DGifGetImageDesc", api.DGifGetImageDesc) &&
               shared_library::entry(lib, "DGifGetLine", api.DGifGetLine) &&
               shared_library::entry(lib, "EGifOpen", api.EGifOpen) &&
               shared_library::entry(lib, "EGifCloseFile", api.EGifCloseFile) &&
               shared_library::entry(lib, "EGifSetGifVersion", api.EGifSetGifVersion) &&
               shared_library::entry(lib, "EGifPutScreenDesc", api.EGifPutScreenDesc) &&
               shared_library::entry(lib, "EGifGCBToExtension", api.EGifGCBToExtension) &&
               shared_library::entry(lib, "EGifPutExtension", api.EGifPutExtension) &&
               shared_library::entry(lib, "EGifPutImageDesc", api.EGifPutImageDesc) &&
               shared_library::entry(lib, "EGifPutLine", api.EGifPutLine) &&
               shared_library::entry(lib, "GifQuantizeBuffer", api.GifQuantizeBuffer) &&
               shared_library::entry(lib, "GifMakeMapObject", api.GifMakeMapObject) &&
               shared_library::entry(lib, "GifFreeMapObject", api.GifFreeMapObject);
    }) ? &api : nullptr;
    return loaded;
}

// Both entry points assign it before anything else, because read_rows and closer_t use it without
// a check. Repeated calls assign the same pointer.
const gif_api_t* lib = nullptr;  // set by the first decode or encode

// The input of read_fn, reached through UserData; pos never exceeds size.
struct reader_t {
    const uint8_t* data;
    size_t size, pos;
};

int read_fn(GifFileType* gif, GifByteType* buf, int n) {
    auto* r = static_cast<reader_t*>(gif->UserData);
    size_t k = n < 0 ? 0 : static_cast<size_t>(n);
    // At the end of the data this gives a short count, down to 0, from which giflib sees that the
    // input ran out.
    if (k > r->size - r->pos) k = r->size - r->pos;
    std::memcpy(buf, r->data + r->pos, k);
    r->pos += k;
    return static_cast<int>(k);
}

int write_fn(GifFileType* gif, const GifByteType* buf, int n) {
    // UserData is the output string given to EGifOpen; what it already holds stays in front.
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
    return n;
}

// Closes the giflib handle on each way out of a codec, with the close function that matches how it
// was opened. A null gif means there is nothing to close, either because opening failed or because
// encode_gif has closed it already.
struct closer_t {
    GifFileType* gif;
    bool decoding;
    ~closer_t() {
        int err = 0;
        if (gif) decoding ? lib->DGifCloseFile(gif, &err) : lib->EGifCloseFile(gif, &err);
    }
};

// Reads the first image's rows (in file order: interlaced frames come in four passes) into rows.
bool read_rows(GifFileType* gif, std::vector<uint8_t>& indexes, uint32_t fw, uint32_t fh) {
    indexes.resize(uint64_t{fw} * fh);
    // Each line is stored at its place in the picture, whatever its place in the file, so
    // interlaced frames come out in display order.
    auto row = [&](uint32_t y) { return lib->DGifGetLine(gif, indexes.data() + uint64_t{y} * fw, static_cast<int>(fw)) == GIF_OK; };
    if (!gif->Image.Interlace) {
        for (uint32_t y = 0; y < fh; y++)
            if (!row(y)) return false;
        return true;
    }
    // With 10 rows the passes read 0 8, then 4, then 2 6, then 1 3 5 7 9. A pass whose start lies
    // beyond a short frame reads nothing.
    static const uint32_t start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; pass++)
        for (uint32_t y = start[pass]; y < fh; y += step[pass])
            if (!row(y)) return false;
    return true;
}

}  // namespace

status decode_gif(const uint8_t* data, size_t size, decoded_t* out) {
    if (!(lib = open_library())) return bad_media;
    // Declared before c, so it still exists when c's destructor closes the handle that points to
    // it.
    reader_t r{data, size, 0};
    int err = 0;
    closer_t c{lib->DGifOpen(&r, read_fn, &err), true};
    GifFileType* gif = c.gif;
    if (!gif) return err == D_GIF_ERR_NOT_ENOUGH_MEM ? no_memory : bad_media;
    int transparent = NO_TRANSPARENT_COLOR;
    // Walks the records up to the first image descriptor. Extensions on the way are consumed, and
    // a graphics control block among them supplies the transparent index; a later one replaces an
    // earlier one.
    for (;;) {
        GifRecordType type;
        if (lib->DGifGetRecordType(gif, &type) != GIF_OK) return bad_media;
        if (type == TERMINATE_RECORD_TYPE) return bad_media;  // no frame at all
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (lib->DGifGetExtension(gif, &code, &ext) != GIF_OK) return bad_media;
            // ext[0] is the length of the block and the data follows it; a control block has 4
            // bytes.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
                GraphicsControlBlock gcb;
                if (lib->DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
            }
            // The remaining sub-blocks must be read through to the end, where ext becomes null, or
            // the next record type would be read from the middle of the extension.
            while (ext)
                if (lib->DGifGetExtensionNext(gif, &ext) != GIF_OK) return bad_media;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (lib->DGifGetImageDesc(gif) != GIF_OK) return bad_media;
        break;
    }
    const GifImageDesc& d = gif->Image;
    if (d.Left < 0 || d.Top < 0 || d.Width < 1 || d.Height < 1) return bad_media;
    uint32_t fx = static_cast<uint32_t>(d.Left), fy = static_cast<uint32_t>(d.Top);
    uint32_t fw = static_cast<uint32_t>(d.Width), fh = static_cast<uint32_t>(d.Height);
    uint32_t w = static_cast<uint32_t>(gif->SWidth), h = static_cast<uint32_t>(gif->SHeight);
    // A frame of 20 x 10 at offset 5, 3 then gets a picture of 25 x 13.
    if (w == 0 || h == 0) {  // no screen size: the frame's extent
        w = fx + fw;
        h = fy + fh;
    }
    // The frame's own palette takes precedence over the shared one.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    // LZW codes are at most 12 bits and a code gives at most 4096 pixels.
    if (!map || w > image::max_side || h > image::max_side || !plausible(uint64_t{fw} * fh, size, 4096) ||
        !plausible(uint64_t{w} * h, size, 1u << 16))
        return bad_media;
    std::vector<uint8_t> indexes;
    // Read before the pixels are allocated, so a truncated file leaves nothing but the vector and
    // the handle, which free themselves.
    if (!read_rows(gif, indexes, fw, fh)) return bad_media;
    uint8_t* pixels = image::alloc_pixels(w, h);
    if (!pixels) return no_memory;
    std::memset(pixels, 0, uint64_t{w} * h * 4);
    // Parts of the frame beyond the logical screen are clipped.
    for (uint32_t y = 0; y < fh && fy + y < h; y++)
        for (uint32_t x = 0; x < fw && fx + x < w; x++) {
            int i = indexes[uint64_t{y} * fw + x];
            uint8_t* p = pixels + (uint64_t{fy + y} * w + fx + x) * 4;
            // Skipping keeps the zeroed pixel, whose alpha of 0 makes it transparent.
            if (i == transparent) continue;
            // An index beyond the palette keeps its zero colour but gets full alpha below, so it
            // shows as black.
            if (i < map->ColorCount) {
                const GifColorType& col = map->Colors[i];
                p[0] = col.Blue, p[1] = col.Green, p[2] = col.Red;
            }
            p[3] = 255;
        }
    *out = {w, h, pixels};
    return ok;
}

// The image's own colours when they fit in the palette (one entry goes to transparency when a
// pixel is transparent: stored alpha below 128), else a median-cut palette.
status encode_gif(const uint8_t* bgra, uint32_t w, uint32_t h, std::string& out) {
    if (!(lib = open_library())) return bad_media;
    uint64_t total = uint64_t{w} * h;
    bool any_transparent = false;
    for (uint64_t i = 0; i < total; i++)
        if (bgra[i * 4 + 3] < 128) any_transparent = true;
    // Indexes have 8 bits, so a transparent entry leaves 255 places for colours.
    int room = any_transparent ? 255 : 256;
    std::vector<uint8_t> indexes(total);
    std::vector<GifColorType> colours;
    std::unordered_map<uint32_t, uint8_t> seen;
    bool exact = true;
    for (uint64_t i = 0; i < total && exact; i++) {
        const uint8_t* p = bgra + i * 4;
        // Its index is filled in once the palette is complete and the transparent entry has a
        // number.
        if (p[3] < 128) continue;
        // Alpha is left out of the key: a pixel of alpha 128 or more shares the entry of the same
        // opaque colour.
        uint32_t key = uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
        auto it = seen.find(key);
        if (it != seen.end()) {
            indexes[i] = it->second;
            continue;
        }
        // Tested before adding, so the index stored below is at most 255 and fits its byte.
        if (static_cast<int>(colours.size()) == room) {
            exact = false;
            break;
        }
        seen.emplace(key, static_cast<uint8_t>(colours.size()));
        indexes[i] = static_cast<uint8_t>(colours.size());
        colours.push_back({p[2], p[1], p[0]});
    }
    // The quantizer rewrites indexes for the whole picture, so what the exact attempt stored does
    // not matter. count goes in as the number of entries allowed and comes back as the number
    // used.
    if (!exact) {
        std::vector<GifByteType> r(total), g(total), b(total);
        for (uint64_t i = 0; i < total; i++) r[i] = bgra[i * 4 + 2], g[i] = bgra[i * 4 + 1], b[i] = bgra[i * 4];
        int count = room;
        colours.assign(256, GifColorType{0, 0, 0});
        if (lib->GifQuantizeBuffer(w, h, &count, r.data(), g.data(), b.data(), indexes.data(), colours.data()) != GIF_OK)
            return no_memory;
        colours.resize(static_cast<size_t>(count));
    }
    int transparent = NO_TRANSPARENT_COLOR;
    if (any_transparent) {
        // The entry after the last colour, at most 255. In a fully transparent picture it is entry
        // 0.
        transparent = static_cast<int>(colours.size());
        colours.push_back({0, 0, 0});
        for (uint64_t i = 0; i < total; i++)
            if (bgra[i * 4 + 3] < 128) indexes[i] = static_cast<uint8_t>(transparent);
    }
    // GifMakeMapObject accepts only powers of two, so the palette is filled up with black: 5
    // colours give bits = 3 and 8 entries. Starting at 1 gives even a single colour a palette of
    // two.
    int bits = 1;
    while ((1u << bits) < colours.size()) bits++;
    colours.resize(size_t{1} << bits, GifColorType{0, 0, 0});
    ColorMapObject* map = lib->GifMakeMapObject(1 << bits, colours.data());
    if (!map) return no_memory;
    int err = 0;
    closer_t c{lib->EGifOpen(&out, write_fn, &err), false};
    bool good = c.gif != nullptr;
    if (good) {
        // The control block below belongs to GIF89a, and the version has to be chosen before
        // EGifPutScreenDesc writes it at the head of the file.
        lib->EGifSetGifVersion(c.gif, any_transparent);
        good = lib->EGifPutScreenDesc(c.gif, static_cast<int>(w), static_cast<int>(h), bits, 0, map) == GIF_OK;
    }
    // A control block applies to the image that follows it, so it goes out before the image
    // descriptor.
    if (good && any_transparent) {
        GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, transparent};
        GifByteType ext[4];
        lib->EGifGCBToExtension(&gcb, ext);
        good = lib->EGifPutExtension(c.gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK;
    }
    // With no palette of its own the image uses the one in the screen descriptor.
    if (good) good = lib->EGifPutImageDesc(c.gif, 0, 0, static_cast<int>(w), static_cast<int>(h), false, nullptr) == GIF_OK;
    for (uint32_t y = 0; good && y < h; y++)
        good = lib->EGifPutLine(c.gif, indexes.data() + uint64_t{y} * w, static_cast<int>(w)) == GIF_OK;
    // EGifPutScreenDesc keeps its own copy of the palette, so this one is freed here for success
    // and failure alike.
    lib->GifFreeMapObject(map);
    if (!good) return bad_media;
    int close_err = 0;
    // Closing writes the trailer, so its result counts towards success; the destructor would
    // discard it. Clearing c.gif afterwards keeps the destructor from closing the handle a second
    // time.
    bool closed = lib->EGifCloseFile(c.gif, &close_err) == GIF_OK;
    c.gif = nullptr;
    return closed ? ok : bad_media;
}

}  // namespace image_codec
