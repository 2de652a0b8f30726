// The terminal's key decoder read through each caller's table: the console's keys and rules
// (its line editor's reading: bytes as they come, nothing more after the last), beside the text
// UI's (tests/tui/input_decode_test.cpp has the UI's whole table).
#include "services/key-decode.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "console/line-editor.h"
#include "services/terminal.h"
#include "tui/input-decode.h"

namespace {

// The keys the bytes give, one after another, with nothing coming after the last byte; items
// that are not keys show as "-".
std::string keys_of(const term::key_table_t& table, const std::string& bytes) {
    std::string s;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t n = bytes.size();
    while (n > 0) {
        term::input_item_t item;
        term::decoded_t r = term::decode_one(p, n, table, true, item);
        EXPECT_GT(r.length, 0u);
        if (r.length == 0) break;
        if (r.found) {
            if (!s.empty()) s += ' ';
            s += item.kind == term::input_item_t::key ? std::to_string(item.a) : "-";
        }
        p += r.length;
        n -= r.length;
    }
    return s;
}

TEST(KeyDecode, ConsoleKeys) {
    const std::pair<const char*, const char*> rows[] = {
        {"\x1b[A", "-20"},   {"\x1b[B", "-21"},   {"\x1b[C", "-22"},   {"\x1b[D", "-23"},
        {"\x1bOA", "-20"},   {"\x1bOD", "-23"},   {"\x1b[H", "-25"},   {"\x1b[F", "-24"},
        {"\x1bOH", "-25"},   {"\x1bOF", "-24"},   {"\x1b[1~", "-25"},  {"\x1b[7~", "-25"},
        {"\x1b[4~", "-24"},  {"\x1b[8~", "-24"},  {"\x1b[2~", "-26"},  {"\x1b[3~", "-27"},
        {"\x1b[5~", "-28"},  {"\x1b[6~", "-29"},
        // A paste's marks, around what was pasted.
        {"\x1b[200~a\r\x1b[201~", "-50 97 13 -51"},
        // Modifiers are ignored: Ctrl-Left is Left, Ctrl-Delete is Delete.
        {"\x1b[1;5D", "-23"}, {"\x1b[3;5~", "-27"}, {"\x1b[03~", "-27"},
        // Sequences the console does not know give nothing, whole.
        {"\x1b[15~", ""},    {"\x1bOP", ""},      {"\x1b[~", ""},      {"\x1b[;3~", ""},
        {"\x1b[Z", ""},      {"\x1b[[A", ""},     {"\x1b[?1~x", "120"},
        // Reports make items, never keys.
        {"\x1b[12;40R", "-"}, {"\x1b[<0;3;2Mz", "- 122"},
        // Alt and a key gives nothing, and takes only that key; an ESC with nothing after it is
        // Escape, and so is one followed by ESC and anything but a key's sequence: an Escape
        // beside a cursor report leaves the report whole.
        {"\x1bxy", "121"},   {"\x1b\x1b", "27 27"}, {"a\x1b", "97 27"},
        {"\x1b\x1b[5;1Ra", "27 - 97"}, {"\x1b\x1b[<0;3;2M", "27 -"},
        {"\x1b\x1b[200~a\x1b[201~", "27 -50 97 -51"}, {"\x1b\x1b]11;rgb:0/0/0\x07" "a", "27 97"},
        {"\x1b\x1bxy", "27 121"}, {"\x1b\x1b[5;", "27"},
        // Alt as an ESC prefix before a key's sequence: the key, as with the other modifiers.
        {"\x1b\x1b[D", "-23"}, {"\x1b\x1b[A", "-20"}, {"\x1b\x1bOD", "-23"}, {"\x1b\x1b[1;5C", "-22"},
        {"\x1b\x1b[3~", "-27"}, {"\x1b\x1b\x1b[D", "27 -23"}, {"\x1b\x1b[15~x", "120"},
        // Started and not finished: nothing.
        {"\x1b[12", ""},     {"\x1bO", ""},
        // Controls: Backspace is 127 whichever the terminal sends; LF stays 10, so a pasted CR LF
        // can be told from two line breaks (typed, the editor takes it as Enter); Ctrl-C is a key.
        {"\x08\x7f\n\r\x03\t", "127 127 10 13 3 9"},
    };
    for (const auto& [in, out] : rows)
        EXPECT_EQ(keys_of(terminal::console_keys, in), out) << testing::PrintToString(std::string(in));
}

TEST(KeyDecode, ConsoleBytesThatStartNoCharacterAreLatin1) {
    const std::pair<const char*, const char*> rows[] = {
        {"\xc3\xa9", "233"},           {"\xf0\x9f\x98\x80", "128512"},
        {"\xc3x", "195 120"},          {"\xff", "255"},       {"\x80", "128"},  {"\x9b", "155"},
        {"\xc0\xaf", "192 175"},       {"\xe0\x80\x80", "224 128 128"},
        {"\xed\xa0\x80", "237 160 128"}, {"\xf4\x90\x80\x80", "244 144 128 128"},
        // A lead whose sequence never ends: the lead, then what came after it.
        {"\xe4\xb8", "228 184"},       {"\xe4\xb8\x1b[A", "228 184 -20"},
    };
    for (const auto& [in, out] : rows)
        EXPECT_EQ(keys_of(terminal::console_keys, in), out) << testing::PrintToString(std::string(in));
}

TEST(KeyDecode, TheUiKeepsItsOwnRules) {
    // Insert and modified keys are no keys; ESC takes two bytes to its table; bad bytes go.
    EXPECT_EQ(keys_of(gui::ui_keys, "\x1b[2~\x1b[1;5Dz"), "122");
    EXPECT_EQ(keys_of(gui::ui_keys, "\x1bxyz"), "122");
    EXPECT_EQ(keys_of(gui::ui_keys, "\xc3x\xff"), "120");
    EXPECT_EQ(keys_of(gui::ui_keys, "\x1b]0;t\x1b\\u"), "117");
    EXPECT_EQ(keys_of(gui::ui_keys, "\n\r\x08"), "13 13 127");  // LF is Enter there
}

TEST(KeyDecode, AltAndACharacterThatIsNotAsciiGivesNothingWhole) {
    // ESC and the bytes of é, 中 and an emoji, as terminals that send Alt as an ESC prefix write
    // Alt and them: no key and no stray byte, in the line editor and in windows alike.
    const std::pair<const char*, const char*> rows[] = {
        {"a\x1b\xc3\xa9" "b", "97 98"}, {"a\x1b\xe4\xb8\xad" "b", "97 98"},
        {"a\x1b\xf0\x9f\x98\x80" "b", "97 98"}, {"\x1b\xc3\xa9\x1b\xe4\xb8\xad\x1b\xf4\x8f\xbf\xbf", ""},
        // Escape before it stays Escape; Alt and an arrow stays the arrow's own business.
        {"\x1b\x1b\xc3\xa9x", "27 120"}, {"\x1b\xc3\xa9\x1b[Ax", "-20 120"},
        // Cut short by a byte that cannot follow, or by the end: nothing with what it had.
        {"\x1b\xc3x", "120"}, {"\x1b\xe4\xb8x", "120"}, {"\x1b\xf0\x9f\x98\x1b[B", "-21"},
        {"\x1b\xe4\xb8", ""}, {"\x1b\xf0", ""},
    };
    for (const term::key_table_t* table : {&terminal::console_keys, &gui::ui_keys})
        for (const auto& [in, out] : rows)
            EXPECT_EQ(keys_of(*table, in), out) << testing::PrintToString(std::string(in));
}

TEST(KeyDecode, ControlStringsAreSkippedByEveryTable) {
    // The terminal's replies (a colour, a DECRQSS answer, a title report) and the other control
    // strings, ended by BEL or ST, are never typed; what follows them is.
    const std::pair<const char*, const char*> rows[] = {
        {"\x1b]11;rgb:1e1e/1e1e/1e1e\x07" "a\x1b[D", "97 -23"},
        {"\x1bP1$r0m\x1b\\" "a", "97"},
        {"\x1b]ldelete %x\x1b\\" "a", "97"},
        {"\x1b_Gi=1;OK\x1b\\" "\x1b^pm\x07" "\x1bXsos\x1b\\" "a", "97"},
        // An ESC inside that is no ST belongs to the string; an unfinished one gives nothing.
        {"\x1b]0;a\x1b" "b\x07" "c", "99"},  {"\x1b]11;rgb:1e", ""},  {"\x1bPq", ""},
    };
    for (const term::key_table_t* table : {&terminal::console_keys, &gui::ui_keys})
        for (const auto& [in, out] : rows)
            EXPECT_EQ(keys_of(*table, in), out) << testing::PrintToString(std::string(in));
}

// The line editor's keys for bytes written to its standard input (a pipe here) in pieces, the
// next piece 10 ms after the one before; cursor reports show as 0, as read_key answers them.
std::string keys_read(const std::vector<std::string>& pieces, size_t count) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    int saved = ::dup(STDIN_FILENO);
    ::dup2(fds[0], STDIN_FILENO);
    std::thread writer([&] {
        for (const std::string& piece : pieces) {
            EXPECT_EQ(::write(fds[1], piece.data(), piece.size()), ssize_t(piece.size()));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    std::string s;
    for (size_t i = 0; i < count; ++i) {
        if (!s.empty()) s += ' ';
        s += std::to_string(term::read_key(terminal::console_keys));
    }
    writer.join();
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_EQ(term::input_queue.waiting(), 0u);
    return s;
}

TEST(KeyDecode, TheLineEditorTakesAnEscapeBesideACursorReportAsEscape) {
    // ESC ESC [5;1R whole, and cut after each ESC and inside the report: Escape, then the report
    // (0), never the report's characters typed.
    const std::vector<std::vector<std::string>> ways = {
        {"a\x1b\x1b[5;1Rb"}, {"a\x1b", "\x1b[5;1Rb"}, {"a\x1b\x1b", "[5;1Rb"}, {"a\x1b\x1b[5;", "1", "Rb"},
    };
    for (const auto& pieces : ways)
        EXPECT_EQ(keys_read(pieces, 4), "97 27 0 98") << testing::PrintToString(pieces);
}

TEST(KeyDecode, TheLineEditorTakesAltAndAnArrowAsTheArrowInPieces) {
    // ESC ESC [ D (Alt+Left sent with an ESC prefix) cut after each byte: Left, never Escape.
    const std::vector<std::vector<std::string>> ways = {
        {"a\x1b\x1b[Db"}, {"a\x1b", "\x1b[Db"}, {"a\x1b\x1b", "[Db"}, {"a\x1b\x1b[", "D", "b"},
        {"a\x1b", "\x1b", "[1;3", "D", "b"},
    };
    for (const auto& pieces : ways)
        EXPECT_EQ(keys_read(pieces, 3), "97 -23 98") << testing::PrintToString(pieces);
}

TEST(KeyDecode, TheLineEditorTakesAltAndACharacterWholeInPieces) {
    // ESC and the bytes of 中 (Alt+中) cut after each byte: nothing typed, never Escape.
    const std::vector<std::vector<std::string>> ways = {
        {"a\x1b\xe4\xb8\xad" "b"}, {"a\x1b", "\xe4\xb8\xad" "b"}, {"a\x1b\xe4", "\xb8\xad" "b"},
        {"a\x1b", "\xe4", "\xb8", "\xad", "b"}, {"a\x1b\xf0\x9f", "\x98\x80" "b"},
    };
    for (const auto& pieces : ways)
        EXPECT_EQ(keys_read(pieces, 3), "97 0 98") << testing::PrintToString(pieces);
}

TEST(KeyDecode, IncompleteHeadsWaitUnlessNothingMoreComes) {
    const char* heads[] = {"\x1b", "\x1b[1;5", "\x1bO", "\xe4\xb8", "\xf0", "\x1b]11;rgb", "\x1b_x\x1b",
                           "\x1b\x1b", "\x1b\x1b[1;3", "\x1b\x1bO", "\x1b\xe4\xb8", "\x1b\xf0"};
    for (const term::key_table_t* table : {&terminal::console_keys, &gui::ui_keys}) {
        for (const char* h : heads) {
            term::input_item_t item;
            std::string s = h;
            const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
            EXPECT_EQ(term::decode_one(p, s.size(), *table, false, item).length, 0u) << h;
            EXPECT_GT(term::decode_one(p, s.size(), *table, true, item).length, 0u) << h;
        }
        // A lone ESC is Escape once nothing more comes.
        EXPECT_EQ(keys_of(*table, "\x1b"), "27");
    }
}

}  // namespace
