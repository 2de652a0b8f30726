// image!: the text form, copies of rectangles and change.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "datatypes/image-internal.h"
#include "datatypes/series-internal.h"
#include "datatypes/string.h"
#include "datatypes/words.h"
#include "datatypes/pair.h"
#include "runtime/raise.h"
#include "runtime/stack.h"

namespace image {

namespace {

// A line break and the indentation of the level.
int line(cell_t* buffer, int level, int part) {
    string::append_char(buffer, '\n');
    // The line break uses one character of the limit; the indentation is charged by mold_indent.
    return util::mold_indent(buffer, level, part - 1);
}

// Writes the construction text at the level (form: 0, mold: its indent + 1).
int serialize(cell_t* img, cell_t* buffer, bool only, bool flat, bool limited, int part, int level) {
    // Room for the longest size, two 10-digit numbers and the x, which is 21 characters and the
    // terminator.
    char text[32];
    if (!only) {
        string::append_text(buffer, "make image! [");
        part -= 13;
    }
    int n = std::snprintf(text, sizeof text, "%ux%u", width_of(img), height_of(img));
    string::append_text(buffer, text);
    part -= n;
    if (!img->w2) {
        string::append_text(buffer, " #{}]");
        return part - 5;
    }
    // The pixels never move, but the record could be released by a collection the appends run:
    // the image cell is copied to the stack so that it stays marked.
    cell_t* held = stack::push(img);
    uint64_t total = total_of(held);
    string::append_text(buffer, " #{");
    part -= 3;
    // A position past the end counts as the tail, which gives no pixels rather than a negative
    // count.
    uint64_t from = held->w1 < total ? held->w1 : total;
    uint64_t count = total - from;
    const uint8_t* pixels = pixels_of(held);
    // Short runs stay on one line: 7 pixels are written without breaks, 8 or more with them unless
    // flat.
    bool breaks = count >= 8 && !flat;
    bool translucent = false;
    if (breaks) part = line(buffer, level, part);
    for (uint64_t i = 0; i < count; i++) {
        // The limit is tested before each pixel, so the text may overrun it: with 1 left, six
        // digits are still written and -5 is returned. The text then stays unclosed, and only the
        // held cell has to be dropped.
        if (limited && part < 1) {
            stack::top = held;
            return part;
        }
        const uint8_t* px = pixels + (from + i) * 4;
        if (px[3] != 255) translucent = true;
        // Memory order is B G R, the text is R G B: bytes 10 20 30 are written as 302010.
        std::snprintf(text, sizeof text, "%02X%02X%02X", px[2], px[1], px[0]);
        string::append_text_part(buffer, text, 6);
        part -= 6;
        // No break follows the last pixel, since the closing one is written after the loop: 20
        // pixels break here once, after the tenth.
        if (breaks && (i + 1) % 10 == 0 && i + 1 < count) part = line(buffer, level, part);
    }
    if (breaks) part = line(buffer, level - 1, part);
    string::append_char(buffer, '}');
    part--;
    // The alpha part appears only if a pixel written above was not fully opaque.
    if (translucent) {
        string::append_text(buffer, " #{\n");
        part = util::mold_indent(buffer, level, part - 4);
        // From the position, as the rgb part.
        for (uint64_t i = 0; i < count; i++) {
            const uint8_t* px = pixels + (from + i) * 4;
            // Stored alpha is inverted, so an opaque 255 becomes 00 and 128 becomes 7F.
            std::snprintf(text, sizeof text, "%02X", 255 - px[3]);
            string::append_text_part(buffer, text, 2);
            part -= 2;
            if (!flat && (i + 1) % 10 == 0 && i + 1 < count)
                part = line(buffer, level, part);
        }
        part = line(buffer, level - 1, part);
        string::append_char(buffer, '}');
        part--;
    }
    if (!only) {
        string::append_char(buffer, ']');
        part--;
    }
    stack::top = held;
    return part;
}

[[noreturn]] void bad_part(const cell_t* value) {
    cell_t* w = series_internal::push_word("part");
    fire(err::script_invalid_refine_arg, w, value);
}

}  // namespace

int form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part) {
    return serialize(value, buffer, false, false, part_arg != nullptr, part, 0);
}

int mold(cell_t* value, cell_t* buffer, mold_opts_t opts) {
    // Pixel lines sit one level deeper than the value; the closing brace returns to its own
    // indent.
    return serialize(value, buffer, opts.only, opts.flat, opts.part_arg != nullptr, opts.part, opts.indent + 1);
}

// Turns the position and the part into a rectangle of x0, y0, rw and rh, and copies that. A width
// or height below 1 gives an empty image.
cell_t* copy(cell_t* img, cell_t* result, cell_t* part, bool, cell_t*) {
    int64_t w = width_of(img), h = height_of(img), total = w * h;
    if (w == 0 || h == 0 || !img->w2) {
        *result = cell::image(0, 0, 0);
        return result;
    }
    int64_t p = std::min<int64_t>(img->w1, total);
    // In a 10x5 image position 23 is column 3, row 2, so without a part the copy is 7x3. At the
    // tail y0 equals h and nothing is left.
    int64_t x0 = p % w, y0 = p / w, rw = 0, rh = 0;
    if (!part) {
        rw = w - x0;
        rh = h - y0;
    } else if (cell::is(part, type::pair)) {
        int64_t pw = pair::x_of(part), ph = pair::y_of(part);
        if (pw >= 1 && ph >= 1 && p < total) {
            rw = std::min(pw, w - x0);
            rh = std::min(ph, h - y0);
        } else if (pw < 0 && ph < 0 && p > 0) {
            // A rectangle ending at the position; a position at a row start ends the row before.
            int64_t col = x0, row = y0;
            // In a 10x5 image at position 20, a part of -3x-2 starts from column 0, row 2, which
            // becomes column 10, row 1. The copy is then 3x2 with its corner at column 7, row 0.
            if (col == 0) {
                col = w;
                row--;
            }
            rw = std::min(-pw, col);
            rh = std::min(-ph, row + 1);
            x0 = col - rw;
            y0 = row + 1 - rh;
        }
    } else if (cell::is(part, type::image)) {
        // Two positions span a rectangle only within the same bitmap, so both cells must name the
        // same record.
        if (part->w2 != img->w2) bad_part(part);
        int64_t q = std::min<int64_t>(part->w1, total);
        // The order of the positions does not matter, and the later one is exclusive: at width 10,
        // positions 12 and 35 give a 3x2 rectangle from column 2, row 1.
        int64_t lo = std::min(p, q), hi = std::max(p, q);
        x0 = lo % w;
        y0 = lo / w;
        rw = hi % w - x0;
        rh = hi / w - y0;
    } else if (cell::is(part, type::integer)) {
        fire(err::internal_not_done);
    } else {
        bad_part(part);
    }
    // The source stays on the stack so that its bitmap survives the allocations of the new one.
    cell_t held = *img;
    cell_t* c = stack::push(&held);
    cell_t* r = rw < 1 || rh < 1 ? push_new(0, 0, nullptr)
                                 : push_rect(c, static_cast<uint32_t>(x0), static_cast<uint32_t>(y0),
                                             static_cast<uint32_t>(rw), static_cast<uint32_t>(rh));
    *result = *r;
    stack::top = c;
    return result;
}

cell_t* change(cell_t* img, cell_t* value, const insert_opts_t& opts) {
    if (opts.dup > 1 || opts.part >= 0) fire(err::internal_not_done);
    uint64_t total = total_of(img);
    uint32_t pos = img->w1;
    if (cell::is(value, type::tuple)) {
        if (pos >= total) fire(err::script_out_of_range, value);
        notify(img, words::w::change, value, pos, 1);
        store_tuple(pixels_of(img) + uint64_t{pos} * 4, value);
        // The position moves before the second notice, which therefore gets the old one from pos.
        img->w1 = pos + 1;
        notify(img, words::w::changed, value, pos, 1);
        return img;
    }
    if (!cell::is(value, type::image)) {
        cell_t dt = cell::datatype(cell::type_of(value));
        fire(err::script_invalid_type, &dt);
    }
    // Nothing can be written here, so the owner hears nothing and the position stays.
    if (pos >= total || !value->w2) return img;
    notify(img, words::w::change, value, pos, 1);
    uint32_t w = width_of(img), h = height_of(img), sw = width_of(value), sh = height_of(value);
    uint32_t x0 = pos % w, y0 = pos / w;
    // The source is clipped at the right and bottom edges: at column 8 of a 10-wide image, a
    // 4-wide source gives 2 columns.
    uint32_t cols = std::min(sw, w - x0), rows = std::min(sh, h - y0);
    uint8_t* dst = pixels_of(img);
    const uint8_t* src = pixels_of(value);
    std::vector<uint8_t> own;  // an image changed from its own pixels reads a copy of them
    // Without the copy, rows written early could be read again as source rows later.
    if (src == dst) {
        own.assign(src, src + uint64_t{sw} * sh * 4);
        src = own.data();
    }
    for (uint32_t r = 0; r < rows; r++)
        std::memmove(dst + (uint64_t{y0 + r} * w + x0) * 4, src + uint64_t{r} * sw * 4, uint64_t{cols} * 4);
    // The position ends just behind the last pixel written: at width 10, a 3x2 source put at 12
    // fills up to 24 and leaves 25.
    img->w1 = (y0 + rows - 1) * w + x0 + cols;
    notify(img, words::w::changed, value, pos, rows * cols);
    return img;
}

}  // namespace image
