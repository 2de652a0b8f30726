// The text and encoding natives: uppercase, lowercase, dehex, enhex, to-hex, enbase, debase
// (checksum is natives-checksum.cpp).
#include <cmath>
#include <string>

#include "datatypes/binary.h"
#include "datatypes/integer.h"
#include "datatypes/issue.h"
#include "datatypes/none.h"
#include "datatypes/series.h"
#include "datatypes/string-case.h"
#include "datatypes/string.h"
#include "datatypes/url.h"
#include "evaluator/natives.h"
#include "runtime/raise.h"
#include "runtime/stack.h"

namespace natives {

namespace {

// Converts between texts and their changed, encoded or decoded forms. The case natives share one
// routine that passes cell 0 to the case-changing code, while the others build a new value and
// then move it to cell 0. The base natives first check the base, then work through a byte string
// outside the stack, and each entry ends by setting the stack top just after its result.
uint32_t change_case(const int32_t* refs, bool upper) {
    // string [any-string! char!]; refs: /part limit [number! any-string!]
    cell_t* part = refs[0] >= 0 ? arg(refs[0]) : nullptr;
    // Declared out here because part may point to it until the call below.
    cell_t count;
    if (part && !cell::is(part, type::integer) && !cell::is(part, type::char_) &&
        cell::type_of(part) != cell::type_of(arg(0))) {
        // A number limit counts characters.
        double d = cell::is(part, type::float_) || cell::is(part, type::percent) ? cell::get_float(part) : 0;
        // NaN fails both comparisons and is refused along with numbers too large for the cast.
        if (!(d >= -2147483648.0 && d <= 2147483647.0)) fire(err::script_out_of_range, part);
        // The fraction is dropped toward zero: 3.7 counts 3 characters.
        count = cell::integer(static_cast<int32_t>(std::trunc(d)));
        part = &count;
    }
    casefold::change_case_series(arg(0), part, upper);
    stack::top = arg(1);
    return 0;
}

// The base of /base (64 without it): 64, 58, 16 or 2, else script invalid-arg.
int base_of(const int32_t* refs) {
    if (refs[0] < 0) return 64;
    cell_t* b = arg(refs[0]);
    int32_t base = integer::get(b);
    if (base != 64 && base != 58 && base != 16 && base != 2) fire(err::script_invalid_arg, b);
    return base;
}

}  // namespace

uint32_t uppercase_entry(int, const int32_t* refs) { return change_case(refs, true); }
uint32_t lowercase_entry(int, const int32_t* refs) { return change_case(refs, false); }

// Decodes into a separate string, so the argument's own text is only read; the result replaces the
// cell afterwards.
uint32_t dehex_entry(int, const int32_t*) {
    cell_t* out = stack::push_slot();
    string::make_at(out, static_cast<uint32_t>(string::ts_length_q(arg(0))), 1);
    url::decode(arg(0), out);
    *arg(0) = *out;
    stack::top = arg(1);
    return 0;
}

uint32_t enhex_entry(int, const int32_t*) {
    cell_t* out = stack::push_slot();
    string::make_at(out, static_cast<uint32_t>(string::ts_length_q(arg(0))), 1);
    // A plain string is encoded in another mode than the other text types, such as a url.
    url::encode(arg(0), out, cell::is(arg(0), type::string) ? url::encode_text : url::encode_url);
    *arg(0) = *out;
    stack::top = arg(1);
    return 0;
}

uint32_t to_hex_entry(int, const int32_t* refs) {
    // value [integer!]; refs: /size length [integer!]
    const char* digits = conv::integer_to_hex(integer::get(arg(0)), false);
    if (refs[0] >= 0) {
        cell_t* size = arg(refs[0]);
        int32_t n = integer::get(size);
        if (n <= 0) fire(err::script_invalid_arg, size);
        // The digits are eight with leading zeros, so a size of 2 steps over six and keeps the
        // last two. A size of 8 or more keeps them all.
        if (n < 8) digits += 8 - n;
    }
    std::string text(digits);
    cell_t* r = stack::push_slot();
    *r = cell::unset();
    issue::make_at(r, text.c_str());
    *arg(0) = *r;
    stack::top = arg(1);
    return 0;
}

uint32_t enbase_entry(int, const int32_t* refs) {
    // value [binary! string!]; refs: /base base-value [integer!]
    int base = base_of(refs);
    std::string bytes;
    binary::bytes_of(arg(0), -1, false, false, bytes);
    uint64_t n = bytes.size();
    // Room for the longest text: 5 bytes need 40 characters in base 2, 8 in base 64 and 10 in base
    // 16. Base 58 needs less than the two per byte given here.
    uint64_t room = base == 2 ? n * 8 : base == 64 ? (n + 2) / 3 * 4 : n * 2;
    // Counted in 64 bits, so the product cannot wrap before this test.
    if (room > 0x7FFFFFF0u) fire(err::script_too_long);
    std::string text(static_cast<size_t>(room), '\0');
    auto* in = reinterpret_cast<const uint8_t*>(bytes.data());
    auto* out = reinterpret_cast<uint8_t*>(text.data());
    uint8_t* end = base == 2    ? binary::encode_base2(out, in, static_cast<uint32_t>(n))
                   : base == 16 ? binary::encode_base16(out, in, static_cast<uint32_t>(n))
                   : base == 58 ? binary::encode_base58(out, in, static_cast<uint32_t>(n))
                                : binary::encode_base64(out, in, static_cast<uint32_t>(n));
    // The encoder's end pointer gives the true length, as the room may be larger.
    uint32_t length = static_cast<uint32_t>(end - out);
    cell_t* s = stack::push_slot();
    string::make_at(s, length, 1);
    if (length) string::append_text_part(s, text.data(), length);
    *arg(0) = *s;
    stack::top = arg(1);
    return 0;
}

uint32_t debase_entry(int, const int32_t* refs) {
    // value [string!]; refs: /base base-value [integer!]
    int base = base_of(refs);
    // The argument is copied first because cell 0 is then set to none, the answer that stays when
    // decoding fails.
    cell_t v = *arg(0);
    none::box();
    int32_t n = string::ts_length_q(&v);
    alloc::series_buffer_t* b = alloc::buffer_of(series::node_of(&v));
    uint32_t u = b->unit();
    // The index counts characters, so it is multiplied by the unit size to reach the right byte.
    const uint8_t* text = b->head_ptr() + series::index_of(&v) * u;
    std::string bytes;
    bool ok = base == 2    ? binary::decode_base2(text, static_cast<uint32_t>(n), u, bytes)
              : base == 16 ? binary::decode_base16(text, static_cast<uint32_t>(n), u, bytes)
              : base == 58 ? binary::decode_base58(text, static_cast<uint32_t>(n), u, bytes)
                           : binary::decode_base64(text, static_cast<uint32_t>(n), u, bytes);
    if (ok) *arg(0) = *binary::load(bytes.data(), static_cast<uint32_t>(bytes.size()));
    stack::top = arg(1);
    return 0;
}

}  // namespace natives
