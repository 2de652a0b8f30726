// The bitmap record behind every image! and the pixel memory it owns (on the tracked heap, so
// every exit path releases it).
//
// The record is an 8-byte collected buffer holding a handle-table index; the entry owns the
// bitmap_t (C++ heap) and its pixels. The collector marks the record's node and its handle for
// each image! cell it meets; an unmarked handle is destroyed after the collection, freeing the
// pixels. Pixel memory does not count towards the collected heap, so bitmaps made since the last
// collection are counted here and force one once they outweigh the bitmaps still alive.
#include <cstring>

#include "datatypes/image.h"
#include "runtime/collector.h"
#include "runtime/raise.h"
#include "runtime/handle-table.h"
#include "runtime/heap.h"
#include "runtime/memory.h"
#include "runtime/platform/platform.h"
#include "runtime/stack.h"

namespace image {

namespace {

uint32_t handle_type = 0;
uint64_t live_bytes = 0;     // pixel bytes of bitmaps not yet released
uint64_t made_since = 0;     // pixel bytes made since the last collection
constexpr uint64_t pressure_floor = 64u << 20;

int32_t handle_of_record(alloc::node_t record) {
    int32_t h;
    std::memcpy(&h, alloc::buffer_of(record)->data(), sizeof h);
    return h;
}

void release(uintptr_t object) {
    auto* b = reinterpret_cast<bitmap_t*>(object);
    if (!b) return;
    live_bytes -= uint64_t{b->width} * b->height * 4;
    heap::free(b->pixels);
    heap::free(b);
}

void after_collection() { made_since = 0; }

}  // namespace

void mark(const cell_t* c) {
    if (!c->w2) return;
    collector::mark_node(c->w2);
    handle_table::mark(handle_of_record(c->w2), 0);
}

bitmap_t* bitmap_of(const cell_t* img) {
    if (!img->w2) return nullptr;
    int32_t h = handle_of_record(img->w2);
    return reinterpret_cast<bitmap_t*>(handle_table::object_of(h));
}

uint8_t* pixels_of(const cell_t* img) {
    bitmap_t* b = bitmap_of(img);
    return b ? b->pixels : nullptr;
}

uint8_t* alloc_pixels(uint32_t w, uint32_t h) {
    if (w == 0 || h == 0 || w > max_side || h > max_side) return nullptr;
    uint64_t bytes = uint64_t{w} * h * 4;
    void* p = heap::try_alloc(bytes);
    if (p && bytes >= (uint64_t{8} << 20)) platform::advise_filled_soon(p, bytes);
    return static_cast<uint8_t*>(p);
}

void free_pixels(uint8_t* pixels) { heap::free(pixels); }

cell_t* make_at(cell_t* c, uint32_t w, uint32_t h, uint8_t* pixels) {
    if (w == 0 || h == 0 || !pixels) {
        free_pixels(pixels);
        *c = cell::image(0, w, h);
        return c;
    }
    uint64_t bytes = uint64_t{w} * h * 4;
    cell::set_type(c, type::unset);  // the collector may mark the target while the record is made
    if (made_since > pressure_floor && made_since > live_bytes / 2) collector::collect_if_enabled();
    alloc::node_t record;
    try {
        record = alloc::alloc_series(8, 1, 0);
    } catch (...) {
        free_pixels(pixels);
        throw;
    }
    auto* b = static_cast<bitmap_t*>(heap::try_alloc(sizeof(bitmap_t)));
    if (!b) {
        free_pixels(pixels);
        fire(err::internal_no_memory);
    }
    *b = {w, h, pixels};
    int32_t handle = handle_table::new_(reinterpret_cast<uintptr_t>(b), handle_type);
    std::memcpy(alloc::buffer_of(record)->data(), &handle, sizeof handle);
    live_bytes += bytes;
    made_since += bytes;
    *c = cell::image(record, w, h);
    return c;
}

cell_t* push_new(uint32_t w, uint32_t h, uint8_t* pixels) {
    cell_t* c = stack::push_slot();
    *c = cell::none();
    return make_at(c, w, h, pixels);
}

cell_t* push_blank(uint32_t w, uint32_t h) {
    uint8_t* p = nullptr;
    if (w && h) {
        p = alloc_pixels(w, h);
        if (!p) fire(err::internal_no_memory);
        std::memset(p, 0xFF, uint64_t{w} * h * 4);
    }
    return push_new(w, h, p);
}

cell_t* push_rect(const cell_t* img, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    if (w == 0 || h == 0) return push_new(0, 0, nullptr);
    uint8_t* p = alloc_pixels(w, h);
    if (!p) fire(err::internal_no_memory);
    const bitmap_t* src = bitmap_of(img);
    for (uint32_t row = 0; row < h; row++)
        std::memcpy(p + uint64_t{row} * w * 4, src->pixels + (uint64_t{y + row} * src->width + x) * 4,
                    uint64_t{w} * 4);
    return push_new(w, h, p);
}

void init_record() {
    handle_type = handle_table::register_type("image", release);
    collector::add_after_callback(after_collection);
}

}  // namespace image
