#include "tui/screen.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <thread>

#include "tui/image-cells.h"
#include "tui/palette.h"

namespace {

using gui::ui_cell_t;

std::string changes(ui_cell_t p, ui_cell_t q) {
    std::string out;
    gui::emit_attribute_changes(out, p, q);
    return out;
}

ui_cell_t styled(uint32_t style, uint32_t fg = 0, uint32_t bg = 0) { return {'x', bg, fg, style}; }

TEST(Frame, AttributeChangesInOrder) {
    const uint32_t red = gui::color_word(gui::color_basic, 1), p196 = gui::color_word(gui::color_palette, 196);
    const uint32_t truec = gui::color_word(gui::color_true, 0x0000FF);
    const struct {
        ui_cell_t p, q;
        const char* out;
    } rows[] = {
        {styled(0), styled(0), ""},
        {styled(0), styled(gui::style_dim | gui::style_inverse | gui::style_bold | gui::style_italic |
                            gui::style_strike | gui::style_underline),
         "\x1b[2m\x1b[7m\x1b[1m\x1b[3m\x1b[9m\x1b[4m"},
        {styled(gui::style_inverse | gui::style_italic | gui::style_strike | gui::style_underline), styled(0),
         "\x1b[27m\x1b[23m\x1b[29m\x1b[24m"},
        {styled(gui::style_bold), styled(0), "\x1b[22m"},
        // 22 ends bold and dim at once: the one that stays comes back after it.
        {styled(gui::style_bold | gui::style_dim), styled(gui::style_dim), "\x1b[22m\x1b[2m"},
        {styled(gui::style_bold | gui::style_dim), styled(gui::style_bold), "\x1b[22m\x1b[1m"},
        {styled(gui::style_bold), styled(gui::style_dim), "\x1b[22m\x1b[2m"},
        {styled(0, red), styled(0), "\x1b[39m"},
        {styled(0, 0, red), styled(0), "\x1b[49m"},
        {styled(0), styled(0, red, p196), "\x1b[31m\x1b[48;5;196m"},
        {styled(0), styled(0, truec, gui::color_word(gui::color_basic, 17)), "\x1b[38;2;0;0;255m\x1b[107m"},
        {styled(0), styled(0, gui::color_word(gui::color_basic, 8), gui::color_word(3, 0)), "\x1b[0m\x1b[0m"},
        // Blink and hidden stay in cells and write nothing.
        {styled(0), styled(0x1 | 0x200), ""},
    };
    for (const auto& r : rows) EXPECT_EQ(changes(r.p, r.q), r.out) << r.out;
}

// A screen of w x h cells holding text (one string per row).
gui::screen_t make_screen(std::vector<std::u32string> rows, bool fullscreen = false) {
    gui::screen_t s;
    s.fullscreen = fullscreen;
    int w = 0;
    for (auto& r : rows) w = std::max(w, int(r.size()));
    s.resize_and_clear(w, int(rows.size()));
    for (int y = 0; y < s.height; ++y)
        for (size_t x = 0; x < rows[size_t(y)].size(); ++x) s.row(y)[x].ch = rows[size_t(y)][x];
    return s;
}

const gui::caret_t no_caret{false, -1, -1};

TEST(Frame, FullFrameStarts) {
    // Inline, three rows, no editable focus: back to the first row, clear below.
    gui::screen_t s = make_screen({U"a", U"b", U"c"});
    gui::emit_frame(s, no_caret);
    EXPECT_EQ(s.out, "\r\x1b[0Ja\x1b[49m\r\nb\x1b[49m\r\nc\r");
    EXPECT_EQ(s.lines_up, 2);
    s.out.clear();
    s.forget();
    gui::emit_frame(s, no_caret);
    EXPECT_EQ(s.out.substr(0, 9), "\r\x1b[2A\x1b[0J");

    gui::screen_t f = make_screen({U"ab"}, true);
    gui::emit_frame(f, no_caret);
    EXPECT_EQ(f.out, "\x1b[Hab\r");
}

TEST(Frame, CellsThatTheTerminalMustNotSee) {
    // A wide character is written once; its tail cell is not. Control characters, DEL and C1
    // show as spaces; a password cell as "*"; an empty cell as a space.
    gui::screen_t s = make_screen({std::u32string{U'中', 0, 0x1b, 0x7f, 0x9b, 'z'}});
    s.row(0)[1].style = gui::style_wide_tail;
    s.row(0)[5].style = gui::style_password;
    gui::emit_frame(s, no_caret);
    EXPECT_EQ(s.out, "\r\x1b[0J中   *\r");
}

TEST(Frame, BidiControlsShowAsSpacesInTheirColumns) {
    // U+202E and U+2066 take their one column as a space; U+061C, of no width, joins the cell
    // before as a mark and is dropped there, beside a mark that stays.
    gui::screen_t s = make_screen({std::u32string{'a', 0x202E, 'b', 0x2066, 'c'}});
    gui::add_mark(s, 2, 0, 0x61C);
    gui::add_mark(s, 2, 0, 0x301);
    gui::emit_frame(s, no_caret);
    EXPECT_EQ(s.out, "\r\x1b[0Ja b\u0301 c\r");
}

TEST(Frame, InvisibleCharactersShowAsSpacesInTheirColumns) {
    // U+200B, U+FEFF, U+E0041 and U+00AD take their one column as a space, U+3164 its two;
    // U+034F, of no width, joins the cell before as a mark and is dropped there.
    gui::screen_t s = make_screen({std::u32string{'a', 0x200B, 'b', 0xFEFF, 'c', 0xE0041, 0x3164, 0, 'd', 0xAD, 'e'}});
    s.row(0)[7].style = gui::style_wide_tail;
    gui::add_mark(s, 0, 0, 0x34F);
    gui::emit_frame(s, no_caret);
    EXPECT_EQ(s.out, "\r\x1b[0Ja b c   d e\r");
}

TEST(Frame, BrokenWideCharactersKeepTheColumns) {
    // A later face wrote over the tail (head alone) or the head (tail alone): each shows a space.
    gui::screen_t s = make_screen({U"中a", U"b中"});
    s.row(1)[1].ch = 'c';
    s.row(1)[1].style = gui::style_wide_tail;  // an orphan tail
    gui::emit_frame(s, no_caret);
    EXPECT_EQ(s.out, "\r\x1b[0J a\x1b[49m\r\nb \r");
}

TEST(Frame, ZeroWidthMarksJoinTheirCell) {
    gui::screen_t s = make_screen({U"ab"});
    gui::add_mark(s, 0, 0, 0x301);
    for (int i = 0; i < 40; ++i) gui::add_mark(s, 1, 0, 0x302);
    gui::emit_frame(s, no_caret);
    std::string marks;
    for (size_t i = 0; i < gui::max_marks; ++i) marks += "\u0302";
    EXPECT_EQ(s.out, "\r\x1b[0Ja\u0301b" + marks + "\r");
}

TEST(Frame, CaretOfAnEditableFocus) {
    gui::screen_t s = make_screen({U"ab", U"cd", U"ef"});
    gui::emit_frame(s, {true, 1, 0});
    EXPECT_EQ(s.out.substr(s.out.size() - 9), "\r\x1b[2A\x1b[1C");
    EXPECT_EQ(s.lines_up, 0);
}

TEST(Frame, ChangedRowsOnly) {
    gui::screen_t s = make_screen({U"hello", U"world", U"-----"});
    gui::emit_frame(s, no_caret);
    size_t full = s.out.size();
    // One changed cell costs a few moves, not a frame.
    s.out.clear();
    s.row(1)[2].ch = 'R';
    s.row(1)[2].fg = gui::color_word(gui::color_basic, 1);
    gui::emit_frame(s, no_caret);
    EXPECT_EQ(s.out, "\r\x1b[1A\x1b[2C\x1b[31mR\x1b[39m\r\x1b[1B");
    EXPECT_LT(s.out.size(), full);
    // Nothing changed: nothing is written.
    s.out.clear();
    gui::emit_frame(s, no_caret);
    EXPECT_EQ(s.out, "");
    // A change that cuts into a wide character rewrites it whole.
    s.row(0)[0].ch = U'中';
    s.row(0)[1] = {0, 0, 0, gui::style_wide_tail};
    gui::emit_frame(s, no_caret);
    s.out.clear();
    s.row(0)[1] = {'X', 0, 0, 0};
    gui::emit_frame(s, no_caret);
    EXPECT_EQ(s.out, "\r\x1b[2A X\r\x1b[2B");
    // After a print the screen is not known: the frame is full again.
    s.out.clear();
    s.forget();
    gui::emit_frame(s, no_caret);
    EXPECT_EQ(s.out.substr(0, 9), "\r\x1b[2A\x1b[0J");
}

TEST(Frame, ZeroSizedWritesNothing) {
    gui::screen_t s;
    s.resize_and_clear(0, 3);
    gui::emit_frame(s, no_caret);
    EXPECT_EQ(s.out, "");
}

// One frame goes out whole through a socket that takes a little at a time, with a signal
// interrupting the writer.
TEST(Frame, WriteCompletesAcrossPartialWritesAndSignals) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    int small = 4096;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    struct sigaction sa = {}, old = {};
    sa.sa_handler = [](int) {};
    sigaction(SIGUSR1, &sa, &old);  // no SA_RESTART: the write sees EINTR
    std::string frame(1 << 20, 'x');
    for (size_t i = 0; i < frame.size(); i += 97) frame[i] = char('a' + i % 26);
    std::string got;
    pthread_t writer = pthread_self();
    std::thread reader([&] {
        char buf[1000];
        for (int k = 0; got.size() < frame.size(); ++k) {
            if (k % 50 == 0) pthread_kill(writer, SIGUSR1);
            ssize_t n = read(sv[1], buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, size_t(n));
        }
    });
    EXPECT_TRUE(gui::write_frame(sv[0], frame.data(), frame.size()));
    reader.join();
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_EQ(got, frame);
    // The reader gone: the terminal is gone.
    close(sv[1]);
    signal(SIGPIPE, SIG_IGN);
    EXPECT_FALSE(gui::write_frame(sv[0], "abc", 3));
    close(sv[0]);
}

}  // namespace

namespace {

TEST(ImageCells, HalfBlocksFromPixelPairs) {
    // 1 x 2 pixels, red over blue (B G R A): one cell, red background, blue foreground.
    const uint8_t px[] = {0, 0, 255, 255, 255, 0, 0, 255};
    auto cells = gui::image_cells(px, 1, 2, 1, 1, 4);
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0].ch, 0x2584u);
    EXPECT_EQ(cells[0].bg, 0x4FF0000u);
    EXPECT_EQ(cells[0].fg, 0x40000FFu);
    cells = gui::image_cells(px, 1, 2, 1, 1, 2);
    EXPECT_EQ(cells[0].bg, 0x2000000u | 196);
    EXPECT_EQ(cells[0].fg, 0x2000000u | 21);
    // Scaled up to 2 x 2 cells (2 x 4 pixels): each source pixel covers two pixel rows.
    cells = gui::image_cells(px, 1, 2, 2, 2, 4);
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(cells[0].bg, cells[0].fg);
    EXPECT_EQ(cells[1].bg, 0x4FF0000u);
    EXPECT_EQ(cells[3].fg, 0x40000FFu);
    // A transparent upper pixel: a space in default colours. Nothing to show: no cells.
    const uint8_t clear[] = {0, 0, 255, 0, 255, 0, 0, 255};
    cells = gui::image_cells(clear, 1, 2, 1, 1, 4);
    EXPECT_EQ(cells[0].ch, uint32_t(' '));
    EXPECT_EQ(cells[0].bg, 0u);
    EXPECT_TRUE(gui::image_cells(px, 1, 2, 0, 3, 4).empty());
    EXPECT_TRUE(gui::image_cells(nullptr, 0, 0, 2, 2, 4).empty());
}

TEST(ImageCells, APartIsScaledAsTheWholeFace) {
    // 3 x 2 pixels of distinct colours fitted to 7 x 3 cells: every part, clipped to the face,
    // holds the cells the whole face has there.
    uint8_t px[3 * 2 * 4];
    for (int i = 0; i < 6; ++i) {
        px[i * 4] = uint8_t(40 * i);
        px[i * 4 + 1] = uint8_t(200 - 30 * i);
        px[i * 4 + 2] = uint8_t(17 * i);
        px[i * 4 + 3] = 255;
    }
    const int w = 7, h = 3;
    auto whole = gui::image_cells(px, 3, 2, w, h, 4);
    ASSERT_EQ(whole.size(), size_t(w * h));
    const gui::cell_part_t parts[] = {{0, 0, 7, 3}, {2, 1, 5, 3}, {6, 2, 7, 3}, {-4, -1, 3, 1}, {5, 0, 99, 99}};
    for (const gui::cell_part_t& p : parts) {
        auto part = gui::image_cells(px, 3, 2, w, h, 4, p);
        int l = std::max(p.left, 0), t = std::max(p.top, 0), r = std::min(p.right, w), b = std::min(p.bottom, h);
        ASSERT_EQ(part.size(), size_t((r - l) * (b - t)));
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x) {
                const gui::ui_cell_t &c = part[size_t((y - t) * (r - l) + (x - l))], &e = whole[size_t(y * w + x)];
                EXPECT_EQ(c.bg, e.bg);
                EXPECT_EQ(c.fg, e.fg);
            }
    }
    EXPECT_TRUE(gui::image_cells(px, 3, 2, w, h, 4, {3, 1, 3, 2}).empty());
    EXPECT_TRUE(gui::image_cells(px, 3, 2, w, h, 4, {7, 0, 9, 3}).empty());
    // A face of the largest size: only the part's cells are made.
    auto far = gui::image_cells(px, 3, 2, INT32_MAX, INT32_MAX, 4, {INT32_MAX - 2, INT32_MAX - 1, INT32_MAX, INT32_MAX});
    ASSERT_EQ(far.size(), 2u);
    EXPECT_EQ(far[1].fg, whole[size_t(w * h - 1)].fg);
}

}  // namespace

namespace {

TEST(Frame, PrintHooksEraseTheInlineUi) {
    // A one-row UI is erased too; a shown three-row UI with the caret on its first row ends
    // below its last row.
    gui::screen_t s = make_screen({U"a"});
    gui::emit_frame(s, no_caret);
    s.frame_shown = true;
    s.out.clear();
    gui::erase_inline(s);
    EXPECT_EQ(s.out, "\r\x1b[0J");
    EXPECT_FALSE(s.known);
    s = make_screen({U"a", U"b", U"c"});
    gui::emit_frame(s, {true, 0, 0});
    s.frame_shown = true;
    s.out.clear();
    std::string kept;  // what a signal that ends the process writes
    gui::append_leave(s, kept);
    gui::leave_inline(s);
    EXPECT_EQ(s.out, "\x1b[2B\r\n");
    EXPECT_EQ(kept, s.out);
    s.out.clear();
    gui::erase_inline(s);  // nothing shown any more
    EXPECT_EQ(s.out, "");
    kept.clear();
    gui::append_leave(s, kept);
    EXPECT_EQ(kept, "");
}

TEST(Frame, LeavingAfterAFullscreenFrameLeavesNoRowsToMoveUp) {
    // The loop of a 3-row fullscreen window ends (a halt, with the window still shown): the
    // next inline frame starts where the cursor is, and erases none of the lines above it.
    gui::screen_t s = make_screen({U"a", U"b", U"c"}, true);
    gui::emit_frame(s, no_caret);
    s.frame_shown = true;
    s.stained = true;
    s.out.clear();
    gui::leave_inline(s);
    EXPECT_EQ(s.out, "");  // the alternate screen goes: nothing to step below
    EXPECT_EQ(s.lines_up, 0);
    EXPECT_FALSE(s.frame_shown || s.stained || s.known);
    s.fullscreen = false;
    s.resize_and_clear(1, 1);
    s.row(0)[0].ch = 'x';
    gui::emit_frame(s, no_caret);
    EXPECT_EQ(s.out, "\r\x1b[0Jx\r");
}

}  // namespace
