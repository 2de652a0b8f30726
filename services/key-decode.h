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
    key_timed_out = -2,  // read_key only: no byte came within the time asked; never decoded
    // read_key only: the process went on after a stop (the screen may show anything, the raw
    // mode is on again); never decoded
    key_resumed = -3,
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
    // The marks a terminal puts around pasted text once asked to (ESC [ ? 2004 h): ESC [ 200 ~
    // before it, ESC [ 201 ~ after it.
    key_paste_begin = -50,
    key_paste_end = -51,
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
    // ESC and a byte that starts no sequence (not ESC, '[', 'O' or a control string's 'P', ']',
    // '_', '^', 'X') is Alt and that key: the two bytes give nothing. Otherwise that byte goes to
    // the table with the byte after it. In every table ESC and a character that is not ASCII (all
    // its UTF-8 bytes) is Alt and that character, which gives nothing, whole; an ESC before a
    // key's sequence (ESC ESC [ D: Alt+Left from a terminal that sends Alt as an ESC prefix) is
    // Alt and that key, which gives the key when modifiers are ignored and nothing otherwise; an
    // ESC before anything else (a report, another ESC) is the Escape key, and the second ESC
    // starts what comes next.
    bool alt_keys = false;
    // A byte that starts no valid UTF-8 sequence is its Latin-1 character, and the bytes after it
    // are decoded on their own; otherwise it is dropped.
    bool latin1 = false;
    // LF is its own key (10), not Enter: a line editor tells a pasted CR LF from two line breaks.
    bool line_feed = false;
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
// other sequence gives nothing) and the length is never 0. Every table skips the terminal's
// control strings (DCS, OSC, APC, PM, SOS: ESC and 'P', ']', '_', '^', 'X'), replies to queries
// among them, up to BEL or ST (ESC '\').
decoded_t decode_one(const uint8_t* p, size_t n, const key_table_t& table, bool at_end, input_item_t& item);

// How long a sequence not complete yet waits for its next byte (by the monotonic clock, however
// often it is decoded meanwhile): links that cut writes (ssh, a terminal multiplexer) deliver a
// key, a report or a character in pieces a few milliseconds apart. Then it is read as it stands
// (at_end): a lone ESC is the Escape key.
constexpr int64_t sequence_wait_ns = 50'000'000;

// Bytes read from the terminal and not decoded yet.
struct input_queue_t {
    std::vector<uint8_t> bytes;
    size_t pos = 0;           // read position (0-based)
    bool incomplete = false;  // the queue ends in a sequence not complete yet
    int64_t arrived_ns = 0;   // when the newest bytes came

    void push(uint8_t b, int64_t now_ns) { append(&b, 1, now_ns); }
    void append(const uint8_t* p, size_t n, int64_t now_ns) {
        bytes.insert(bytes.end(), p, p + n);
        arrived_ns = now_ns;
    }
    size_t waiting() const { return bytes.size() - pos; }
    // How much longer an incomplete head may wait for its next byte (0: read it as it stands).
    int64_t wait_left_ns(int64_t now_ns) const {
        int64_t left = arrived_ns + sequence_wait_ns - now_ns;
        return left > 0 ? left : 0;
    }
    void consume(size_t n) {
        pos += n;
        if (pos >= bytes.size()) clear();
    }
    void clear() {
        bytes.clear();
        pos = 0;
        incomplete = false;
    }
};

// The longest sequence kept while incomplete.
constexpr size_t max_pending_sequence = 256;
// Numeric parameters saturate here.
constexpr int32_t max_parameter = 99999;

// Decodes what the queue holds at now_ns (once a frame), appending the items found. A sequence
// left incomplete waits at the front for the next call, until sequence_wait_ns passed without a
// byte; one that grew past max_pending_sequence is dropped, so bad input never wedges the queue.
void decode(input_queue_t& q, const key_table_t& table, int64_t now_ns, std::vector<input_item_t>& items);

}  // namespace term
