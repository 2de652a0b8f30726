#include "tui/input-decode.h"

#include <cstring>

namespace gui {

namespace {

constexpr uint8_t esc = 27;

// The result of decoding at one position.
enum step_t { done, incomplete };

struct key_entry_t {
    const char* seq;  // from the byte after ESC
    int32_t key;
};

// The key table: the sequences terminals send for keys without modifiers.
constexpr key_entry_t key_table[] = {
    {"[A", key_up},        {"[B", key_down},      {"[C", key_right},     {"[D", key_left},
    {"[F", key_end},       {"[H", key_home},      {"[3~", key_delete},   {"[5~", key_page_up},
    {"[6~", key_page_down},{"[15~", key_F1 - 4},  {"[17~", key_F1 - 5},  {"[18~", key_F1 - 6},
    {"[19~", key_F1 - 7},  {"[20~", key_F1 - 8},  {"[21~", key_F1 - 9},  {"[23~", key_F1 - 10},
    {"[24~", key_F1 - 11}, {"OP", key_F1},        {"OQ", key_F1 - 1},    {"OR", key_F1 - 2},
    {"OS", key_F1 - 3},    {"[Z", key_back_tab},
    // What other terminals send (tmux, xterm, the Linux console).
    {"[1~", key_home},     {"[7~", key_home},     {"OH", key_home},      {"[4~", key_end},
    {"[8~", key_end},      {"OF", key_end},       {"OA", key_up},        {"OB", key_down},
    {"OC", key_right},     {"OD", key_left},      {"[11~", key_F1},      {"[12~", key_F1 - 1},
    {"[13~", key_F1 - 2},  {"[14~", key_F1 - 3},  {"[[A", key_F1},       {"[[B", key_F1 - 1},
    {"[[C", key_F1 - 2},   {"[[D", key_F1 - 3},   {"[[E", key_F1 - 4},
};

void lookup_key(const uint8_t* p, size_t n, std::vector<input_item_t>& items) {
    for (const key_entry_t& e : key_table)
        if (std::strlen(e.seq) == n && std::memcmp(e.seq, p, n) == 0) {
            items.push_back({input_item_t::key, false, e.key, 0, 0});
            return;
        }
}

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
    input_queue_t& q;
    std::vector<input_item_t>& items;
    const uint8_t* p;
    size_t end;

    void key(int32_t k) { items.push_back({input_item_t::key, false, k, 0, 0}); }

    // One UTF-8 character at i; *next is where decoding goes on.
    step_t utf8(size_t i, size_t* next) {
        uint8_t lead = p[i];
        int n = utf8_needs(lead);
        if (n == 0) {
            *next = i + 1;  // invalid: dropped
            return done;
        }
        int32_t cp = lead & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
        for (int k = 1; k < n; ++k) {
            if (i + size_t(k) >= end) return incomplete;
            uint8_t b = p[i + size_t(k)];
            if (!utf8_follows(lead, k, b)) {
                *next = i + 1;  // the lead is dropped; what follows is decoded on its own
                return done;
            }
            cp = cp << 6 | (b & 0x3F);
        }
        key(cp);
        *next = i + size_t(n);
        return done;
    }

    // A control string (DCS, OSC) from i, the byte after its introducer: up to ESC '\'.
    step_t control_string(size_t i, size_t* next) {
        for (; i + 1 < end; ++i)
            if (p[i] == esc && p[i + 1] == '\\') {
                *next = i + 2;
                return done;
            }
        return incomplete;
    }

    // A control sequence; bytes other than digits, ';' and a final byte (the '<' of a mouse
    // report, '?', intermediates) are passed over.
    step_t csi(size_t start, size_t* next) {  // start: the '['
        int32_t params[4] = {0, 0, 0, 0};
        int count = 0;
        bool open = false;
        for (size_t i = start + 1; i < end; ++i) {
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
                *next = i + 1;  // an ESC inside ends the sequence without effect
                return done;
            } else if (b >= 64 && b <= 126 && b != '[') {
                *next = i + 1;
                if (count > 4) count = 4;
                if ((b == 'M' || b == 'm') && count == 3) {
                    items.push_back({input_item_t::mouse, b == 'm', params[0], params[1], params[2]});
                } else if (b == 'R' && count == 2) {
                    items.push_back({input_item_t::cursor_report, false, params[0], params[1], 0});
                } else {
                    lookup_key(p + start, i + 1 - start, items);
                }
                return done;
            }
        }
        return incomplete;
    }

    step_t escape(size_t i, size_t* next) {  // i: the ESC, not the last byte
        uint8_t b = p[i + 1];
        if (b == 'P' || b == ']') return control_string(i + 2, next);
        if (b == '[') return csi(i + 1, next);
        if (i + 2 >= end) return incomplete;
        lookup_key(p + i + 1, 2, items);
        *next = i + 3;
        return done;
    }
};

}  // namespace

void decode(input_queue_t& q, std::vector<input_item_t>& items) {
    // A sequence that stayed incomplete through a frame without new input never ends: drop it.
    if (q.incomplete && !q.fresh) {
        q.bytes.clear();
        q.pos = 0;
    }
    q.fresh = false;
    q.incomplete = false;
    decoder_t d{q, items, q.bytes.data(), q.bytes.size()};
    size_t i = q.pos;
    while (i < d.end) {
        uint8_t b = d.p[i];
        size_t next = i + 1;
        step_t r = done;
        if (b == esc) {
            if (i + 1 == d.end) d.key(27);  // a lone ESC is the Escape key
            else r = d.escape(i, &next);
        } else if (b < 32 || b == 127) {
            d.key(b == 8 ? 127 : b == 10 ? 13 : b);
        } else if (b < 128) {
            d.key(b);
        } else {
            r = d.utf8(i, &next);
        }
        if (r == incomplete) {
            if (d.end - i > max_pending_sequence) {
                i = d.end;  // too long to be a real sequence
                break;
            }
            q.bytes.erase(q.bytes.begin(), q.bytes.begin() + std::ptrdiff_t(i));
            q.pos = 0;
            q.incomplete = true;
            return;
        }
        i = next;
    }
    q.bytes.clear();
    q.pos = 0;
}

}  // namespace gui
