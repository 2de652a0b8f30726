// image!: construction, positions, pixels, byte views, paths and comparison.
#include <cstring>

#include "datatypes/binary.h"
#include "datatypes/context.h"
#include "datatypes/datatype.h"
#include "datatypes/image-internal.h"
#include "datatypes/none.h"
#include "datatypes/symbol.h"
#include "datatypes/words.h"
#include "datatypes/integer.h"
#include "datatypes/pair.h"
#include "datatypes/word.h"
#include "runtime/raise.h"
#include "runtime/hashtab.h"
#include "runtime/hooks.h"
#include "runtime/ownership.h"
#include "runtime/stack.h"

namespace image {

cell_t pixel_tuple(const uint8_t* px) {
    return cell::tuple(4, uint32_t{px[2]} | uint32_t{px[1]} << 8 | uint32_t{px[0]} << 16 |
                              uint32_t{static_cast<uint8_t>(255 - px[3])} << 24, 0, 0);
}

void store_tuple(uint8_t* px, const cell_t* tuple) {
    // The exact reverse of pixel_tuple for four components, so a picked tuple can be poked back
    // unchanged.
    const uint8_t* t = cell::tuple_bytes(tuple);
    px[0] = t[2];
    px[1] = t[1];
    px[2] = t[0];
    px[3] = cell::tuple_count(tuple) >= 4 ? static_cast<uint8_t>(255 - t[3]) : 255;
}

void notify(const cell_t* img, const cell_t* action, const cell_t* value, uint32_t index, uint32_t part) {
    // The flag is read from this cell's header, so an image cell without it reports no change.
    if (!(img->header & cell::image_owned_flag)) return;
    ownership::check(img, action, value, static_cast<int32_t>(index), static_cast<int32_t>(part));
}

namespace {

// The pixel offset an index gives (base 1 for pick, poke and at; 0 for skip), clamped to
// 0 .. total; outside is set when the index names no pixel.
uint32_t get_position(const cell_t* img, const cell_t* index, int base, bool* outside) {
    // The arithmetic is 64-bit because a pair's y times the width can exceed 32 bits before the
    // result is clamped.
    int64_t w = width_of(img), h = height_of(img), total = w * h;
    int64_t e;
    bool out = false;
    if (cell::is(index, type::pair)) {
        int64_t x = pair::x_of(index), y = pair::y_of(index);
        if (base == 1) {
            // The pair is checked by coordinate, not by the resulting offset: at width 10, 11x1
            // would land on a real pixel of the next row, yet it counts as outside.
            out = x > w || x <= 0 || y > h || y <= 0;
            // Rows count from 1, so at width 10 the pair 3x2 gives 13, which is offset 12 from the
            // head.
            e = x + w * (y <= 0 ? y : y - 1);
        } else {
            out = x >= w || x < 0 || y >= h || y < 0;
            e = x + w * y;
        }
    } else if (cell::is(index, type::integer)) {
        e = integer::get(index);
    } else {
        fire(err::script_invalid_arg, index);
    }
    int64_t offset = e + img->w1 - base;
    // With base 1 there is no index 0, so negative indexes are shifted by one: -1 names the pixel
    // just before the position. Index 0 itself is reported as outside below.
    if (base == 1 && e <= 0) offset++;
    if (e == 0 || offset < 0 || offset >= total) out = true;
    if (outside) *outside = out;
    // The tail, equal to total, is a valid position but not a valid pixel.
    return static_cast<uint32_t>(offset < 0 ? 0 : offset > total ? total : offset);
}

cell_t* get_pixel(const cell_t* img, uint32_t offset) {
    // No pixel is read at or past the tail, nor from an image of no pixels; the answer is none.
    if (offset >= total_of(img)) return &none::value;
    cell_t t = pixel_tuple(pixels_of(img) + uint64_t{offset} * 4);
    return stack::push(&t);
}

cell_t* pick(cell_t* img, int, cell_t* index) {
    bool outside;
    // get_position clamps its result, so the offset alone cannot tell a miss from a hit; the
    // outside flag must be tested first.
    uint32_t offset = get_position(img, index, 1, &outside);
    if (outside) return &none::value;
    return get_pixel(img, offset);
}

cell_t* poke(cell_t* img, int, cell_t* value, cell_t* index) {
    bool outside;
    uint32_t offset = get_position(img, index, 1, &outside);
    // Unlike pick, which answers none, a write outside the image is an error. Index and value are
    // both checked before any pixel changes.
    if (outside) fire(err::script_out_of_range, index);
    if (!cell::is(value, type::tuple)) fire(err::script_invalid_arg, value);
    store_tuple(pixels_of(img) + uint64_t{offset} * 4, value);
    notify(img, words::w::poke, value, img->w1, 1);
    return value;
}

// The new position is written into the argument cell itself. Passing no outside flag means a far
// index ends at the head or the tail instead of failing.
void at() { stack::arguments->w1 = get_position(stack::arguments, stack::arguments + 1, 1, nullptr); }
// Base 0 makes the number a plain distance: 0 stays, 1 moves one pixel on, and a pair moves x
// columns and y rows.
void skip() { stack::arguments->w1 = get_position(stack::arguments, stack::arguments + 1, 0, nullptr); }
void next() {
    if (stack::arguments->w1 < total_of(stack::arguments)) stack::arguments->w1++;
}
void tail() { stack::arguments->w1 = static_cast<uint32_t>(total_of(stack::arguments)); }
void tail_q() { logic::box(stack::arguments->w1 >= total_of(stack::arguments)); }
int length_q(cell_t* img) { return static_cast<int>(total_of(img)); }

// Numbers and pairs address one pixel, words name a view of the whole image. A value in the step
// means assignment, which yields that value.
cell_t* eval_path(cell_t* img, cell_t* element, const path_step_t& step) {
    if (cell::is(element, type::integer) || cell::is(element, type::pair)) {
        if (step.value) return poke(img, 0, step.value, element);
        return pick(img, 0, element);
    }
    uint32_t t = cell::type_of(element);
    // An element that is not a word becomes -1, matches no view and ends in the path error.
    int32_t s = t == type::word || t == type::get_word || t == type::lit_word
                    ? static_cast<int32_t>(symbol::resolve(static_cast<uint32_t>(word::symbol_of(element)))) : -1;
    int mode = s == words::rgb ? mode_rgb : s == words::alpha ? mode_alpha : s == words::argb ? mode_argb : -1;
    // The size can only be read: an assignment skips this branch, has no mode and is refused
    // below.
    if (s >= 0 && s == words::size && !step.value) {
        cell_t p = cell::pair(static_cast<int32_t>(width_of(img)), static_cast<int32_t>(height_of(img)));
        return stack::push(&p);
    }
    if (mode < 0) fire(err::script_invalid_path, step.path ? step.path : &none::value, element);
    if (!step.value) return extract_data(img, mode);
    set_data(img, step.value, mode);
    return step.value;
}

// A new image of the size, from a colour tuple or from rgb and alpha bytes (A' per pixel).
cell_t* make_bitmap(int32_t w, int32_t h, const cell_t* rgb, const cell_t* alpha, const cell_t* colour,
                    const cell_t* spec) {
    // A negative side counts as 0, so -5x10 makes an image without pixels.
    if (w < 0) w = 0;
    if (h < 0) h = 0;
    // Checked here so that an oversized image is reported as a bad argument; push_blank would
    // report it as lack of memory.
    if (static_cast<uint32_t>(w) > max_side || static_cast<uint32_t>(h) > max_side)
        fire(err::script_invalid_arg, spec);
    // The bitmap starts with all bytes 0xFF, opaque white, so pixels that short rgb or alpha data
    // does not reach keep that value.
    cell_t* img = push_blank(static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    uint8_t* px = pixels_of(img);
    uint64_t total = total_of(img);
    if (!px) return img;
    if (colour) {
        // The colour is converted once and the four finished bytes are repeated for each pixel.
        uint8_t p[4];
        store_tuple(p, colour);
        for (uint64_t i = 0; i < total; i++) std::memcpy(px + i * 4, p, 4);
        return img;
    }
    if (rgb) {
        // Only whole triples count: 8 bytes set 2 pixels. Surplus bytes are ignored.
        uint64_t n = static_cast<uint64_t>(binary::rs_length_q(rgb)) / 3;
        const uint8_t* b = binary::rs_head(rgb);
        for (uint64_t i = 0; i < n && i < total; i++) {
            px[i * 4] = b[i * 3 + 2];
            px[i * 4 + 1] = b[i * 3 + 1];
            px[i * 4 + 2] = b[i * 3];
        }
    }
    if (alpha) {
        uint64_t n = static_cast<uint64_t>(binary::rs_length_q(alpha));
        const uint8_t* a = binary::rs_head(alpha);
        // The alpha bytes are inverted on the way in, so 0 gives an opaque pixel.
        for (uint64_t i = 0; i < n && i < total; i++) px[i * 4 + 3] = static_cast<uint8_t>(255 - a[i]);
    }
    return img;
}

// Copies the whole bitmap whatever the position is, and the new image starts at its head.
cell_t* copy_all(cell_t* img) {
    if (!img->w2) return push_new(0, 0, nullptr);
    return push_rect(img, 0, 0, width_of(img), height_of(img));
}

// The library's `face?` of the object, when the library defines it (the view layer may be
// left out): a face is something the text UI can be asked to picture.
may_allocate bool face_q(cell_t* object) {
    cell_t* fn = context::value_of_symbol(static_cast<int32_t>(symbol::intern("face?")), context::global);
    // The global word may hold something that cannot be called, so its type must lie in the range
    // from native to function.
    if (!fn || cell::type_of(fn) < type::native || cell::type_of(fn) > type::function) return false;
    // The function cell is copied because the call may run code that changes the word it came
    // from.
    cell_t f = *fn;
    const cell_t* r = hooks::call_with(&f, object, 1, nullptr, hooks::callback::untraced);
    if (cell::is(r, type::none)) return false;
    // A logic answer is taken as it is; anything else but none counts as true.
    return !cell::is(r, type::logic) || logic::get(r);
}

cell_t* to(cell_t* proto, cell_t* spec, int) {
    if (cell::is(spec, type::image)) return copy_all(spec);
    // The hook is tested before face_q, so the library function is not called when nothing could
    // picture the face.
    if (cell::is(spec, type::object) && hooks::face_to_image && face_q(spec))
        return hooks::face_to_image(spec);
    cell_t dt = cell::datatype(type::image);
    fire(err::script_bad_to_arg, &dt, spec);
}

// A pair gives a blank image of that size and a block gives size, colour or rgb data, and alpha,
// in that order. Everything else is left to the conversion.
cell_t* make(cell_t* proto, cell_t* spec, int type_id) {
    if (cell::is(spec, type::pair))
        return make_bitmap(pair::x_of(spec), pair::y_of(spec), nullptr, nullptr,
                           nullptr, spec);
    if (!cell::is(spec, type::block)) return to(proto, spec, type_id);
    alloc::series_buffer_t* b = alloc::buffer_of(spec->w2);
    // Only the cells from the block's position on count, so a block standing at its tail is
    // treated as empty.
    int64_t n = static_cast<int64_t>(b->used() / 16) - spec->w1;
    const cell_t* items = b->head_cell() + spec->w1;
    if (n <= 0) {
        if (cell::is(proto, type::image)) return copy_all(proto);
        fire(err::script_invalid_arg, spec);
    }
    // The cells are copied: making the bitmap allocates.
    cell_t size = items[0], second = n > 1 ? items[1] : cell::none(), third = n > 2 ? items[2] : cell::none();
    if (!cell::is(&size, type::pair)) fire(err::script_invalid_arg, &size);
    // These point to the local copies above, not into the block, and stay null for what was not
    // given.
    const cell_t *rgb = nullptr, *colour = nullptr, *alpha = nullptr;
    if (n > 1) {
        if (cell::is(&second, type::binary)) rgb = &second;
        else if (cell::is(&second, type::tuple)) colour = &second;
        else fire(err::script_invalid_arg, spec);
    }
    if (n > 2) {
        if (!cell::is(&third, type::binary)) fire(err::script_invalid_arg, &third);
        alpha = &third;
    }
    cell_t s = *spec;
    cell_t* held = stack::push(&s);  // the binaries stay reachable through the spec
    cell_t* img = make_bitmap(static_cast<int32_t>(size.w2), static_cast<int32_t>(size.w3), rgb, alpha, colour, held);
    *held = *img;
    // The image cell replaces the spec in its slot and all above it is dropped, so the caller
    // finds one pushed cell.
    stack::top = held + 1;
    return held;
}

int compare(cell_t* a, cell_t* b, int mode) {
    if (!cell::is(b, type::image)) return cmp::incomparable;
    // Two cells are the same image only if they share the record and stand at the same position.
    bool same = a->w2 == b->w2 && a->w1 == b->w1;
    if (mode == cmp::same) return same ? 0 : -1;
    if (same && mode <= cmp::strict_equal) return 0;
    if (mode != cmp::equal && mode != cmp::not_equal && mode != cmp::strict_equal && mode != cmp::sort &&
        mode != cmp::case_sort && mode != cmp::find)
        return cmp::incomparable;
    uint64_t ta = total_of(a), tb = total_of(b);
    // The pixel count decides before any content does, so the smaller image sorts first.
    if (ta != tb) return ta < tb ? -1 : 1;
    if (ta == 0 || !a->w2 || !b->w2) return 0;
    // The pixels are compared from the head, whatever the positions, as unsigned bytes in memory
    // order: blue weighs before green and red.
    int r = std::memcmp(pixels_of(a), pixels_of(b), ta * 4);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

}  // namespace

cell_t* extract_data(const cell_t* img, int mode) {
    // Indexed by the mode constant, so this order must follow theirs: alpha, rgb, argb.
    static const uint32_t per_pixel[] = {1, 3, 4};
    uint64_t total = total_of(img);
    uint64_t n = total * per_pixel[mode];
    // The limit is tested in 64 bits, before the count is narrowed for the binary.
    if (n > 0x7FFFFFF0u) fire(err::internal_no_memory);
    cell_t copy = *img;
    cell_t* out = stack::push_slot();
    *out = cell::none();
    binary::make_at(out, static_cast<uint32_t>(n));
    const uint8_t* px = pixels_of(&copy);
    alloc::series_buffer_t* b = alloc::buffer_of(out->w2);
    uint8_t* d = b->data();
    if (px) {
        if (mode == mode_argb) {
            // This view is the raw memory, B G R A with alpha as stored, while the alpha view
            // below inverts it.
            std::memcpy(d, px, n);
        } else if (mode == mode_rgb) {
            for (uint64_t i = 0; i < total; i++) {
                d[i * 3] = px[i * 4 + 2];
                d[i * 3 + 1] = px[i * 4 + 1];
                d[i * 3 + 2] = px[i * 4];
            }
        } else {
            for (uint64_t i = 0; i < total; i++) d[i] = static_cast<uint8_t>(255 - px[i * 4 + 3]);
        }
    }
    // The bytes were written directly into the buffer, so the tail has to be set here to cover
    // them.
    b->tail = static_cast<uint32_t>(n);
    return out;
}

// Writes over the whole image from its head, whatever the position: a binary is spread over the
// pixels, a tuple or an integer sets them all alike.
void set_data(cell_t* img, cell_t* value, int mode) {
    uint64_t total = total_of(img);
    uint8_t* px = pixels_of(img);
    // An image without pixels accepts any value silently, since the type is checked only further
    // down.
    if (total == 0 || !px) return;
    if (cell::is(value, type::binary)) {
        uint64_t len = static_cast<uint64_t>(binary::rs_length_q(value));
        const uint8_t* b = binary::rs_head(value);
        if (mode == mode_argb) {
            // Short data changes only the leading bytes, and excess data is cut off at the last
            // pixel.
            std::memcpy(px, b, len < total * 4 ? len : total * 4);
        } else if (mode == mode_rgb) {
            for (uint64_t i = 0; i < total && i < len / 3; i++) {
                px[i * 4] = b[i * 3 + 2];
                px[i * 4 + 1] = b[i * 3 + 1];
                px[i * 4 + 2] = b[i * 3];
            }
        } else {
            for (uint64_t i = 0; i < total && i < len; i++) px[i * 4 + 3] = static_cast<uint8_t>(255 - b[i]);
        }
    } else if (cell::is(value, type::tuple) || cell::is(value, type::integer)) {
        uint32_t v;
        if (cell::is(value, type::integer)) {
            v = value->w2;
        } else {
            const uint8_t* t = cell::tuple_bytes(value);
            // A three-component tuple leaves the top byte 0, which argb mode turns into an opaque
            // 255.
            v = uint32_t{t[0]} | uint32_t{t[1]} << 8 | uint32_t{t[2]} << 16 |
                (cell::tuple_count(value) >= 4 ? uint32_t{t[3]} << 24 : 0);
        }
        // An integer uses the tuple's layout with red lowest, so 255 is pure red.
        uint8_t r = v & 255, g = (v >> 8) & 255, bl = (v >> 16) & 255;
        for (uint64_t i = 0; i < total; i++) {
            uint8_t* p = px + i * 4;
            if (mode == mode_alpha) {
                // In alpha mode only the lowest byte counts, the first component of a tuple; the
                // colours are left alone.
                p[3] = static_cast<uint8_t>(255 - (v & 255));
                continue;
            }
            p[0] = bl;
            p[1] = g;
            p[2] = r;
            // In rgb mode each pixel keeps the alpha it had.
            if (mode == mode_argb) p[3] = static_cast<uint8_t>(255 - (v >> 24));
        }
    } else {
        fire(err::script_invalid_arg, value);
    }
    notify(img, words::w::poke, value, img->w1, 1);
}

namespace {
// The series and its head, as a block's.
uint32_t hash_payload(const cell_t* c, bool) { return hashtab::hash_cell_words(c, 1, 8); }
}  // namespace

void init() {
    // The row starts empty, so what image! shares with series! must be asked for by name through
    // inherit_slot.
    action_row_t row = empty_row();
    row.make = make;
    row.to = to;
    row.form = form;
    row.mold = mold;
    row.eval_path = eval_path;
    row.set_path = nullptr;
    row.compare = compare;
    row.at = at;
    row.change = change;
    row.copy = copy;
    row.length_q = length_q;
    row.next = next;
    row.pick = pick;
    row.poke = poke;
    row.skip = skip;
    row.tail = tail;
    row.tail_q = tail_q;
    row.back = inherit_slot<slot::frame>();
    row.head = inherit_slot<slot::frame>();
    row.head_q = inherit_slot<slot::frame>();
    row.index_q = inherit_slot<slot::frame>();
    row.modify = inherit_slot<slot::modify>();
    row.mark = mark;
    row.hash = hash_payload;
    row.reference = reference_t::yes;
    datatype::register_(type::image, type::series, "image!", row);
    // Registers the handle type that each new bitmap's handle needs, so it has to run before the
    // first image with pixels is made.
    init_record();
}

}  // namespace image
