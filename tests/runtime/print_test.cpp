/*
 * Captures console output through a pipe and compares the bytes written. The fixture points
 * console_out at the write end, a test prints, and output() closes that end and reads until the
 * pipe is empty. Nothing reads while a test prints, so its text has to fit in the pipe's buffer or
 * the write would block.
 */
#include "runtime/print.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <utility>

#include "runtime/unicode.h"
#include "text-fixture.h"

namespace {

struct Print : texttest::Fixture {
    int fds[2] = {-1, -1};
    int saved = -1;
    void SetUp() override {
        texttest::Fixture::SetUp();
        ASSERT_EQ(pipe(fds), 0);
        saved = console_out::set_output_fd(fds[1]);
    }
    void TearDown() override {
        // The former descriptor goes back first, so console_out is not left pointing at a closed
        // pipe.
        console_out::set_output_fd(saved);
        if (fds[0] >= 0) close(fds[0]);
        close(fds[1]);
        texttest::Fixture::TearDown();
    }
    std::string output() {
        // The read loop ends only when no write end is open; with this one open it would wait
        // forever. A second call in the same test would therefore return nothing.
        close(fds[1]);
        fds[1] = dup(saved);  // keeps TearDown's close harmless
        std::string s;
        char b[4096];
        ssize_t n;
        while ((n = read(fds[0], b, sizeof b)) > 0) s.append(b, static_cast<size_t>(n));
        return s;
    }
};

TEST_F(Print, WritesUtf8WithLineFeeds) {
    print::init();
    cell_t abc = texttest::latin1("abc");
    print::call_value_hooks(&abc, true);
    // The Latin-1 byte E9 has to come out as the two UTF-8 bytes C3 A9, while the escape sequence
    // passes unchanged. The false leaves out the line feed, so the next text follows directly.
    cell_t esc = texttest::latin1("\x1b[31m\xE9");
    print::call_value_hooks(&esc, false);
    alloc::node_t wide = unicode::load_utf8(reinterpret_cast<const uint8_t*>("x\xF0\x9F\x98\x80"), 5, 0, nullptr, false);
    cell_t w{type::string, 1, wide, 0};  // from its head: the emoji alone
    print::console_print(&w, true);
    console_out::print_line("done");
    EXPECT_EQ(output(), "abc\n\x1b[31m\xC3\xA9\xF0\x9F\x98\x80\ndone\n");
}

TEST_F(Print, LongTextIsWrittenWhole) {
    std::string text(3000, 'q');
    // One three-byte character after 3000 single-byte ones makes 3003 bytes, which must arrive
    // without loss or a broken sequence.
    text += "\xE2\x82\xAC";
    alloc::node_t n = unicode::load_utf8(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()), 0, nullptr, false);
    cell_t s{type::string, 0, n, 0};
    print::console_print(&s, false);
    EXPECT_EQ(output(), text);
}

TEST_F(Print, TheLineSoFarIsWhatFollowsTheLastLineBreak) {
    // What the line editor begins its edit after: from the last LF or CR on, across writes;
    // too long to follow, nothing, until the next line break.
    const std::pair<std::string, std::string> rows[] = {
        {"abc\nName: ", "Name: "}, {"Step", "Name: Step"}, {" 1\r50%", "50%"}, {"\n", ""},
        {std::string(5000, '.'), ""}, {"more", ""}, {"\r\x1b[31mred", "\x1b[31mred"},
    };
    // The line so far outlives a single test, so what earlier ones printed is dropped first. The
    // rows then build on each other: "Step" is added to the "Name: " left by the row before.
    console_out::forget_line();
    for (const auto& [written, line] : rows) {
        console_out::write_bytes(written.data(), written.size());
        EXPECT_EQ(console_out::line_so_far(), line) << testing::PrintToString(written);
    }
    console_out::forget_line();
    EXPECT_EQ(console_out::line_so_far(), "");
    output();
}

TEST_F(Print, ClosedPipeFailsQuietly) {
    // By default SIGPIPE would end the process; ignored, it lets the write fail with an error
    // instead.
    std::signal(SIGPIPE, SIG_IGN);  // as the platform layer does
    close(fds[0]);
    // The -1 tells TearDown that the read end is already closed.
    fds[0] = -1;
    cell_t abc = texttest::latin1("abc");
    print::console_print(&abc, true);
    print::console_print(&abc, true);
    console_out::print_line("42");
    SUCCEED();
}


}  // namespace
