#include "services/key-decode.h"

#include <cstring>

namespace term {

namespace {

constexpr uint8_t esc = 27;
constexpr uint8_t bel = 7;

// The byte after ESC that opens a control string: DCS, OSC, APC, PM, SOS.
bool string_introducer(uint8_t b) { return b == 'P' || b == ']' || b == '_' || b == '^' || b == 'X'; }
constexpr decoded_t incomplete{0, false};

// Bytes a UTF-8 sequence with this lead needs, 0 for a byte no sequence starts with.
int utf8_needs(uint8_t b) {
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

// Whether byte k (1-based after the lead) of a sequence may follow: no overlong forms, no
// encoded surrogates, nothing above U+10FFFF.
bool utf8_follows(uint8_t lead, int k, uint8_t b) {
    if (k == 1) {
        if (lead == 0xE0) return b >= 0xA0 && b <= 0xBF;
        if (lead == 0xED) return b >= 0x80 && b <= 0x9F;
        if (lead == 0xF0) return b >= 0x90 && b <= 0xBF;
        if (lead == 0xF4) return b >= 0x80 && b <= 0x8F;
    }
    return b >= 0x80 && b <= 0xBF;
}

struct decoder_t {
    const key_table_t& table;
    input_item_t& item;
    const uint8_t* p;
    size_t end;
    bool at_end;

    decoded_t key(int32_t k, size_t length) {
        item = {input_item_t::key, false, k, 0, 0};
        return {length, true};
    }

    // The bytes of a sequence looked up in the table (from the byte after ESC).
    decoded_t lookup(const uint8_t* seq, size_t n, size_t length) {
        for (const key_entry_t& e : table.keys)
            if (std::strlen(e.seq) == n && std::memcmp(e.seq, seq, n) == 0) return key(e.key, length);
        return {length, false};
    }

    // A byte that starts no character: its Latin-1 character, or nothing.
    decoded_t undecodable(uint8_t b) { return table.latin1 ? key(b, 1) : decoded_t{1, false}; }

    // One UTF-8 character.
    decoded_t utf8() {
        uint8_t lead = p[0];
        int n = utf8_needs(lead);
        if (n == 0) return undecodable(lead);
        int32_t cp = lead & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
        for (int k = 1; k < n; ++k) {
            if (size_t(k) >= end) return at_end ? undecodable(lead) : incomplete;
            uint8_t b = p[k];
            // The lead goes alone; what follows is decoded on its own.
            if (!utf8_follows(lead, k, b)) return undecodable(lead);
            cp = cp << 6 | (b & 0x3F);
        }
        return key(cp, size_t(n));
    }

    // A control string (DCS, OSC, APC, PM, SOS) from i, the byte after its introducer: up to BEL
    // or ST (ESC '\'). Terminals end their replies with either.
    decoded_t control_string(size_t i) {
        for (; i < end; ++i) {
            if (p[i] == bel) return {i + 1, false};
            if (p[i] == esc && i + 1 < end && p[i + 1] == '\\') return {i + 2, false};
        }
        return at_end ? decoded_t{end, false} : incomplete;
    }

    // A control sequence from the '[' at 1; bytes other than digits, ';' and a final byte (the
    // '<' of a mouse report, '?', intermediates) are passed over.
    decoded_t csi() {
        int32_t params[4] = {0, 0, 0, 0};
        int count = 0;
        bool open = false, other = false;
        for (size_t i = 2; i < end; ++i) {
            uint8_t b = p[i];
            if (b >= '0' && b <= '9') {
                if (!open) {
                    open = true;
                    if (count < 4) params[count] = 0;
                    ++count;
                }
                if (count <= 4) {
                    int32_t& v = params[count - 1];
                    v = v > (max_parameter - 9) / 10 ? max_parameter : v * 10 + (b - '0');
                }
            } else if (b == ';') {
                if (!open) {
                    if (count < 4) params[count] = 0;
                    ++count;
                }
                open = false;
            } else if (b == esc) {
                return {i + 1, false};  // an ESC inside ends the sequence without effect
            } else if (b >= 64 && b <= 126 && b != '[') {
                if (count > 4) count = 4;
                if ((b == 'M' || b == 'm') && count == 3) {
                    item = {input_item_t::mouse, b == 'm', params[0], params[1], params[2]};
                    return {i + 1, true};
                }
                if (b == 'R' && count == 2) {
                    item = {input_item_t::cursor_report, false, params[0], params[1], 0};
                    return {i + 1, true};
                }
                if (table.modifiers_ignored && !other) {
                    // The key by its first parameter and final byte: "[", the number for '~', the final.
                    uint8_t seq[8] = {'['};
                    size_t n = 1;
                    if (b == '~' && count > 0 && params[0] > 0) {
                        char digits[8];
                        int d = 0;
                        for (int32_t v = params[0]; v > 0; v /= 10) digits[d++] = char('0' + v % 10);
                        while (d > 0) seq[n++] = uint8_t(digits[--d]);
                    }
                    seq[n++] = b;
                    return lookup(seq, n, i + 1);
                }
                return lookup(p + 1, i, i + 1);
            } else {
                other = true;
            }
        }
        return at_end ? decoded_t{end, false} : incomplete;
    }

    // ESC ESC: what the second ESC starts tells. A key's sequence (CSI of digits and ';' only, or
    // SS3) makes the pair Alt and that key, as terminals that send Alt as an ESC prefix write
    // Alt+Left: ESC ESC [ D. A table that ignores modifiers gives the key; another gives nothing,
    // whole. Anything else after it (a report, a paste mark, a control string, another ESC, a
    // character) leaves the first ESC the Escape key: an Escape typed as the terminal answers a
    // cursor query arrives glued to the answer, which stays a report (taken with the Escape, it
    // would be lost and its characters typed).
    decoded_t escape_then_escape() {
        if (end == 2) return at_end ? key(27, 1) : incomplete;
        uint8_t b = p[2];
        if (b != '[' && b != 'O') return key(27, 1);
        input_item_t inner;
        decoded_t r = decode_one(p + 1, end - 1, table, at_end, inner);
        if (r.length == 0) return incomplete;
        // p[1 + r.length - 1] is the sequence's last byte: a CSI's final byte when it has one
        // (cut short by the wait, or by an ESC inside, it has none).
        uint8_t last = p[r.length];
        bool key_shaped = b == 'O' ? r.length == 3 : r.length >= 3 && last >= 64 && last <= 126;
        for (size_t i = 2; b == '[' && i + 1 < r.length; ++i)
            if (!((p[1 + i] >= '0' && p[1 + i] <= '9') || p[1 + i] == ';')) key_shaped = false;
        if (key_shaped && r.found)
            key_shaped = inner.kind == input_item_t::key && inner.a != key_paste_begin && inner.a != key_paste_end;
        if (!key_shaped) return key(27, 1);
        if (r.found && table.modifiers_ignored) {
            item = inner;
            return {1 + r.length, true};
        }
        return {1 + r.length, false};
    }

    // ESC and a character that is not ASCII, as terminals that send Alt as an ESC prefix write
    // Alt and that character: the ESC and all the character's bytes give nothing, whole, however
    // they are cut between reads. A character cut short (by a byte that cannot follow, or by a
    // rest that never comes) gives nothing with the bytes it had; what follows is decoded on its
    // own.
    decoded_t alt_character() {
        uint8_t lead = p[1];
        int n = utf8_needs(lead);
        for (int k = 1; k < n; ++k) {
            if (size_t(1 + k) >= end) return at_end ? decoded_t{end, false} : incomplete;
            if (!utf8_follows(lead, k, p[1 + k])) return {size_t(1 + k), false};
        }
        return {size_t(1 + n), false};
    }

    decoded_t escape() {  // p[0] is the ESC
        if (end == 1) return at_end ? key(27, 1) : incomplete;  // the Escape key after the wait
        uint8_t b = p[1];
        if (b == esc) return escape_then_escape();
        if (b == '[') return csi();
        if (string_introducer(b)) return control_string(2);
        if (utf8_needs(b) > 0) return alt_character();
        if (table.alt_keys && b != 'O') return {2, false};  // Alt and a key
        if (end < 3) return at_end ? decoded_t{end, false} : incomplete;
        return lookup(p + 1, 2, 3);
    }
};

}  // namespace

decoded_t decode_one(const uint8_t* p, size_t n, const key_table_t& table, bool at_end, input_item_t& item) {
    decoder_t d{table, item, p, n, at_end};
    uint8_t b = p[0];
    if (b == esc) return d.escape();
    // Backspace arrives as 127 and Enter as 13, whichever byte the terminal sends (LF stays 10
    // for a table that keeps it).
    if (b < 32 || b == 127) return d.key(b == 8 ? 127 : b == 10 && !table.line_feed ? 13 : b, 1);
    if (b < 128) return d.key(b, 1);
    return d.utf8();
}

void decode(input_queue_t& q, const key_table_t& table, int64_t now_ns, std::vector<input_item_t>& items) {
    q.incomplete = false;
    const uint8_t* p = q.bytes.data();
    size_t end = q.bytes.size();
    size_t i = q.pos;
    // The rest of an incomplete head came, or will not come any more: read it as it stands.
    bool at_end = q.wait_left_ns(now_ns) == 0;
    while (i < end) {
        input_item_t item;
        decoded_t r = decode_one(p + i, end - i, table, false, item);
        if (r.length == 0) {
            if (end - i > max_pending_sequence) break;  // too long to be a real sequence
            if (at_end) {
                r = decode_one(p + i, end - i, table, true, item);
            } else {
                q.bytes.erase(q.bytes.begin(), q.bytes.begin() + std::ptrdiff_t(i));
                q.pos = 0;
                q.incomplete = true;
                return;
            }
        }
        if (r.found) items.push_back(item);
        i += r.length;
    }
    q.bytes.clear();
    q.pos = 0;
}

}  // namespace term
