// image!: a picture of width x height pixels, seen as a series of pixels in rows from the top
// left, with a position like any series.
//   cell: w1 the position (pixel index, 0 the first pixel; width x height is the tail),
//         w2 the node of the image's bitmap record (0 for an image without pixels),
//         w3 height << 16 | width (each 0 to 65535).
// The bitmap record is a small collected buffer holding the index of a handle-table entry
// (type "image") that owns the bitmap: straight BGRA pixels outside the collected heap, A the
// opacity (255 opaque), rows without padding. The pixels never move, so a pointer to them stays
// good for as long as the image value is kept alive (on the value stack, say). The language sees
// a pixel as the tuple R.G.B.A' with A' = 255 - A.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/cell.h"
#include "runtime/memory.h"

namespace image {

constexpr uint32_t max_side = 65535;  // the 16-bit size fields

enum mode : int { mode_alpha = 0, mode_rgb = 1, mode_argb = 2 };

struct bitmap_t {
    uint32_t width, height;
    uint8_t* pixels;  // width x height x 4 bytes, B G R A
};

// The position (w1) is series::index_of.
// The bitmap record's node (w2), 0 for an image without pixels.
inline alloc::node_t record_of(const cell_t* img) {
    TUL_ASSERT(cell::is(img, type::image));
    return img->w2;
}
inline void set_record(cell_t* img, alloc::node_t record) {
    TUL_ASSERT(cell::is(img, type::image));
    img->w2 = record;
}
// The size word (w3): height << 16 | width.
inline uint32_t size_of(const cell_t* img) {
    TUL_ASSERT(cell::is(img, type::image));
    return img->w3;
}
inline void set_size(cell_t* img, uint32_t width, uint32_t height) {
    TUL_ASSERT(cell::is(img, type::image));
    img->w3 = (height << 16) | width;
}
inline uint32_t width_of(const cell_t* img) { return img->w3 & 0xFFFF; }
inline uint32_t height_of(const cell_t* img) { return img->w3 >> 16; }
inline uint64_t total_of(const cell_t* img) { return uint64_t{width_of(img)} * height_of(img); }
bitmap_t* bitmap_of(const cell_t* img);  // nullptr for an image without pixels
uint8_t* pixels_of(const cell_t* img);   // nullptr for an image without pixels

// Pixel memory for w x h pixels (uninitialised), or nullptr when it cannot be had; never
// collects. Sizes above max_side are refused. Either give it to make_at or free it.
uint8_t* alloc_pixels(uint32_t w, uint32_t h);
void free_pixels(uint8_t* pixels);

// Makes c an image! at position 0 over a new record that owns the pixels (from alloc_pixels;
// freed here if the record cannot be made). w or h 0: an image without pixels (pixels null).
may_allocate cell_t* make_at(cell_t* c, uint32_t w, uint32_t h, uint8_t* pixels);
may_allocate cell_t* push_new(uint32_t w, uint32_t h, uint8_t* pixels);
// A new image of w x h opaque white pixels, pushed; internal no-memory when it cannot be had.
may_allocate cell_t* push_blank(uint32_t w, uint32_t h);

// The byte views of the pixels (from pixel 0, whatever the position): a new binary, pushed.
may_allocate cell_t* extract_data(const cell_t* img, int mode);
// Writes the mode's channels of every pixel from a binary, a tuple or an integer.
may_allocate void set_data(cell_t* img, cell_t* value, int mode);

// A copy of the w x h rectangle at (x, y), which must lie inside the image; pushed.
may_allocate cell_t* push_rect(const cell_t* img, uint32_t x, uint32_t y, uint32_t w, uint32_t h);

void init();       // image! and the handle type "image"

}  // namespace image
