// Decoding terminal input: UTF-8 bytes queued from the terminal become keys, SGR mouse reports
// and cursor position reports, once per frame.
//
// Bad input never wedges the queue: an invalid UTF-8 byte is dropped, and a sequence still
// incomplete after a frame without new input, or longer than 256 bytes, is dropped.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace gui {

// Key codes of the keys without a character (negative), as events carry them.
enum key_code : int32_t {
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

struct input_item_t {
    enum kind_t : uint8_t { key, mouse, cursor_report } kind;
    bool release;   // mouse: a button release ('m')
    int32_t a;      // key: the character or (negative) key code; mouse: button value; report: row
    int32_t b, c;   // mouse: column, row; report: column
};

struct input_queue_t {
    std::vector<uint8_t> bytes;
    size_t pos = 0;           // read position (0-based)
    bool incomplete = false;  // the queue ends in a sequence not complete yet
    bool fresh = false;       // bytes arrived since the last decode

    void push(uint8_t b) {
        bytes.push_back(b);
        fresh = true;
    }
};

// The longest sequence kept while incomplete.
constexpr size_t max_pending_sequence = 256;
// Numeric parameters saturate here.
constexpr int32_t max_parameter = 99999;

// Decodes what the queue holds, appending the items found.
void decode(input_queue_t& q, std::vector<input_item_t>& items);

}  // namespace gui
