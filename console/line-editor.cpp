// The line editor: one line of input for `ask`, edited on a terminal in raw mode with the keys
// the terminal's decoder reads through the console's key table (services/terminal.h), or read
// as UTF-8 from standard input when that is not a terminal (no prompt, no echo). While an edit
// waits for keys the terminal marks pastes, so a line break pasted joins the line instead of
// ending it. The terminal is put back as it was (modes, paste marks) after every edit and on
// every way out: a normal end, Ctrl-C, SIGTERM/SIGHUP/SIGQUIT, a fault, and the process's exit.
#include "console/line-editor.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "console/launch.h"
#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/integer.h"
#include "datatypes/none.h"
#include "datatypes/object.h"
#include "datatypes/pair.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "evaluator/interpreter.h"
#include "evaluator/lexer.h"
#include "evaluator/routines.h"
#include "runtime/casefold.h"
#include "runtime/display-text.h"
#include "runtime/hooks.h"
#include "runtime/platform/interrupt.h"
#include "runtime/platform/platform.h"
#include "runtime/raise.h"
#include "runtime/print.h"
#include "runtime/stack.h"
#include "runtime/throw.h"
#include "runtime/unicode.h"
#include "services/terminal.h"

namespace terminal {

namespace {

using term::key_entry_t;
using term::key_table_t;
using term::raw_t;
using enum term::key_code;

// The console's keys: the CSI and SS3 forms real terminals send for the arrows, Home, End,
// Insert, Delete, Page Up and Page Down, modified or not, Alt sent as an ESC prefix too (the
// editor ignores Insert and the pages). ESC and any other byte, or any other character (all of
// its bytes), is Alt and a character, which does nothing; a byte that starts no UTF-8 character
// is its Latin-1 character; an ESC with nothing after it in 50 ms, or before an ESC that starts
// no key's sequence, is Escape. LF is a key of its own: Enter when typed, and in a paste the
// second half of a CR LF.
constexpr key_entry_t key_table[] = {
    {"[A", key_up},     {"[B", key_down},   {"[C", key_right},   {"[D", key_left},
    {"[H", key_home},   {"[F", key_end},    {"OA", key_up},      {"OB", key_down},
    {"OC", key_right},  {"OD", key_left},   {"OH", key_home},    {"OF", key_end},
    {"[1~", key_home},  {"[7~", key_home},  {"[4~", key_end},    {"[8~", key_end},
    {"[2~", key_insert},{"[3~", key_delete},{"[5~", key_page_up},{"[6~", key_page_down},
    {"[200~", key_paste_begin}, {"[201~", key_paste_end},
};
bool console_q = false;  // standard input is a terminal
bool marks_q = false;    // standard input and output are terminals: pastes can be marked

// A paste whose end mark never comes ends once no byte came for this long: its text stays in the
// line, and keys are keys again. Long enough that a paste a slow link delivers in pieces is not
// cut (what followed would be typed, its line breaks Enter).
constexpr int paste_end_wait_ms = 1000;
// The edit's raw mode is on: the mode it replaced, to go back to.
bool raw_q = false;
raw_t before_edit = raw_t::off;
int columns = 80;
int rows = 50;

// The line and history of the current edit, in root-block cells (never moved, always marked).
cell_t* line_cell = nullptr;
cell_t* history_cell = nullptr;
std::u32string pre_fill;
size_t pre_fill_caret = 0;
cell_t* completer_cell = nullptr;  // the function Tab calls (complete-input behind a guard)

// The edit itself.
std::u32string text;
size_t caret = 0;
// A prompt of several lines (a question, a menu) is written up to its last line break once, as
// printed text, when the edit begins (prompt_rows); the edit and every redraw go on its last row,
// after that line break (prompt), as after any printed text.
std::u32string prompt_rows;
std::u32string prompt;
bool hidden_q = false;
int cursor_row = 0;  // the cursor's row, counted from the edit's first row (the prompt's last)
// The lowest row the drawing has reached: an input taller than the screen scrolled its first rows
// off the top, and a cursor sent there stops at the screen's top row (first_shown_row).
int reached_row = 0;
// Async-signal-safe copies for a stop's handler: an edit is on the screen, and how many rows its
// last row is below the cursor.
volatile sig_atomic_t editing = 0;
volatile sig_atomic_t rows_below = 0;
// The stop's handler left the input (the cursor went below it for the shell's lines).
volatile sig_atomic_t left_for_stop = 0;
// The rows the last edit took, from the prompt's first row to its last; -1 when a stop had it
// drawn again elsewhere. prompt_rows took the first written_rows of them.
int edit_rows = 0;
int written_rows = 0;
bool redrawn_after_stop = false;
bool entered_q = false;  // the edit ended with Enter: only such a line joins the history

// Columns before each further line of a line holding line breaks (pasted): the prompt's width in
// its last row, so the lines stand under the first as continuation lines do.
int indent = 0;
// The column the edit begins at: after what the script printed on the line (`prin "Name: "`
// before `input`), which the edit keeps. Every position of the edit counts from the first column
// of that row.
int start_column = 0;

// Where drawing has got to: the screen position (columns counted from the prompt's first column)
// and whether nothing has been written yet on the row it is in (the start, or a line break with
// no indent). A text that fills its row exactly leaves the cursor waiting at that row's end,
// which a row left fresh does not.
struct spot_t {
    int at = 0;
    bool fresh = true;
};

bool waits_at_row_end(spot_t s) { return s.at > 0 && s.at % columns == 0 && !s.fresh; }

// What the screen still lacks of the edit. Keys already waiting are all taken before it is
// shown, so a paste costs one redraw, and characters typed at the end of the line are written
// alone: a long line costs its length, not its length at every key.
enum class due_t { nothing, append, cursor, line };
due_t due = due_t::nothing;
size_t append_from = 0;  // due append: the characters from here on are not shown yet
spot_t shown_end;        // where the last refresh left the cursor (its screen position)
int shown_columns = 0;   // the width it drew at

void write_out(const std::string& s) { platform::write_all(STDOUT_FILENO, s.data(), s.size()); }

void append_utf8(std::string& out, char32_t c) {
    uint8_t bytes[4];  // line characters are decoded text: never above U+10FFFF
    int n = unicode::encode_utf8(static_cast<int32_t>(c), bytes);
    out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
}

// The characters of a string from its head, as they are: no trip through UTF-8, which the
// characters standing for undecodable bytes of a file name (U+DC80-U+DCFF) would not survive.
std::u32string chars_of(const cell_t* s) {
    uint32_t unit, n;
    const uint8_t* p = unicode::string_head(s, &unit, &n);
    std::u32string out;
    out.reserve(n);
    for (uint32_t i = 0; i < n; i++, p += unit) out += static_cast<char32_t>(unicode::read_unit(p, unit));
    return out;
}

void append_chars(cell_t* s, const std::u32string& text) {
    for (char32_t c : text) string::append_char(s, static_cast<uint32_t>(c));
}

// A stop gives the terminal back and going on takes it again (on_stop, key_resumed).
void on_stop(bool stopping);

// The edit's raw mode: every key is a key, Ctrl-C too.
void raw_mode() {
    if (!console_q || raw_q) return;
    term::watch_stops(on_stop);
    before_edit = term::set_raw(raw_t::keys);
    raw_q = term::raw() == raw_t::keys;
    if (!raw_q) term::unwatch_stops();
}

// The terminal marks pastes (ESC [ ? 2004 h) only while an edit waits for keys: code, a child
// process or the text UI never get marked pastes. Async-signal-safe.
volatile sig_atomic_t pastes_marked = 0;

void mark_pastes() {
    if (pastes_marked || !marks_q) return;
    pastes_marked = 1;  // before the write: a signal in between turns them off anyway
    static const char on[] = "\x1b[?2004h";
    platform::write_all(STDOUT_FILENO, on, sizeof on - 1);
}

void unmark_pastes() {
    if (!pastes_marked) return;
    static const char off[] = "\x1b[?2004l";
    platform::write_all(STDOUT_FILENO, off, sizeof off - 1);
    pastes_marked = 0;
}

void restore_mode() {
    unmark_pastes();
    if (!raw_q) return;
    raw_q = false;
    editing = 0;  // also after an edit that a throw ended
    term::set_raw(before_edit);
    term::unwatch_stops();
}

// The title the terminal had is pushed on its title stack before the console sets its own and
// popped on the way out, as the modes are put back (async-signal-safe).
volatile sig_atomic_t title_pushed = 0;

void restore_title() {
    if (!title_pushed) return;
    title_pushed = 0;
    static const char pop[] = "\x1b[23;0t";
    [[maybe_unused]] ssize_t r = ::write(STDOUT_FILENO, pop, sizeof pop - 1);
}

void on_signal(int sig) {
    term::restore_mode();
    unmark_pastes();
    restore_title();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// Ctrl-C while the console's code runs halts that code (the console loop asked for it); a second
// one before the halt is taken or shown, or one outside the console loop, ends the process as
// before.
cell_t* halt_cell = nullptr;  // the halt function, in a root cell
volatile sig_atomic_t halt_ready = 0;
// A halt taken outside the console's catch around the user's code, not shown yet.
volatile sig_atomic_t halt_waiting = 0;

void on_interrupt(int sig) {
    if (halt_ready && !halt_waiting && term::raw() == raw_t::off && interpreter::request_halt()) return;
    on_signal(sig);
}

void run_halt() {
    // Thrown there, the halt would find no catch and end the session (console/launch.cpp).
    if (!console::halt_reaches_catch()) {
        halt_waiting = 1;
        return;
    }
    cell_t* saved = stack::top;
    interpreter::call_with(halt_cell, nullptr, 0);
    rt::check_pending();
    stack::top = saved;
}

void on_exit() {
    term::restore_mode();
    unmark_pastes();
    restore_title();
}

// A stop (SIGTSTP) while raw mode is on, before the terminal is given back: the cursor goes below
// the input, so the shell's lines do not land on it, and pastes are no longer marked. Going on,
// the edit loop draws the edit again (key_resumed). Async-signal-safe.
void on_stop(bool stopping) {
    if (!stopping) return;
    if (editing && !left_for_stop) {
        char out[24] = "\x1b[";
        size_t n = 2;
        if (int below = rows_below; below > 0) {
            char digits[12];
            size_t d = 0;
            for (; below > 0 && d < sizeof digits; below /= 10) digits[d++] = char('0' + below % 10);
            while (d > 0) out[n++] = digits[--d];
            out[n++] = 'B';
        } else {
            n = 0;
        }
        out[n++] = '\r';
        out[n++] = '\n';
        platform::write_all(STDOUT_FILENO, out, n);
        left_for_stop = 1;
    }
    unmark_pastes();
}

// Once, before the first title: the terminal's own title is saved, and every signal that ends
// the process by default puts it back (the four above already do).
void save_title() {
    if (title_pushed) return;
    static const char push[] = "\x1b[22;0t";
    if (::write(STDOUT_FILENO, push, sizeof push - 1) != ssize_t(sizeof push - 1)) return;
    title_pushed = 1;
    for (int sig : {SIGABRT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF}) {
        struct sigaction old;
        if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO)) continue;
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = on_signal;
        ::sigaction(sig, &sa, nullptr);
    }
}

// system/console/size, when the console object and its field exist (null otherwise).
cell_t* console_size_cell() {
    cell_t* sys = context::value_of_symbol(static_cast<int32_t>(symbol::make("system")), context::global);
    if (!sys || !cell::is(sys, type::object)) return nullptr;
    cell_t word = cell::word(symbol::make("console"));
    cell_t* con = object::select_value(sys, &word);
    if (!cell::is(con, type::object)) return nullptr;
    word = cell::word(symbol::make("size"));
    if (object::find_word(con, &word) < 0) return nullptr;
    return object::select_value(con, &word);
}

void set_console_size(int x, int y) {
    cell_t* size = console_size_cell();
    if (!size) return;
    bool new_line = cell::new_line_q(size);
    *size = cell::pair(x, y);
    if (new_line) size->header |= cell::new_line_flag;
}

// The terminal's size; where output is no terminal (`tul | tee log`) the console's size stands.
// A dimension that is 0 or unknown (a terminal that reports none) is 80 columns or 50 rows:
// results are cut to the width, and a width of 0 would cut every one to nothing.
void update_size() {
    int c = 0, r = 0;
    if (!term::window_size(c, r)) {
        const cell_t* size = console_size_cell();
        if (size && cell::is(size, type::pair)) {
            c = pair::x_of(size);
            r = pair::y_of(size);
        }
    }
    columns = c > 0 ? c : 80;
    rows = r > 0 ? r : 50;
    set_console_size(columns, rows);
}

int char_columns(char32_t c) {
    if (c == '\t') return 4;
    if (c >= 0x1F300 && c <= 0x1F5FF) return 2;
    if (c < 32) return 1;
    return unicode::char_width(static_cast<int32_t>(c));
}

// The screen position after a text drawn from position at; an escape sequence (ESC then "[" or
// "(", digits and ";", and one final character) takes none, a tab four. A double-width character
// that would start in a row's last column is drawn at the next row's start, so it takes that
// empty column as well. A line break in the line starts the next row (the one the cursor waits
// at the end of, or the row after), then the indent.
spot_t advance(const std::u32string& s, size_t from, size_t to, bool mask, spot_t at, bool line = true) {
    char esc[display::escape_max];
    for (size_t i = from; i < to; i++) {
        char32_t c = s[i];
        int w = 0;
        if (mask) {
            w = 1;
        } else if (line && c == '\n') {
            if (!waits_at_row_end(at)) at.at = (at.at / columns + 1) * columns;
            at.at += indent;
            at.fresh = indent == 0;
            continue;
        } else if (int n = line && c != '\t' ? display::escape_of(c, false, esc) : 0) {
            w = n;
        } else if (c == 27) {
            if (i + 1 < to && (s[i + 1] == '[' || s[i + 1] == '(')) {
                i += 2;
                while (i < to && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) i++;
            }
        } else {
            w = char_columns(c);
            if (w == 2 && at.at % columns == columns - 1) at.at++;
        }
        at.at += w;
        if (w > 0) at.fresh = false;
    }
    return at;
}

// The line (typed, pasted, recalled or completed text) is shown in its display form; the
// prompt is the script's own and goes out as it is.
void emit(std::string& out, const std::u32string& s, size_t from, size_t to, bool mask, bool line = true) {
    for (size_t i = from; i < to; i++) {
        if (mask) out += '*';
        else if (s[i] == '\t') out += "    ";
        else if (line && s[i] == '\n') out.append("\r\n").append(static_cast<size_t>(indent), ' ');
        else if (line) display::append(out, s[i], false);
        else append_utf8(out, s[i]);
    }
}

// Where the cursor stands after text written from a row's first column, on a terminal this
// wide: escape sequences take no column, a tab goes to the next stop (every 8th column), a
// backspace one back, a double-width character that does not fit starts the next row, a line
// break (the terminal adds its carriage return) and a carriage return go back to the first
// column, the first to the next row. The column is columns when the text fills its last row
// exactly (the cursor waits at its end); rows counts the rows the cursor went down. Output this
// cannot see (a child process's, cursor moves) is not followed.
struct place_t {
    int column = 0;
    int rows = 0;
};

place_t place_after(std::string_view printed) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(printed.data());
    const uint8_t* end = p + printed.size();
    place_t at;
    int& col = at.column;
    while (p < end) {
        uint8_t b = *p;
        if (b == 27) {
            // CSI up to its final byte; a control string up to BEL or ST; else ESC and one byte.
            if (++p == end) break;
            uint8_t kind = *p++;
            if (kind == '[') {
                while (p < end && !(*p >= 64 && *p <= 126)) p++;
                if (p < end) p++;
            } else if (kind == ']' || kind == 'P' || kind == '_' || kind == '^' || kind == 'X') {
                while (p < end && *p != 7 && !(*p == 27 && p + 1 < end && p[1] == '\\')) p++;
                if (p < end) p += *p == 7 ? 1 : 2;
            } else if ((kind == '(' || kind == ')') && p < end) {
                p++;
            }
            continue;
        }
        int32_t c;
        const uint8_t* next = unicode::fast_decode_utf8_char(p, end, &c);
        p = next > p ? next : p + 1;
        int w = 0;
        if (c == '\n') {
            col = 0;
            at.rows++;
        } else if (c == '\r') {
            col = 0;
        } else if (c == '\t') {
            col = std::min((std::min(col, columns - 1) / 8 + 1) * 8, columns - 1);
        } else if (c == 8) {
            col = std::max(0, std::min(col, columns - 1) - 1);
        } else if (c < 0) {
            w = 1;  // shown as a replacement character
        } else if (c >= 32 && !(c >= 127 && c < 160)) {
            w = char_columns(static_cast<char32_t>(c));
        }
        if (w == 0) continue;
        if (col + w > columns) {
            col = 0;
            at.rows++;
        }
        col += w;
    }
    return at;
}

int column_after(std::string_view printed) { return place_after(printed).column; }

// The prompt's end, and the indent of further lines that goes with it.
spot_t after_prompt() {
    spot_t s = advance(prompt, 0, prompt.size(), false, spot_t{start_column, start_column == 0}, false);
    indent = s.at % columns;
    return s;
}

// The first row of the input the screen still shows: rows above it scrolled off its top.
int first_shown_row() { return std::max(0, reached_row - (rows - 1)); }

// The row of the input's last character (a row it fills exactly leaves the cursor waiting at its
// end, not on the next row).
int last_row(spot_t end) { return waits_at_row_end(end) ? end.at / columns - 1 : end.at / columns; }

void shown(spot_t end) {
    rows_below = std::max(0, last_row(end) - cursor_row);
    editing = 1;
}

// Moves the cursor from its row to another one of the input (up or down).
void move_to_row(std::string& out, int row) {
    if (row < cursor_row) out += "\x1b[" + std::to_string(cursor_row - row) + "A";
    else if (row > cursor_row) out += "\x1b[" + std::to_string(row - cursor_row) + "B";
    cursor_row = row;
}

// Draws prompt and line from the prompt's first row (redraw) or only moves the cursor. A prompt
// scrolled off the screen's top is drawn again from the top row. The cursor goes straight to the
// caret's row; a caret in a row scrolled off the top has it on the top row.
void refresh(bool redraw) {
    update_size();
    spot_t caret_spot = advance(text, 0, caret, hidden_q, after_prompt());
    spot_t end = advance(text, caret, text.size(), hidden_q, caret_spot);
    int p = caret_spot.at;
    int e = end.at;
    // A double-width character at the caret that starts the next row: the caret stands there.
    if (caret < text.size() && !hidden_q && char_columns(text[caret]) == 2 && p % columns == columns - 1) p++;
    std::string out;
    if (redraw) {
        move_to_row(out, first_shown_row());
        out += '\r';
        if (start_column > 0) out += "\x1b[" + std::to_string(start_column) + "C";
        out += "\x1b[J";
        emit(out, prompt, 0, prompt.size(), false, false);
        emit(out, text, 0, text.size(), hidden_q);
        // Text that fills its last row exactly leaves the cursor waiting at that row's end.
        if (waits_at_row_end(end)) out += "\r\n";
        cursor_row = reached_row = e / columns;
    }
    move_to_row(out, std::max(p / columns, first_shown_row()));
    out += '\r';
    if (p % columns > 0) out += "\x1b[" + std::to_string(p % columns) + "C";
    shown_end = caret_spot;
    shown_end.at = p;
    shown_columns = columns;
    due = due_t::nothing;
    shown(end);
    write_out(out);
}

// Characters typed or pasted at the end of the line, the cursor standing after the line as last
// shown: only they are written, at the same width, line breaks too (a paste of many lines costs
// its own length, not the whole line again at each piece that reaches the editor).
void show_appended() {
    update_size();
    if (columns != shown_columns) {
        refresh(true);
        return;
    }
    std::string out;
    size_t from = append_from;
    // A row filled exactly was left for the next row's start (below, and by refresh): a line
    // break first is already there, and only its indent is written, as a whole redraw would.
    if (!hidden_q && from < text.size() && text[from] == U'\n' && waits_at_row_end(shown_end)) {
        out.append(static_cast<size_t>(indent), ' ');
        from++;
    }
    emit(out, text, from, text.size(), hidden_q);
    spot_t e = advance(text, append_from, text.size(), hidden_q, shown_end);
    // A row filled exactly leaves the cursor waiting at its end: it goes to the next row's start.
    if (e.at > shown_end.at && waits_at_row_end(e)) out += "\r\n";
    cursor_row = e.at / columns;
    reached_row = std::max(reached_row, cursor_row);
    shown_end = e;
    due = due_t::nothing;
    shown(e);
    write_out(out);
}

// Brings the screen up to the edit.
void show() {
    switch (due) {
        case due_t::nothing: break;
        case due_t::append: show_appended(); break;
        case due_t::cursor: refresh(false); break;
        case due_t::line: refresh(true); break;
    }
}

void need(due_t what) {
    // Characters typed at the end and not shown yet go out with the whole line.
    if (due == due_t::append) due = due_t::line;
    else if (what > due) due = what;
}

// The character at the caret. At the end of a line that the screen shows whole (or that only
// lacks characters typed at its end) it is only written; anywhere else the line is redrawn.
void insert_char(char32_t c) {
    bool at_end = caret == text.size();
    text.insert(caret++, 1, c);
    if (at_end && due == due_t::nothing) {
        due = due_t::append;
        append_from = caret - 1;
    } else if (!(at_end && due == due_t::append)) {
        need(due_t::line);
    }
}

// Puts the cursor below the text, ready for the output that follows the edit; pastes are no
// longer marked from there on.
void finish_line() {
    show();
    unmark_pastes();
    spot_t end = advance(text, 0, text.size(), hidden_q, after_prompt());
    std::string out;
    int last = last_row(end);
    if (last > cursor_row) out += "\x1b[" + std::to_string(last - cursor_row) + "B";
    out += "\r\n";
    edit_rows = redrawn_after_stop ? -1 : written_rows + std::max(last, cursor_row) + 1;
    cursor_row = reached_row = 0;
    editing = 0;
    write_out(out);
}

// The process went on after a stop: the screen shows what the shell wrote meanwhile and the
// terminal may have lost its modes. The edit is drawn again whole on a line of its own (after
// SIGSTOP, which no handler saw, the cursor first goes below the input as the stop's handler
// takes it), and pastes are marked again before the next wait.
void redraw_after_stop() {
    if (!left_for_stop && editing) {
        std::string out;
        if (rows_below > 0) out += "\x1b[" + std::to_string(int(rows_below)) + "B";
        out += "\r\n";
        write_out(out);
    }
    left_for_stop = 0;
    cursor_row = reached_row = 0;
    start_column = 0;  // a line of its own
    pastes_marked = 0;
    due = due_t::line;
    redrawn_after_stop = true;
}

// The history entries, newest first (the block from its head).
int32_t history_length() { return history_cell ? block::length(history_cell) : 0; }

std::u32string history_entry(int32_t i) {
    cell_t* c = block::rs_head(history_cell) + i;
    if (!cell::is(c, type::string)) return U"";
    return chars_of(c);
}

// Enter: the line goes in front of the history unless it repeats the newest entry exactly.
void add_history() {
    if (hidden_q || text.empty() || !history_cell) return;
    if (history_length() > 0) {
        cell_t* first = block::rs_head(history_cell);
        if (cell::is(first, type::string) && chars_of(first) == text) return;
    }
    block::insert_cell(history_cell, line_cell, false, false);
}

void set_text(const std::u32string& s) {
    text = s;
    caret = text.size();
}

std::u32string text_of(const cell_t* c, size_t& index) {
    cell_t whole = *c;
    index = series::index_of(&whole);
    series::set_index(&whole, 0);
    return chars_of(&whole);
}

// Tab: asks the completer for the line positioned at the caret. No candidates: nothing changes.
// One: it is the new line, positioned at the new caret. Several: the first is the new line with
// the common part filled in (it goes to the pre-fill), the others are listed on the line.
int complete() {
    if (!completer_cell || !cell::is(completer_cell, type::function)) return 0;
    cell_t* saved_top = stack::top;
    cell_t* line = string::push_utf8("");
    append_chars(line, text);
    series::set_index(line, static_cast<uint32_t>(caret));
    cell_t arg = *line;
    cell_t* r = interpreter::call_with(completer_cell, &arg, 1);
    int n = 0;
    std::u32string first, listed;
    size_t first_caret = 0;
    if (cell::is(r, type::block)) {
        n = block::length(r);
        const cell_t* v = block::rs_head(r);
        for (int i = 0; i < n; i++) {
            if (!cell::is(v + i, type::string) && !cell::is(v + i, type::file)) continue;
            size_t index;
            std::u32string t = text_of(v + i, index);
            if (i == 0) {
                first = t;
                first_caret = index;
            } else {
                listed += t;
                listed += U' ';
            }
        }
    }
    stack::top = saved_top;
    if (n == 0) return 0;
    if (n == 1) {
        text = first;
        caret = first_caret < text.size() ? first_caret : text.size();
    } else {
        pre_fill = first;
        pre_fill_caret = first_caret;
        set_text(listed);
    }
    need(due_t::line);
    return n;
}

// How an edit ended: with a line (Enter, Escape, a Tab listing), cancelled (Ctrl-C, Ctrl-D on an
// empty line: the line is "q"), or with the terminal gone.
enum ended_t { ended_line, ended_cancel, ended_gone };

// A key inside a paste: characters and tabs are inserted as typed, a line break joins the line
// (the text goes on as a further line), every other key does nothing: pasted text never ends the
// edit, edits the line or completes. CR LF is one line break, as are a lone CR and a lone LF;
// after_cr carries a CR across reads, since the LF after it may come in the next piece. Answers
// whether the paste goes on.
bool paste_key(int32_t k, bool& after_cr) {
    bool cr_before = after_cr;
    after_cr = false;
    switch (k) {
        case key_paste_end:
        case key_timed_out: return false;
        case 13:
            insert_char(U'\n');
            after_cr = true;
            break;
        case 10:
            if (!cr_before) insert_char(U'\n');
            break;
        case 9: insert_char(U'\t'); break;
        default:
            if (k >= 32 && k != 127) insert_char(static_cast<char32_t>(k));
    }
    return true;
}

// The edit loop; the line ends on Enter, Escape, Ctrl-C and Ctrl-D on an empty line.
ended_t edit_line() {
    int32_t index = -1;
    int32_t count = history_length();
    entered_q = false;
    text.clear();
    caret = 0;
    cursor_row = reached_row = 0;
    left_for_stop = 0;
    redrawn_after_stop = false;
    // The edit begins where the cursor stands, after what was printed on the line; a row the
    // printed text filled exactly is left first, as the terminal would at the next character.
    // The rows of a prompt of several lines before its last go out first, once, as printed.
    update_size();
    written_rows = 0;
    if (!prompt_rows.empty()) {
        std::string rows_out;
        emit(rows_out, prompt_rows, 0, prompt_rows.size(), false, false);
        written_rows = place_after(std::string(console_out::line_so_far()) + rows_out).rows;
        console_out::write_bytes(rows_out.data(), rows_out.size());
    }
    start_column = column_after(console_out::line_so_far());
    if (start_column >= columns) {
        write_out("\r\n");
        start_column = 0;
    }
    if (!pre_fill.empty()) {
        set_text(pre_fill);
        caret = pre_fill_caret < text.size() ? pre_fill_caret : text.size();
    }
    due = due_t::line;
    bool pasting = false;
    bool after_cr = false;  // the paste's last key was CR
    for (;;) {
        // Keys already waiting (a paste) are all taken before the screen is brought up to them;
        // the terminal marks pastes from the first wait for the user on. A marked paste that
        // needs the line redrawn (it went in before the line's end) is shown once it ends, not
        // at each piece that reaches the editor: a paste of many lines costs one redraw.
        bool held = pasting && due == due_t::line;
        if (((due != due_t::nothing && !held) || (marks_q && !pastes_marked)) && !term::key_waiting()) {
            show();
            mark_pastes();
        }
        int32_t k = term::read_key(console_keys, pasting ? paste_end_wait_ms : -1);
        if (k == key_resumed) {
            redraw_after_stop();
            continue;
        }
        if (pasting && k != key_failed) {
            pasting = paste_key(k, after_cr);
            continue;
        }
        switch (k) {
            case key_paste_begin:
                pasting = true;
                after_cr = false;
                break;
            case 10:  // Ctrl-J, or a terminal that sends LF for Enter
            case 13:
                finish_line();
                pre_fill.clear();
                entered_q = true;
                return ended_line;
            case 127:
                if (caret > 0) text.erase(--caret, 1);
                need(due_t::line);
                break;
            case key_left:
            case 2:
                if (caret > 0) caret--;
                need(due_t::cursor);
                break;
            case key_right:
            case 6:
                if (caret < text.size()) caret++;
                need(due_t::cursor);
                break;
            case key_up:
            case 16:
                if (index >= count - 1) {
                    set_text(U"");
                } else {
                    index++;
                    set_text(history_entry(index));
                }
                need(due_t::line);
                break;
            case key_down:
            case 14:
                if (index < 0) {
                    set_text(U"");
                } else {
                    set_text(history_entry(index));
                    index--;
                }
                need(due_t::line);
                break;
            case key_home:
            case 1:
                caret = 0;
                need(due_t::cursor);
                break;
            case key_end:
            case 5:
                caret = text.size();
                need(due_t::cursor);
                break;
            case key_delete:
                if (caret < text.size()) text.erase(caret, 1);
                need(due_t::line);
                break;
            case 11:
                if (caret < text.size()) text.erase(caret);
                need(due_t::line);
                break;
            case 4:
                if (text.empty()) {
                    finish_line();
                    set_text(U"q");
                    return ended_cancel;
                }
                if (caret < text.size()) {
                    text.erase(caret, 1);
                    need(due_t::line);
                }
                break;
            case 3:
                finish_line();
                set_text(U"q");
                return ended_cancel;
            case 27:
                pre_fill.clear();
                finish_line();
                text += U'\x1b';
                return ended_line;
            case key_failed:
                // The terminal went away: the end of input.
                finish_line();
                text.clear();
                return ended_gone;
            case 9:
                if (!hidden_q) {
                    int n = complete();
                    if (n > 1) {
                        // The candidates stay on the screen; the completed line waits in the
                        // pre-fill for the next edit.
                        finish_line();
                        text.clear();
                        caret = 0;
                        return ended_line;
                    }
                    if (n == 1) break;
                }
                insert_char(U'\t');
                break;
            default:
                if (k >= 32) insert_char(static_cast<char32_t>(k));
        }
    }
}

// Waits until standard input has something to read (or has ended). Ctrl-C's halt is taken
// meanwhile: the terminal's own read would go on waiting for a line.
void wait_stdin() {
    // A halt function that returns: the read goes on.
    while (platform::wait_readable(STDIN_FILENO) == 0) interpreter::check_halt();
}

// Standard input that is not a terminal: one line of UTF-8 up to a line feed (not kept).
// Returns false at the end of input when nothing was read.
bool stdin_readline(std::string& out) {
    out.clear();
    for (;;) {
        if (term::input_queue.waiting() == 0) wait_stdin();
        int b = term::read_byte(-1);
        if (b < 0) return !out.empty();
        if (b == '\n') return true;
        out += static_cast<char>(b);
    }
}

void write_line_cell(const std::u32string& s) { append_chars(line_cell, s); }

// _set-buffer-history: keeps the line and history of the next edit; raw mode on.
void set_buffer_history(cell_t* args) {
    if (!line_cell) {
        line_cell = block::make_fixed_in(nullptr, 1);
        history_cell = block::make_fixed_in(nullptr, 1);
    }
    *line_cell = args[0];
    *history_cell = args[1];
    raw_mode();
    args[0] = cell::unset();
}

// _read-input: one line into the kept line string. The result tells how the input ended: true
// with a line, false when Ctrl-C or Ctrl-D cancelled the edit, none at the end of input (nothing
// is read then; whether that ends the session is the caller's choice).
void read_input(cell_t* args) {
    // A halt that came while the console's own code ran (a result being shown, the prompt) is
    // shown before the next edit, and goes no further.
    if (take_waiting_halt()) console_out::print_line("(halted)");
    std::string out;
    cell_t result = cell::logic(true);
    if (console_q && raw_q) {
        hidden_q = !cell::is(args + 1, type::none) &&
                   !(cell::is(args + 1, type::logic) && !logic::get(&args[1]));
        prompt = chars_of(args);
        size_t last_break = prompt.rfind(U'\n');
        prompt_rows = last_break == std::u32string::npos ? U"" : prompt.substr(0, last_break + 1);
        prompt.erase(0, prompt_rows.size());
        console_out::flush();
        // An actor's edit while a window is shown: below the window, the cursor shown.
        void (*after)(int) = hooks::before_edit ? hooks::after_edit : nullptr;
        if (after) hooks::before_edit();
        edit_rows = 0;
        try {
            ended_t how = edit_line();
            if (how == ended_cancel) result = cell::logic(false);
            else if (how == ended_gone) result = cell::none();
        } catch (...) {
            console_out::forget_line();
            restore_mode();
            if (after) after(edit_rows);
            throw;
        }
        // The edit's own output (its last line break too) went around the console's writer.
        console_out::forget_line();
        restore_mode();
        if (after) after(edit_rows);
        write_line_cell(text);
        if (entered_q) add_history();
    } else {
        restore_mode();
        hidden_q = false;
        console_out::flush();
        if (stdin_readline(out)) string::append_utf8(line_cell, out);
        else result = cell::none();
    }
    args[0] = result;
}

void input_stdin(cell_t* args) {
    std::string out;
    stdin_readline(out);
    cell_t* s = string::push_utf8(out);
    args[0] = *s;
}

void read_stdin(cell_t* args) {
    if (term::input_queue.waiting() == 0) wait_stdin();
    // Reads into the binary's free room at its tail, never past its buffer.
    alloc::series_buffer_t* b = series::buffer(&args[0]);
    uint32_t room = b->size - b->tail;
    int32_t want = integer::get(&args[1]);
    if (want < 0) want = 0;
    if (static_cast<uint32_t>(want) < room) room = static_cast<uint32_t>(want);
    // Bytes a text UI read and left come first, as a read would give them.
    ssize_t n = static_cast<ssize_t>(term::take_queued(b->data() + b->tail, room));
    if (n == 0) {
        do n = ::read(STDIN_FILENO, b->data() + b->tail, room);
        while (n < 0 && errno == EINTR);
    }
    if (n > 0) b->tail += static_cast<uint32_t>(n);
    args[0] = cell::unset();
}

// console-set-completer: keeps the function Tab calls (in a root cell, never moved).
void set_completer(cell_t* args) {
    if (!completer_cell) completer_cell = block::make_fixed_in(nullptr, 1);
    *completer_cell = args[0];
    args[0] = cell::unset();
}

// _halt-on-interrupt: from now on Ctrl-C on a terminal halts the running code with this function.
void halt_on_interrupt(cell_t* args) {
    if (!halt_cell) halt_cell = block::make_fixed_in(nullptr, 1);
    *halt_cell = args[0];
    interpreter::halt_handler = run_halt;
    halt_ready = console_q ? 1 : 0;
    args[0] = cell::unset();
}

void terminate_console(cell_t* args) { args[0] = cell::unset(); }

// _display-text: a new string, the text in its display form (control characters shown as mold
// writes them; line feeds kept when lines? is true), for the listings and the result line.
void display_text(cell_t* args) {
    bool lines = logic::get(&args[1]);
    uint32_t unit, n;
    const uint8_t* p = unicode::string_head(&args[0], &unit, &n);
    std::string out;
    out.reserve(n);
    for (uint32_t i = 0; i < n; i++, p += unit) display::append(out, static_cast<uint32_t>(unicode::read_unit(p, unit)), lines);
    cell_t* s = string::push_utf8(out);
    args[0] = *s;
}

// system/console/init: the title (on a terminal only, never failing), the sizes.
void console_init(cell_t* args) {
    init_terminal();
    if (::isatty(STDOUT_FILENO)) {
        save_title();
        // The title is shown, not printed: its control characters could end the sequence.
        std::string title = "\x1b]0;" + display::escape_utf8(string::to_utf8(args), false) + "\x07";
        write_out(title);
    }
    args[0] = cell::unset();
}

}  // namespace

void wait_halt() {
    interpreter::cancel_halt();
    halt_waiting = 1;
}

bool take_waiting_halt() {
    if (!halt_waiting) return false;
    halt_waiting = 0;
    return true;
}

const term::key_table_t console_keys = {
    .keys = key_table, .modifiers_ignored = true, .alt_keys = true, .latin1 = true, .line_feed = true};

void init_terminal() {
    static bool done = false;
    console_q = term::input_terminal_q();
    marks_q = term::terminal_q();
    if (console_q) update_size();
    else set_console_size(80, 50);
    if (done) return;
    done = true;
    std::atexit(on_exit);
    platform::before_fault_report = on_exit;
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGINT}) {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = sig == SIGINT ? on_interrupt : on_signal;
        ::sigaction(sig, &sa, nullptr);
    }
}

void init() {
    routines::add({"_set-buffer-history", R"("Internal Use Only" line [string!] hist [block!])", set_buffer_history});
    routines::add({"_read-input", R"("Internal Use Only" prompt [string!] hidden? [logic!])", read_input});
    routines::add({"input-stdin", R"("Temporary function, internal use only")", input_stdin, type::string});
    routines::add({"read-stdin", R"("Temporary function, internal use only" buffer [binary!] buflen [integer!])", read_stdin});
    routines::add({"_terminate-console", "", terminate_console});
    routines::add({"_display-text", R"("Internal Use Only" text [string!] lines? [logic!])", display_text, type::string});
    routines::add({"_halt-on-interrupt", R"("Internal Use Only" fn [function!])", halt_on_interrupt});
    routines::add({"console-set-completer", "fn [function!]", set_completer});
    routines::add({"console-init-routine", "str [string!]", console_init});
}

}  // namespace terminal
