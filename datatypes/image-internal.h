// Helpers shared by the image! files only.
#pragma once
#include <cstdint>

#include "datatypes/image.h"
#include "runtime/actions.h"
#include "runtime/cell.h"

namespace image {

void init_record();  // the handle type and the collector's after-collection callback
// The image's mark slot: the bitmap record and the bitmap's handle.
void mark(const cell_t* c);

// A pixel (B G R A in memory) as the tuple R.G.B.A' the language sees, and back: a 3-component
// tuple stores an opaque pixel, a 4-component one the alpha 255 - A'.
cell_t pixel_tuple(const uint8_t* px);
void store_tuple(uint8_t* px, const cell_t* tuple);

// Tells an owner object about a change, when the image has one.
may_allocate void notify(const cell_t* img, const cell_t* action, const cell_t* value, uint32_t index,
                         uint32_t part);

// Actions written in image-text.cpp.
int form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part);
int mold(cell_t* value, cell_t* buffer, mold_opts_t opts);
cell_t* copy(cell_t* value, cell_t* result, cell_t* part, bool deep, cell_t* kind);
cell_t* change(cell_t* series, cell_t* value, const insert_opts_t& opts);

}  // namespace image
