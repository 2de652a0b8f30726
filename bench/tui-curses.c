/* The reference for the text UI's frame benchmarks: a small curses program doing the same
 * updates as tui-cells (bench/tui-render.py drives both in a 200x60 pseudo-terminal).
 *   tui-curses cell N   N frames, one cell changed in each
 *   tui-curses all N    N frames, every cell changed in each
 *   tui-curses key      one cell changed and shown for every key read, until 'q'
 * Prints the CPU milliseconds spent (user + system) on standard error. */
#include <curses.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

static double cpu_ms(void) {
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "cell";
    int frames = argc > 2 ? atoi(argv[2]) : 100;
    initscr();
    raw();
    noecho();
    curs_set(0);
    start_color();
    for (int i = 1; i <= 8; i++) init_pair((short)i, (short)(i % 8), (short)((i + 3) % 8));
    for (int y = 0; y < LINES; y++)
        for (int x = 0; x < COLS; x++) mvaddch(y, x, '.');
    refresh();
    double start = cpu_ms();
    if (strcmp(mode, "key") == 0) {
        int n = 0;
        for (;;) {
            int c = getch();
            if (c == 'q' || c == ERR) break;
            mvaddch(n / COLS % LINES, n % COLS, (chtype)('a' + n % 26) | COLOR_PAIR(1 + n % 8));
            n++;
            refresh();
        }
    } else {
        for (int f = 0; f < frames; f++) {
            if (strcmp(mode, "all") == 0) {
                for (int y = 0; y < LINES; y++)
                    for (int x = 0; x < COLS; x++)
                        mvaddch(y, x, (chtype)('a' + (x + y + f) % 26) | COLOR_PAIR(1 + (x + f) % 8));
            } else {
                mvaddch(f / COLS % LINES, f % COLS, (chtype)('a' + f % 26) | COLOR_PAIR(1 + f % 8));
            }
            refresh();
        }
    }
    double spent = cpu_ms() - start;
    endwin();
    fprintf(stderr, "cpu-ms %.3f\n", spent);
    return 0;
}
