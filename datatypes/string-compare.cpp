// Comparing strings, matching at a string's head, and the case folding both use.
#include "datatypes/series-internal.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "runtime/casefold.h"

namespace string {

// ASCII is folded by arithmetic and everything from 0x80 up goes through the casefold table.
// Pattern and text must both pass through here, or folded characters would not meet.
uint32_t fold_upper(uint32_t cp) {
    if (cp < 0x80) return (cp >= 'a' && cp <= 'z') ? cp - 32 : cp;
    return static_cast<uint32_t>(casefold::to_upper(static_cast<int32_t>(cp)));
}

namespace {
// A symbol side reads its own text from character 0.
cell_t text_of(cell_t* v) {
    if (cell::is(v, type::symbol)) {
        symbol::make_string(v);
        return cell::string(symbol::string_of(v));
    }
    return *v;
}
inline int sign(int64_t d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }
}  // namespace

int equal_q(cell_t* a, cell_t* b, int code, bool match) {
    // Same buffer and same head index. In cmp::same mode this alone decides, so two equal texts in
    // separate buffers answer -1.
    bool same = a->w2 == b->w2 && a->w1 == b->w1;
    if (code == cmp::same) return same ? 0 : -1;
    bool equality = code == cmp::equal || code == cmp::not_equal || code == cmp::strict_equal ||
                    code == cmp::find;
    if (same && equality) return 0;
    cell_t x = text_of(a);
    cell_t y = text_of(b);
    int32_t len1 = ts_length_q(&x);
    int32_t len2 = ts_length_q(&y);
    int32_t n;
    // Asks whether a starts with b: for "abcdef" and "abc" only n = 3 characters are read and the
    // result is 0, whatever follows them.
    if (match) {
        if (len2 == 0) return code == cmp::find ? 1 : 0;
        if (len2 > len1) return 1;
        n = len2;
    } else if (len1 != len2) {
        if (equality) return 1;
        if (len2 == 0) return 1;
        if (len1 == 0) return -1;
        // For ordering, the common part is compared first and the lengths settle a tie: "ab"
        // against "abc" gives n = 2, then sign(2 - 3) = -1.
        n = len1 < len2 ? len1 : len2;
    } else {
        if (len1 == 0) return 0;
        n = len1;
    }
    bool fold = code != cmp::strict_equal && code != cmp::case_sort;
    alloc::series_buffer_t* bx = alloc::buffer_of(x.w2);
    alloc::series_buffer_t* by = alloc::buffer_of(y.w2);
    uint32_t ux = bx->unit(), uy = by->unit();
    // ts_length_q has already clamped w1 in these copies, so neither pointer starts past its tail.
    // Each side steps by its own unit, so buffers of different widths compare by code point.
    const uint8_t* p = bx->head_ptr() + x.w1 * ux;
    const uint8_t* q = by->head_ptr() + y.w1 * uy;
    for (int32_t i = 0; i < n; i++, p += ux, q += uy) {
        uint32_t c1 = get_char(p, ux);
        uint32_t c2 = get_char(q, uy);
        if (c1 == c2) continue;
        if (fold) {
            c1 = fold_upper(c1);
            c2 = fold_upper(c2);
            if (c1 == c2) continue;
        }
        // The order is that of the folded code points: '_' (95) sorts after 'a' when folding makes
        // it 65, but before it (97) under cmp::case_sort.
        return sign(static_cast<int64_t>(c1) - static_cast<int64_t>(c2));
    }
    return match ? 0 : sign(static_cast<int64_t>(len1) - len2);
}

// Values of different family types compare only for equality, by their characters.
int compare(cell_t* value, cell_t* other, int mode) {
    if (cell::type_of(value) != cell::type_of(other)) {
        if (!series::string_like_q(cell::type_of(other)) ||
            (mode != cmp::equal && mode != cmp::not_equal))
            return cmp::incomparable;
    }
    return equal_q(value, other, mode, false);
}

}  // namespace string
