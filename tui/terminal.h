// Terminal control for the text UI: raw mode (termios), the size, DEC private modes (mouse
// reporting, alternate screen, cursor), reading console bytes into the input queue and waiting
// for them. The UI is active only while standard input and output are both terminals and raw
// mode is on; nothing is written to a non-terminal. Every way out restores the terminal: the
// loop's end, quit (exit handler), halt and every signal that ends the process and can be
// caught (SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGUSR1, SIGALRM, the fatal ones ...). SIGTSTP gives
// the terminal back before the stop; SIGCONT takes it again. Leaving raw mode first waits a
// little for the replies to the cursor position queries still unanswered.
#pragma once
#include <cstddef>
#include <string_view>

namespace gui::term {

bool active_q();            // raw mode is on
bool terminal_q();          // standard input and output are both terminals
void enter_raw_mode();      // when not active and both are terminals; sizes the screen
void leave_raw_mode();      // puts the saved mode back
// Reads the pending console bytes: appended to the input queue with process, else dropped.
// Answers how many were read. A terminal that went away ends the process.
int read_input(bool process);
// Waits at most ms for console input, a resize or an interrupt (SIGWINCH and SIGINT wake it
// through a self-pipe); true when console bytes are waiting.
bool wait_input(int ms);
void screen_size(int& columns, int& rows);  // TIOCGWINSZ on standard output, else 80x24
bool take_resize();     // a SIGWINCH came since the last call
bool take_interrupt();  // a Ctrl-C came since the last call (while active)
void set_mouse(bool on);  // sends only on a change
void hide_cursor();
void show_cursor();
void enter_alt_screen();
bool alt_screen_q();  // the alternate screen is on
void leave_alt_screen();
void ask_cursor_position();  // ESC[6n, while active only
void cursor_reported();      // the decoder met a reply to it
bool take_resumed();         // the process went on after a stop since the last call
// Everything back as it was, from any state (async-signal-safe).
void restore_all();

}  // namespace gui::term
