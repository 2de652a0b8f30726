// The base-2, -16, -58 and -64 codecs: bytes to digit text and back. The decoders read text of
// any unit; a ";" starts a comment up to and including the next line feed (one that reaches the
// end ends the text). Invalid text gives false, never an error: `debase` answers none for it.
#include <vector>

#include "datatypes/binary.h"
#include "datatypes/string.h"

namespace binary {

namespace {

constexpr char base58_digits[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
constexpr char base64_digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char hex_digits[] = "0123456789ABCDEF";

// Decoding classes of bases 58 and 64: a digit value, skip or invalid.
constexpr int8_t skip = -1, invalid = -2;

struct table_t {
    int8_t v[128];
};
constexpr table_t make_table(const char* digits, int n) {
    table_t t{};
    for (auto& e : t.v) e = invalid;
    for (int i = 0; i < n; i++) t.v[static_cast<uint8_t>(digits[i])] = static_cast<int8_t>(i);
    for (int c : {8, 9, 10, 12, 13, 32, 39}) t.v[c] = skip;
    return t;
}
constexpr table_t base58_table = make_table(base58_digits, 58);
constexpr table_t base64_table = make_table(base64_digits, 64);

inline int hex_value(uint32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    return -1;
}

// Walks the characters, skipping comments; calls take(c) for every other character, which
// answers false to stop (invalid text). Answers whether the walk ran to its end.
template <class F>
bool each_char(const uint8_t* text, uint32_t count, uint32_t unit, F take) {
    for (uint32_t i = 0; i < count; i++) {
        uint32_t c = string::get_char(text + i * unit, unit);
        if (c == ';') {
            while (i < count && string::get_char(text + i * unit, unit) != '\n') i++;
            continue;
        }
        if (!take(c)) return false;
    }
    return true;
}

}  // namespace

uint8_t* encode_base2(uint8_t* out, const uint8_t* in, uint32_t count) {
    for (uint32_t i = 0; i < count; i++)
        for (int bit = 7; bit >= 0; bit--) *out++ = ((in[i] >> bit) & 1) ? '1' : '0';
    return out;
}

uint8_t* encode_base16(uint8_t* out, const uint8_t* in, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        *out++ = static_cast<uint8_t>(hex_digits[in[i] >> 4]);
        *out++ = static_cast<uint8_t>(hex_digits[in[i] & 15]);
    }
    return out;
}

uint8_t* encode_base64(uint8_t* out, const uint8_t* in, uint32_t count) {
    uint32_t i = 0;
    for (; i + 3 <= count; i += 3) {
        uint32_t g = (static_cast<uint32_t>(in[i]) << 16) | (in[i + 1] << 8) | in[i + 2];
        *out++ = static_cast<uint8_t>(base64_digits[g >> 18]);
        *out++ = static_cast<uint8_t>(base64_digits[(g >> 12) & 63]);
        *out++ = static_cast<uint8_t>(base64_digits[(g >> 6) & 63]);
        *out++ = static_cast<uint8_t>(base64_digits[g & 63]);
    }
    uint32_t left = count - i;
    if (left) {
        uint32_t g = static_cast<uint32_t>(in[i]) << 16;
        if (left == 2) g |= in[i + 1] << 8;
        *out++ = static_cast<uint8_t>(base64_digits[g >> 18]);
        *out++ = static_cast<uint8_t>(base64_digits[(g >> 12) & 63]);
        *out++ = left == 2 ? static_cast<uint8_t>(base64_digits[(g >> 6) & 63]) : '=';
        *out++ = '=';
    }
    return out;
}

uint8_t* encode_base58(uint8_t* out, const uint8_t* in, uint32_t count) {
    uint32_t zeros = 0;
    while (zeros < count && in[zeros] == 0) zeros++;
    // The number as big-endian bytes, divided by 58 again and again; the remainders are the
    // digits from the last to the first.
    std::vector<uint8_t> number(in + zeros, in + count);
    std::vector<uint8_t> digits;
    digits.reserve(static_cast<size_t>(count) * 2);
    size_t first = 0;
    while (first < number.size()) {
        uint32_t rem = 0;
        for (size_t k = first; k < number.size(); k++) {
            uint32_t acc = (rem << 8) | number[k];
            number[k] = static_cast<uint8_t>(acc / 58);
            rem = acc % 58;
        }
        digits.push_back(static_cast<uint8_t>(base58_digits[rem]));
        while (first < number.size() && number[first] == 0) first++;
    }
    for (uint32_t i = 0; i < zeros; i++) *out++ = '1';
    for (size_t k = digits.size(); k-- > 0;) *out++ = digits[k];
    return out;
}

bool decode_base2(const uint8_t* text, uint32_t count, uint32_t unit, std::string& out) {
    out.reserve(count / 8);
    uint32_t acc = 0, bits = 0;
    bool ok = each_char(text, count, unit, [&](uint32_t c) {
        if (c <= 32) return true;
        if (c != '0' && c != '1') return false;
        acc = (acc << 1) | (c - '0');
        if (++bits == 8) {
            out += static_cast<char>(acc);
            acc = bits = 0;
        }
        return true;
    });
    return ok && bits == 0;
}

// A character above 127 is no digit and never skipped: the text is invalid.
bool decode_base16(const uint8_t* text, uint32_t count, uint32_t unit, std::string& out) {
    out.reserve(count / 2);
    int high = -1;
    return each_char(text, count, unit, [&](uint32_t c) {
        if (c <= 32) return true;
        int v = hex_value(c);
        if (v < 0) return false;
        if (high < 0) {
            high = v;
        } else {
            out += static_cast<char>((high << 4) | v);
            high = -1;
        }
        return true;  // an odd final digit is dropped
    });
}

bool decode_base64(const uint8_t* text, uint32_t count, uint32_t unit, std::string& out) {
    out.reserve((static_cast<size_t>(count) + 3) * 3 / 4);
    uint32_t acc = 0, digits = 0;
    bool valid = true;
    each_char(text, count, unit, [&](uint32_t c) {
        if (c > 127) return valid = false;
        if (c == '=') {
            // The first `=` ends the text: 3 digits give 2 bytes, 2 digits 1 byte.
            if (digits == 3) {
                out += static_cast<char>(acc >> 10);
                out += static_cast<char>(acc >> 2);
            } else if (digits == 2) {
                out += static_cast<char>(acc >> 4);
            } else {
                valid = false;
            }
            return false;  // whatever follows is ignored
        }
        int8_t v = base64_table.v[c];
        if (v == skip) return true;
        if (v == invalid) return valid = false;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        if (++digits == 4) {
            out += static_cast<char>(acc >> 16);
            out += static_cast<char>(acc >> 8);
            out += static_cast<char>(acc);
            acc = digits = 0;
        }
        return true;
    });
    return valid;  // the digits of a group left open without `=` are dropped
}

bool decode_base58(const uint8_t* text, uint32_t count, uint32_t unit, std::string& out) {
    std::vector<uint8_t> digits;
    digits.reserve(count);
    bool valid = true;
    each_char(text, count, unit, [&](uint32_t c) {
        if (c > 127) return false;  // ends the text
        int8_t v = base58_table.v[c];
        if (v == skip) return true;
        if (v == invalid) return valid = false;
        digits.push_back(static_cast<uint8_t>(v));
        return true;
    });
    if (!valid) return false;
    size_t zeros = 0;
    while (zeros < digits.size() && digits[zeros] == 0) zeros++;
    // The digit array as a big-endian base-58 number, divided by 256 again and again.
    std::vector<uint8_t> bytes;
    bytes.reserve(digits.size());
    size_t first = zeros;
    while (first < digits.size()) {
        uint32_t rem = 0;
        for (size_t k = first; k < digits.size(); k++) {
            uint32_t acc = rem * 58 + digits[k];
            digits[k] = static_cast<uint8_t>(acc / 256);
            rem = acc % 256;
        }
        bytes.push_back(static_cast<uint8_t>(rem));
        while (first < digits.size() && digits[first] == 0) first++;
    }
    while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();  // zeros at the front
    out.assign(zeros, '\0');
    for (size_t k = bytes.size(); k-- > 0;) out += static_cast<char>(bytes[k]);
    return true;
}

}  // namespace binary
