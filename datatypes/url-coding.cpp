// The percent codec of url!.
#include <string>
#include <vector>

#include "datatypes/string.h"
#include "datatypes/url.h"
#include "runtime/unicode.h"

namespace url {

namespace {
// Converts between text and its percent-encoded form. decode copies the characters out, recognises
// escapes with escape_at and joins those of one UTF-8 sequence into one character. encode goes the
// other way over UTF-8 bytes, and encode_byte asks kept_q which of them stay plain. Nothing is
// shared between calls except constant tables.
int hex_value(uint32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    return -1;
}

// "%" is kept in neither mode, so a literal percent sign becomes "%25" and cannot be mistaken for
// an escape when decoded.
bool kept_q(int mode, uint8_t b) {
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) return true;
    switch (b) {
        case '-': case '.': case '_': case '~': return true;
        case '!': case '#': case '$': case '&': case '\'': case '(': case ')': case '*': case '+':
        case ',': case '/': case ':': case '=': case '?': case '@':
            return mode == encode_url;
        default: return false;
    }
}

// The characters of a text from its head.
std::vector<uint32_t> chars_of(const cell_t* text) {
    cell_t t = *text;
    int32_t n = string::ts_length_q(&t);
    std::vector<uint32_t> out(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; i++) out[static_cast<size_t>(i)] = string::char_at(&t, static_cast<int32_t>(t.w1) + i);
    return out;
}

// The byte of an escape, "%" and two hexadecimal digits, at character i, or -1.
int escape_at(const std::vector<uint32_t>& s, size_t i) {
    // An escape needs all three characters, so a "%4" at the end of the text is no escape. "%2F"
    // gives 2 * 16 + 15 = 47.
    if (i + 2 >= s.size() || s[i] != '%') return -1;
    int h = hex_value(s[i + 1]), l = hex_value(s[i + 2]);
    return h < 0 || l < 0 ? -1 : h * 16 + l;
}
}  // namespace

int encode_byte(int mode, uint8_t byte, uint8_t out[3]) {
    if (byte < 128 && kept_q(mode, byte)) {
        out[0] = byte;
        return 1;
    }
    static const char digits[] = "0123456789ABCDEF";
    out[0] = '%';
    out[1] = static_cast<uint8_t>(digits[byte >> 4]);
    out[2] = static_cast<uint8_t>(digits[byte & 15]);
    return 3;
}

void decode(const cell_t* text, cell_t* out) {
    std::vector<uint32_t> s = chars_of(text);
    for (size_t i = 0; i < s.size();) {
        int b0 = escape_at(s, i);
        if (b0 >= 0) {
            // The lead byte sets the length of the sequence. Below 0xC0 it is 0: the escape stands
            // alone and its byte value becomes the character.
            int n = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
            uint8_t bytes[4] = {static_cast<uint8_t>(b0), 0, 0, 0};
            bool whole = true;
            for (int k = 1; k < n && whole; k++) {
                // Each escape takes three characters, so continuation byte k starts at i + 3k. If
                // one is missing, the "%" is copied as plain text below and its digits follow as
                // ordinary characters.
                int b = escape_at(s, i + 3 * static_cast<size_t>(k));
                if (b < 0) whole = false;
                else bytes[k] = static_cast<uint8_t>(b);
            }
            if (n == 0) {
                string::append_char(out, static_cast<uint32_t>(b0));
                i += 3;
                continue;
            }
            // U+DC80-U+DCFF stand for the bytes 0x80-0xFF of a name that is no UTF-8; a
            // url! holding one molds as its encoded surrogate, which reads back as it.
            if (whole && n == 3 && bytes[0] == 0xED && (bytes[1] & 0xFE) == 0xB2 &&
                (bytes[2] & 0xC0) == 0x80) {
                // Handled ahead of the checked decoder, which raises for invalid sequences. For ED
                // B2 80, 0x32 << 6 is 0xC80 and the last byte adds 0, giving U+DC80; ED B3 BF
                // gives U+DCFF.
                string::append_char(out, 0xD000u | (bytes[1] & 0x3Fu) << 6 | (bytes[2] & 0x3Fu));
                i += 9;
                continue;
            }
            if (whole) {
                uint32_t len = static_cast<uint32_t>(n);
                int32_t cp = unicode::decode_utf8_checked(bytes, &len);  // raises when invalid
                if (cp >= 0 && len == static_cast<uint32_t>(n)) {
                    string::append_char(out, static_cast<uint32_t>(cp));
                    i += 3 * static_cast<size_t>(n);
                    continue;
                }
            }
        }
        string::append_char(out, s[i]);
        i++;
    }
}

void encode(const cell_t* text, cell_t* out, int mode) {
    std::string utf8 = string::to_utf8(text);
    std::string encoded;
    encoded.reserve(utf8.size());
    for (unsigned char b : utf8) {
        uint8_t tmp[3];
        // One character can become several escapes: U+00E9 is the bytes C3 A9 and is written as
        // "%C3%A9".
        int n = encode_byte(mode, b, tmp);
        encoded.append(reinterpret_cast<const char*>(tmp), static_cast<size_t>(n));
    }
    if (!encoded.empty()) string::append_text_part(out, encoded.data(), static_cast<uint32_t>(encoded.size()));
}

}  // namespace url
