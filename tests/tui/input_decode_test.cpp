#include "tui/input-decode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using gui::input_item_t;

std::vector<input_item_t> decode(gui::input_queue_t& q, const std::string& bytes) {
    for (char c : bytes) q.push(uint8_t(c));
    std::vector<input_item_t> items;
    gui::decode(q, items);
    return items;
}

// The keys decoded from bytes, as one text: characters as numbers, keys as their codes.
std::string keys(const std::vector<input_item_t>& items) {
    std::string s;
    for (const auto& i : items) {
        if (!s.empty()) s += ' ';
        if (i.kind == input_item_t::key) s += std::to_string(i.a);
        else if (i.kind == input_item_t::mouse)
            s += "M" + std::to_string(i.a) + "," + std::to_string(i.b) + "," + std::to_string(i.c) + (i.release ? "r" : "");
        else s += "R" + std::to_string(i.a) + "," + std::to_string(i.b);
    }
    return s;
}

std::string keys_of(const std::string& bytes) {
    gui::input_queue_t q;
    return keys(decode(q, bytes));
}

TEST(Input, KeyTable) {
    const std::pair<const char*, const char*> rows[] = {
        {"\x1b[A", "-20"},   {"\x1b[B", "-21"},   {"\x1b[C", "-22"},   {"\x1b[D", "-23"},
        {"\x1b[F", "-24"},   {"\x1b[H", "-25"},   {"\x1b[3~", "-27"},  {"\x1b[5~", "-28"},
        {"\x1b[6~", "-29"},  {"\x1b[15~", "-35"}, {"\x1b[17~", "-36"}, {"\x1b[18~", "-37"},
        {"\x1b[19~", "-38"}, {"\x1b[20~", "-39"}, {"\x1b[21~", "-40"}, {"\x1b[23~", "-41"},
        {"\x1b[24~", "-42"}, {"\x1bOP", "-31"},   {"\x1bOQ", "-32"},   {"\x1bOR", "-33"},
        {"\x1bOS", "-34"},   {"\x1b[Z", "-100"},
        {"\x1b[1~", "-25"},  {"\x1b[7~", "-25"},  {"\x1bOH", "-25"},   {"\x1b[4~", "-24"},
        {"\x1b[8~", "-24"},  {"\x1bOF", "-24"},   {"\x1bOA", "-20"},   {"\x1bOB", "-21"},
        {"\x1bOC", "-22"},   {"\x1bOD", "-23"},   {"\x1b[11~", "-31"}, {"\x1b[12~", "-32"},
        {"\x1b[13~", "-33"}, {"\x1b[14~", "-34"}, {"\x1b[[A", "-31"},  {"\x1b[[B", "-32"},
        {"\x1b[[C", "-33"},  {"\x1b[[D", "-34"},  {"\x1b[[E", "-35"},
        // No key: insert, modified keys, an Alt-letter, unknown finals.
        {"\x1b[2~", ""},     {"\x1b[1;5A", ""},   {"\x1bx", ""},       {"\x1b[99~", ""},
        // Characters.
        {"\xc3\xa9", "233"}, {"\x1b", "27"},      {"\x08", "127"},     {"\x7f", "127"},
        {"\n", "13"},        {"\r", "13"},        {"\t", "9"},         {"\xf0\x9f\x98\x80", "128512"},
        {"a\x1b", "97 27"},
        // Reports: a mouse press and release, a cursor position.
        {"\x1b[<0;3;2M\x1b[<0;3;2m", "M0,3,2 M0,3,2r"}, {"\x1b[12;40R", "R12,40"},
        {"\x1b[<0;3M", ""},  {"\x1b[1;2;3;4M", ""},
        // Control strings are skipped whole.
        {"\x1bP1$r\x1b\\x", "120"}, {"\x1b]0;title\x1b\\y", "121"},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(keys_of(in), out) << testing::PrintToString(std::string(in));
}

TEST(Input, InvalidBytesAreDropped) {
    // Stray continuation bytes, bytes no sequence starts with, overlong forms, encoded
    // surrogates, a lead cut short by an ASCII byte: each bad byte goes, the rest decodes.
    EXPECT_EQ(keys_of("\xff\xfe" "a\x80\xbf" "b\xc0\xaf\xed\xa0\x80\xc3z\xe0\x80\x80\xf4\x90\x80\x80"), "97 98 122");
    EXPECT_EQ(keys_of("\xff\xfe\xc3\x80\xbf"), "192");
}

TEST(Input, SequencesSplitAcrossReads) {
    gui::input_queue_t q;
    EXPECT_EQ(keys(decode(q, "x\xc3")), "120");
    EXPECT_TRUE(q.incomplete);
    EXPECT_EQ(keys(decode(q, "\xa9\x1b[")), "233");
    EXPECT_EQ(keys(decode(q, "1")), "");
    EXPECT_EQ(keys(decode(q, "5~\x1b[<0;1")), "-35");
    EXPECT_EQ(keys(decode(q, "0;5M")), "M0,10,5");
    EXPECT_FALSE(q.incomplete);
    EXPECT_TRUE(q.bytes.empty());
}

TEST(Input, UnfinishedSequencesDoNotWedgeTheQueue) {
    const char* unfinished[] = {"\xe4\xb8", "\x1b[12;3", "\x1bP", "\x1b]2;", "\x1bO"};
    for (const char* u : unfinished) {
        gui::input_queue_t q;
        EXPECT_EQ(keys(decode(q, u)), "") << u;
        EXPECT_TRUE(q.incomplete);
        // A frame without new input: dropped; then Escape is a key again.
        EXPECT_EQ(keys(decode(q, "")), "") << u;
        EXPECT_EQ(keys(decode(q, "\x1b")), "27") << u;
    }
    // A sequence still open past 256 bytes is dropped even while bytes keep coming.
    gui::input_queue_t q;
    decode(q, "\x1b]");
    for (int i = 0; i < 300; ++i) decode(q, "x");
    EXPECT_LE(q.bytes.size(), gui::max_pending_sequence + 1);
    EXPECT_EQ(keys(decode(q, "\x1b")), "27");
}

TEST(Input, ParametersSaturate) {
    EXPECT_EQ(keys_of("\x1b[99999999999999999999;1R"), "R99999,1");
    EXPECT_EQ(keys_of("\x1b[<99999999999999999;4294967297;3M"), "M99999,99999,3");
    EXPECT_EQ(keys_of("\x1b[1;2;3;4;5;6;7R"), "");  // more than four: not a report
}

}  // namespace
