// The terminal, for the console's line editor and the text UI alike (docs/terminal.md): termios
// raw mode of either kind, the size, the bytes read and not decoded yet (one queue: what one
// reader leaves is what the other reads next), keys decoded through a caller's key table, and
// the text UI's session: DEC private modes (mouse reporting, alternate screen, cursor), waiting
// for input, and restoring the terminal on every way out: the loop's end, quit (exit handler),
// halt and every signal that ends the process and can be caught (SIGTERM, SIGHUP, SIGQUIT,
// SIGABRT, SIGUSR1, SIGALRM, the fatal ones ...). SIGTSTP gives the terminal back before the
// stop; SIGCONT takes it again (the line editor's raw mode too, once watch_stops is called). Leaving the UI first waits a little for the replies to the cursor
// position queries still unanswered.
#pragma once
#include <cstddef>
#include <cstdint>

#include "services/key-decode.h"

namespace term {

// ---- Raw mode

// How keys reach the program. Both kinds read every byte as it comes, unechoed, 8-bit, without
// flow control or CR to LF; output processing stays on.
enum class raw_t : int {
    off,        // the mode the terminal had before the first switch to raw
    keys,       // Ctrl-C and the other signal keys are keys (ISIG off): the line editor
    interrupt,  // Ctrl-C stays the interrupt (ISIG on, VINTR Ctrl-C, VQUIT and VSUSP off): the UI
};

bool terminal_q();  // standard input and output are both terminals
bool input_terminal_q();  // standard input is a terminal
// Switches standard input to a kind of raw mode, answering the kind it replaces (to switch back
// to). A terminal that refuses stays as it was: raw() tells.
raw_t set_raw(raw_t kind);
raw_t raw();
// The terminal's own mode back from any raw mode (async-signal-safe).
void restore_mode();
// TIOCGWINSZ on standard output: false when unknown (columns 0); rows may be 0.
bool window_size(int& columns, int& rows);

// ---- Input

// Bytes read and not decoded yet. The UI appends what it reads and decodes once a frame; the
// line editor takes its keys from the front.
extern input_queue_t input_queue;
// One byte, the queued ones first: -1 when the read fails (the terminal is gone), -2 when none
// came within timeout_ms (< 0: no limit).
int read_byte(int timeout_ms);
// Up to n bytes that are queued, taken from the front; answers how many.
size_t take_queued(uint8_t* out, size_t n);
// One key through the caller's table, waiting as long as it takes for the first byte and, for
// each further byte of a sequence, as long as the decoder's rule lets it (sequence_wait_ns): a
// character, a key code, 0 for bytes that make no key, key_failed when the read fails. With
// timeout_ms >= 0, key_timed_out when no byte came within it (nothing queued meanwhile);
// key_resumed first after a stop (watch_stops).
int32_t read_key(const key_table_t& table, int timeout_ms = -1);
// Bytes are queued or waiting in the terminal: read_key has a key without waiting for the user.
bool key_waiting();
// Until unwatch_stops, a SIGTSTP (by hand, or a job-control shell's) gives the terminal back
// before the stop when raw mode is on, and SIGCONT (also after SIGSTOP) takes it again; read_key's
// next key is then key_resumed. The hook (async-signal-safe) is called with true before the
// terminal is given back and with false once it is taken again, for the caller's own modes. Only
// for the time of an edit: a handler would cut the waits of the code that runs in between short
// (EINTR) at every stop.
void watch_stops(void (*hook)(bool stopping));
void unwatch_stops();  // the handlers watch_stops replaced are back

// ---- The text UI's session

bool active_q();            // the UI holds the terminal (raw mode, its handlers)
// When not active and standard input is a terminal: interrupt raw mode. The UI then draws on
// standard output when it is a terminal, else on the terminal behind standard input.
void enter_raw_mode();
// Where the UI's frames and modes go while it is active (-1 before it first starts).
int output_fd();
// Before the UI writes to the terminal while standard output is a pipe (a log): waits a moment for
// the pipe's reader to take the console's text, which then shows before what the UI writes.
void settle_ui_output();
void leave_raw_mode();      // the mode before; typed bytes stay queued, reports go
// Reads the pending console bytes: appended to the input queue with process, else dropped.
// Answers how many were read. A terminal that went away ends the process.
int read_input(bool process);
// Waits at most ms for console input, a resize or an interrupt (SIGWINCH and SIGINT wake it
// through a self-pipe); true when console bytes are waiting.
bool wait_input(int ms);
// TIOCGWINSZ on standard output; when it is no terminal, on standard input; else 80x24.
void screen_size(int& columns, int& rows);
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
// The bytes that take the cursor out of the inline UI as the terminal shows it now (below the
// window, on a line of its own), which restore_all writes first; the UI sets them after each
// change (at most 32 bytes; empty: nothing to leave). Entering and leaving raw mode empties them.
void set_leave_sequence(const char* bytes, size_t n);
// Everything back as it was, from any state (async-signal-safe).
void restore_all();

}  // namespace term
