#include "tui/input-decode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using gui::input_item_t;

constexpr int64_t ms = 1'000'000;

// The bytes arrive at now_ns (milliseconds on the test's clock), and the frame decodes then.
std::vector<input_item_t> decode(gui::input_queue_t& q, const std::string& bytes, int64_t now_ns = 0) {
    if (!bytes.empty()) q.append(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), now_ns);
    std::vector<input_item_t> items;
    gui::decode(q, now_ns, items);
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

// The keys of bytes that arrive at once, with nothing after them.
std::string keys_of(const std::string& bytes) {
    gui::input_queue_t q;
    std::string s = keys(decode(q, bytes));
    std::string rest = keys(decode(q, "", 50 * ms));
    return s.empty() || rest.empty() ? s + rest : s + " " + rest;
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
        // Control strings are skipped whole, ended by ST or BEL.
        {"\x1bP1$r\x1b\\x", "120"}, {"\x1b]0;title\x1b\\y", "121"},
        {"\x1b]11;rgb:1e1e/1e1e/1e1e\x07z\x1b[A", "122 -20"}, {"\x1b_a\x07\x1b^b\x07\x1bXc\x07z", "122"},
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

TEST(Input, APieceWaitsFor50MsHoweverManyFramesRun) {
    // An arrow, a mouse report, a character and a reply cut at every point; the frames that run
    // between the pieces read nothing new.
    const std::pair<std::string, const char*> rows[] = {
        {"\x1b[D", "-23"}, {"\x1b[<0;35;12M", "M0,35,12"}, {"\xe2\x82\xac", "8364"},
        {"\x1b]11;rgb:0/0/0\x07", ""}, {"\x1bP1$r0m\x1b\\", ""},
        // Alt and a character that is not ASCII (ESC and its bytes): no key, no stray byte.
        {"\x1b\xe4\xb8\xad", ""}, {"\x1b\xf0\x9f\x98\x80", ""},
    };
    for (const auto& [whole, out] : rows) {
        for (size_t cut = 1; cut < whole.size(); cut++) {
            gui::input_queue_t q;
            std::string got = keys(decode(q, whole.substr(0, cut), 100 * ms));
            for (int64_t t = 101; t < 149; t += 2) got += keys(decode(q, "", t * ms));
            got += keys(decode(q, whole.substr(cut) + "z", 149 * ms));
            EXPECT_EQ(got, std::string(out) + (*out ? " " : "") + "122") << testing::PrintToString(whole) << " cut at " << cut;
        }
    }
}

TEST(Input, AnEscapeBesideACursorReportIsAKeyAndTheReportAReport) {
    // An Escape typed as the terminal answers a cursor query: ESC ESC [5;1R, cut at every point,
    // the frames between the pieces reading nothing new. Nothing of the answer is typed.
    const std::string whole = "\x1b\x1b[5;1R";
    for (size_t cut = 0; cut < whole.size(); cut++) {
        gui::input_queue_t q;
        std::vector<input_item_t> got = decode(q, whole.substr(0, cut), 100 * ms);
        for (int64_t t = 101; t < 149; t += 2) {
            auto more = decode(q, "", t * ms);
            got.insert(got.end(), more.begin(), more.end());
        }
        auto rest = decode(q, whole.substr(cut) + "z", 149 * ms);
        got.insert(got.end(), rest.begin(), rest.end());
        EXPECT_EQ(keys(got), "27 R5,1 122") << "cut at " << cut;
    }
    // Two Escapes are two keys; an Escape before a mouse report leaves it whole.
    EXPECT_EQ(keys_of("\x1b\x1b"), "27 27");
    EXPECT_EQ(keys_of("\x1b\x1b[<0;3;2M"), "27 M0,3,2");
    EXPECT_EQ(keys_of("\x1b[5;1R\x1b"), "R5,1 27");
}

TEST(Input, AltAndAKeySentWithAnEscPrefixIsNoKeyAndNoEscape) {
    // ESC ESC [ D is Alt+Left, which the table does not hold: nothing, cut at every point too.
    const std::pair<const char*, const char*> rows[] = {
        {"\x1b\x1b[D", ""}, {"\x1b\x1bOP", ""}, {"\x1b\x1b[1;3D", ""}, {"\x1b\x1b[15~", ""},
        {"\x1b\x1b\x1b[A", "27"}, {"\x1b\x1b[5;", "27"},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(keys_of(in), out) << testing::PrintToString(std::string(in));
    const std::string whole = "\x1b\x1b[D";
    for (size_t cut = 0; cut < whole.size(); cut++) {
        gui::input_queue_t q;
        std::string got = keys(decode(q, whole.substr(0, cut), 100 * ms));
        for (int64_t t = 101; t < 149; t += 2) got += keys(decode(q, "", t * ms));
        got += keys(decode(q, whole.substr(cut) + "z", 149 * ms));
        EXPECT_EQ(got, "122") << "cut at " << cut;
    }
}

TEST(Input, UnfinishedSequencesDoNotWedgeTheQueue) {
    // Read as they stand once no byte came for 50 ms: a lone ESC is Escape; the rest give nothing.
    const std::pair<const char*, const char*> unfinished[] = {
        {"\x1b", "27"}, {"\xe4\xb8", ""}, {"\x1b[12;3", ""}, {"\x1bP", ""}, {"\x1b]2;", ""}, {"\x1bO", ""},
    };
    for (const auto& [u, out] : unfinished) {
        gui::input_queue_t q;
        EXPECT_EQ(keys(decode(q, u, 0)), "") << u;
        EXPECT_TRUE(q.incomplete);
        EXPECT_EQ(keys(decode(q, "", 49 * ms)), "") << u;
        EXPECT_EQ(keys(decode(q, "", 50 * ms)), out) << u;
        EXPECT_FALSE(q.incomplete);
        EXPECT_EQ(keys(decode(q, "a", 60 * ms)), "97") << u;
    }
    // A sequence still open past 256 bytes is dropped even while bytes keep coming.
    gui::input_queue_t q;
    decode(q, "\x1b]");
    for (int i = 0; i < 300; ++i) decode(q, "x", i * ms);
    EXPECT_LE(q.bytes.size(), gui::max_pending_sequence + 1);
    EXPECT_EQ(keys(decode(q, "a", 300 * ms)), "97");
}

TEST(Input, ParametersSaturate) {
    EXPECT_EQ(keys_of("\x1b[99999999999999999999;1R"), "R99999,1");
    EXPECT_EQ(keys_of("\x1b[<99999999999999999;4294967297;3M"), "M99999,99999,3");
    EXPECT_EQ(keys_of("\x1b[1;2;3;4;5;6;7R"), "");  // more than four: not a report
}

}  // namespace
