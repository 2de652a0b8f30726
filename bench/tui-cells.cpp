// The text UI's frame writer doing what tui-curses does (same arguments, same report), for
// bench/tui-render.py: the cell buffer built, the frame emitted and written to the terminal.
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tui/palette.h"
#include "tui/screen.h"

namespace {

// Draws test frames into the global cell buffer, has them encoded into its output bytes and writes
// those to descriptor 1. main saves the terminal settings, enters raw mode and the alternate
// screen, and paints one full frame before the clock starts, so only updates are measured. It then
// changes one cell per key, every cell per frame, or one cell per frame for any other mode word.
// The screen and settings are restored before the CPU time is printed.
double cpu_ms() {
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

gui::screen_t& s = gui::screen;

// Changes the buffer only; nothing is shown until frame runs. Pair 8 wraps to foreground 0 on
// background 3, since 11 % 8 is 3.
void set(int x, int y, uint32_t ch, int pair) {
    // The curses program's pairs: foreground pair % 8 on background (pair + 3) % 8.
    s.row(y)[x] = {ch, gui::color_word(gui::color_basic, uint32_t(pair + 3) % 8),
                   gui::color_word(gui::color_basic, uint32_t(pair) % 8), 0};
}

void frame() {
    s.out.clear();
    gui::emit_frame(s, {false, -1, -1});
    gui::write_frame(1, s.out.data(), s.out.size());
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "cell";
    int frames = argc > 2 ? std::atoi(argv[2]) : 100;
    struct winsize ws = {};
    ioctl(1, TIOCGWINSZ, &ws);
    // A zero size, as when output is not a terminal, falls back to 80 by 24.
    int w = ws.ws_col ? ws.ws_col : 80, h = ws.ws_row ? ws.ws_row : 24;
    struct termios saved, raw;
    tcgetattr(0, &saved);
    raw = saved;
    cfmakeraw(&raw);
    // cfmakeraw turns output processing off; this turns it back on, so a newline still goes out as
    // carriage return and line feed.
    raw.c_oflag |= OPOST | ONLCR;
    tcsetattr(0, TCSANOW, &raw);
    const char* start_screen = "\x1b[?1049h\x1b[2J\x1b[?25l";
    gui::write_frame(1, start_screen, std::strlen(start_screen));
    s.fullscreen = true;
    // Each frame is built from scratch, as the render walk does.
    auto clear = [&] {
        s.resize_and_clear(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) s.row(y)[x] = {'.', 0, 0, 0};
    };
    clear();
    frame();
    std::vector<gui::ui_cell_t> kept;
    double start = cpu_ms();
    if (std::strcmp(mode, "key") == 0) {
        for (int n = 0;; ++n) {
            char c;
            if (read(0, &c, 1) != 1 || c == 'q') break;
            // clear wipes the buffer, so the previous frame is saved first and copied back,
            // leaving just one cell different.
            kept.assign(s.cells.begin(), s.cells.begin() + w * h);
            clear();
            std::copy(kept.begin(), kept.end(), s.cells.begin());
            set(n % w, n / w % h, uint32_t('a' + n % 26), 1 + n % 8);
            frame();
        }
    } else {
        for (int f = 0; f < frames; ++f) {
            kept.assign(s.cells.begin(), s.cells.begin() + w * h);
            clear();
            if (std::strcmp(mode, "all") == 0) {
                // Adding the frame number moves every cell to the next letter, so no cell keeps
                // its content between frames.
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) set(x, y, uint32_t('a' + (x + y + f) % 26), 1 + (x + f) % 8);
            } else {
                // The changed cell walks along the rows and wraps at the bottom. With a width of
                // 200 and a height of 60, frame 205 sets column 5 of row 1 to 'x' in pair 6.
                std::copy(kept.begin(), kept.end(), s.cells.begin());
                set(f % w, f / w % h, uint32_t('a' + f % 26), 1 + f % 8);
            }
            frame();
        }
    }
    // Taken before the screen is restored, so the closing writes are not counted.
    double spent = cpu_ms() - start;
    const char* end_screen = "\x1b[?25h\x1b[?1049l";
    gui::write_frame(1, end_screen, std::strlen(end_screen));
    tcsetattr(0, TCSANOW, &saved);
    std::fprintf(stderr, "cpu-ms %.3f\n", spent);
    return 0;
}
