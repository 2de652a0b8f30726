// Decoding terminal input: bytes from the terminal become keys, SGR mouse reports and cursor
// position reports. One decoder serves the console's line editor and the text UI; each reads
// the keyboard through its own key table, which names the sequences it knows and its rules for
// what the table does not hold (docs/terminal.md).
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace term {

// Key codes of the keys without a character (negative); a character is its code point.
enum key_code : int32_t {
    key_failed = -1,  // read_key only: the read failed (the terminal is gone); never decoded
    key_up = -20,
    key_down = -21,
    key_right = -22,
    key_left = -23,
    key_end = -24,
    key_home = -25,
    key_insert = -26,
    key_delete = -27,
    key_page_up = -28,
    key_page_down = -29,
    key_F1 = -31,  // F2 ... F12 follow: key_F1 - n + 1
    key_F12 = -42,
    key_back_tab = -100,  // Tab with the shift flag
};

struct key_entry_t {
    const char* seq;  // the bytes after ESC
    int32_t key;
};

// A caller's keyboard: the sequences it knows, and what becomes of the rest.
struct key_table_t {
    std::span<const key_entry_t> keys;
    // A key with modifiers is the key: "ESC[1;5A" is looked up as "[A" and "ESC[3;5~" as "[3~"
    // (a CSI of digits and ';' only, by its first parameter and final byte).
    bool modifiers_ignored = false;
    // ESC and a byte other than '[' and 'O' is Alt and that key: the two bytes give nothing.
    // Otherwise 'P' and ']' start control strings, skipped up to ESC '\', and any other byte goes
    // to the table with the byte after it.
    bool alt_keys = false;
    // A byte that starts no valid UTF-8 sequence is its Latin-1 character, and the bytes after it
    // are decoded on their own; otherwise it is dropped.
    bool latin1 = false;
    // An ESC that is the last byte waiting is the Escape key at once; otherwise it waits for the
    // next byte, and is Escape only when none comes (at_end).
    bool escape_at_end = false;
};

struct input_item_t {
    enum kind_t : uint8_t { key, mouse, cursor_report } kind;
    bool release;   // mouse: a button release ('m')
    int32_t a;      // key: the character or (negative) key code; mouse: button value; report: row
    int32_t b, c;   // mouse: column, row; report: column
};

// What decode_one found at the head of the bytes: how many it took (0: the head is the start of
// a sequence not complete yet) and whether they made an item (a sequence the table does not
// hold, a malformed one, or a dropped byte makes none).
struct decoded_t {
    size_t length;
    bool found;
};

// The item at the head of n > 0 bytes. With at_end, no more bytes are coming: an incomplete
// head is resolved (a lone ESC is Escape, a UTF-8 lead is a byte that starts no sequence, any
// other sequence gives nothing) and the length is never 0.
decoded_t decode_one(const uint8_t* p, size_t n, const key_table_t& table, bool at_end, input_item_t& item);

// Bytes read from the terminal and not decoded yet.
struct input_queue_t {
    std::vector<uint8_t> bytes;
    size_t pos = 0;           // read position (0-based)
    bool incomplete = false;  // the queue ends in a sequence not complete yet
    bool fresh = false;       // bytes arrived since the last decode

    void push(uint8_t b) {
        bytes.push_back(b);
        fresh = true;
    }
    size_t waiting() const { return bytes.size() - pos; }
    void consume(size_t n) {
        pos += n;
        if (pos >= bytes.size()) clear();
    }
    void clear() {
        bytes.clear();
        pos = 0;
        incomplete = false;
        fresh = false;
    }
};

// The longest sequence kept while incomplete.
constexpr size_t max_pending_sequence = 256;
// Numeric parameters saturate here.
constexpr int32_t max_parameter = 99999;

// Decodes what the queue holds, once a frame, appending the items found. A sequence left
// incomplete waits at the front for the next call; it is dropped when no byte came in between,
// or when it grew past max_pending_sequence, so bad input never wedges the queue.
void decode(input_queue_t& q, const key_table_t& table, std::vector<input_item_t>& items);

}  // namespace term
