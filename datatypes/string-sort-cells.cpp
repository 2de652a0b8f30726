// Sorting block records by a string cell, in the order the string comparison gives (the sort
// and case-sort modes), without a dispatch per comparison: each record's text is located once,
// the locations are sorted, and the records are put in their new order.
#include <algorithm>
#include <cstring>
#include <vector>

#include "datatypes/series.h"
#include "datatypes/string.h"

using alloc::series_buffer_t;

namespace string {

namespace {

struct key_t {
    uint64_t prefix;  // the first 8 (folded) bytes, big-endian, 0-padded; see has_prefix
    const uint8_t* text;
    uint32_t length;
    uint16_t unit;
    bool has_prefix;  // one-byte text whose first 8 characters fold within a byte
    uint32_t record;  // index of the record it came from
};

struct key_order {
    const uint32_t* fold;  // the folding of one-byte units, or null
    int sign;

    uint32_t folded(uint32_t c) const { return c < 256 ? fold[c] : fold_upper(c); }
    int compare(const key_t& a, const key_t& b) const {
        // Most orders are decided by the prefixes, without reading the texts. Equal prefixes
        // say nothing about the lengths (a character 0 pads as well), so the texts decide.
        if (a.has_prefix && b.has_prefix && a.prefix != b.prefix) return a.prefix < b.prefix ? -sign : sign;
        uint32_t n = a.length < b.length ? a.length : b.length;
        if (a.unit == 1 && b.unit == 1) {
            for (uint32_t i = 0; i < n; i++) {
                uint32_t x = a.text[i], y = b.text[i];
                if (x == y) continue;
                if (fold) {
                    x = fold[x];
                    y = fold[y];
                    if (x == y) continue;
                }
                return x < y ? -sign : sign;
            }
        } else {
            for (uint32_t i = 0; i < n; i++) {
                uint32_t x = get_char(a.text + i * a.unit, a.unit), y = get_char(b.text + i * b.unit, b.unit);
                if (x == y) continue;
                if (fold) {
                    x = folded(x);
                    y = folded(y);
                    if (x == y) continue;
                }
                return x < y ? -sign : sign;
            }
        }
        return a.length < b.length ? -sign : a.length > b.length ? sign : 0;
    }
};

const uint32_t* fold_table() {
    static uint32_t table[256];
    static bool made = false;
    if (!made) {
        for (uint32_t c = 0; c < 256; c++) table[c] = fold_upper(c);
        made = true;
    }
    return table;
}

}  // namespace

bool sort_records_by_text(cell_t* cells, uint32_t records, uint32_t rec, uint32_t offset,
                          bool reverse, bool case_, bool stable) {
    if (records < 2) return false;
    uint32_t t = cell::type_of(cells + offset);
    if (!series::string_like_q(t)) return false;
    std::vector<key_t> keys(records);
    for (uint32_t i = 0; i < records; i++) {
        cell_t* c = cells + static_cast<size_t>(i) * rec + offset;
        if (cell::type_of(c) != t) return false;
        series_buffer_t* b = alloc::buffer_of(c->w2);
        uint32_t u = b->unit();
        uint32_t total = (b->tail - b->head) / u;
        uint32_t head = c->w1 < total ? c->w1 : total;
        key_t& k = keys[i];
        k.text = b->head_ptr() + static_cast<size_t>(head) * u;
        k.length = total - head;
        k.unit = static_cast<uint16_t>(u);
        k.record = i;
        k.prefix = 0;
        k.has_prefix = u == 1;
        for (uint32_t j = 0; j < 8 && k.has_prefix; j++) {
            uint32_t c = j < k.length ? k.text[j] : 0;
            if (!case_) c = fold_table()[c];
            if (c > 255) k.has_prefix = false;
            k.prefix = (k.prefix << 8) | c;
        }
    }
    key_order order{case_ ? nullptr : fold_table(), reverse ? -1 : 1};
    // Nothing here can raise or allocate, so the library sorts serve.
    auto before = [&](const key_t& a, const key_t& b) { return order.compare(a, b) < 0; };
    if (stable) std::stable_sort(keys.begin(), keys.end(), before);
    else std::sort(keys.begin(), keys.end(), before);
    std::vector<cell_t> sorted(static_cast<size_t>(records) * rec);
    for (uint32_t i = 0; i < records; i++)
        std::memcpy(&sorted[static_cast<size_t>(i) * rec], cells + static_cast<size_t>(keys[i].record) * rec,
                    rec * sizeof(cell_t));
    std::memcpy(cells, sorted.data(), sorted.size() * sizeof(cell_t));
    return true;
}

}  // namespace string
