#include "tui/input-decode.h"

namespace gui {

namespace {

// The sequences terminals send for keys without modifiers.
constexpr term::key_entry_t key_table[] = {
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

}  // namespace

// Exact sequences only; ESC and a byte that starts neither a CSI, a control string nor a
// character that is not ASCII (Alt and that character: nothing) takes the byte after it to the
// table; an invalid UTF-8 byte is dropped.
const term::key_table_t ui_keys = {.keys = key_table};

void decode(input_queue_t& q, int64_t now_ns, std::vector<input_item_t>& items) {
    term::decode(q, ui_keys, now_ns, items);
}

}  // namespace gui
