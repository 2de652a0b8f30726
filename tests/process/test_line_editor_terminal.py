#!/usr/bin/env python3
"""The line editor where the terminal is shared: stopped and taken up again by a job-control
parent (on a pseudo-terminal of the test's own, so the stop is real), the caret of an input taller
than the screen, and `ask` from an actor while a window is shown (tmux on a private socket)."""
import fcntl
import os
import pty
import select
import shutil
import signal
import struct
import sys
import tempfile
import termios
import time
import unittest

from pty_console import PtyOutput
from tmux_pane import ScriptPane

TUL = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/tul")
SLOW = 4 if os.environ.get("TUL_TEST_SANITIZED") else 1

MARKS_ON, MARKS_OFF = b"\x1b[?2004h", b"\x1b[?2004l"


# A window that asks on its second tick, writes the answer to a file and prints it.
ASKING = """Tul []
print "before"
n: 0
view make face! [type: 'window size: 20x3 rate: 10 pane: reduce [
    make face! [type: 'text size: 18x1 text: "WINDOW-TEXT"]
] actors: object [on-time: func [f e] [
    n: n + 1
    if n = 2 [a: ask "name? " write %answer a print ["got" a]]
]]]
"""


def job_control_parent(events, commands, home, args):
    """The child of pty.fork, the terminal's session leader: runs the console as its foreground
    job, as a shell with job control does. A stop takes the terminal back for the parent and is
    reported ("S<signal>"); the job goes on, in the foreground again, when the test says "c" (or
    "k": the parent first puts the terminal in its own mode, as some shells do); its end is
    reported as "E<status>"."""
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 100, 0, 0))
    own = termios.tcgetattr(0)
    child = os.fork()
    if child == 0:
        os.setpgid(0, 0)
        os.tcsetpgrp(0, os.getpid())
        signal.signal(signal.SIGTTOU, signal.SIG_DFL)
        os.chdir(home)
        os.execve(TUL, [TUL, *args], dict(os.environ, HOME=home))
    try:
        os.setpgid(child, child)
    except OSError:
        pass  # it has already done so, and may run the console already
    os.tcsetpgrp(0, child)
    os.write(events, b"P%d\n" % child)
    while True:
        _, status = os.waitpid(child, os.WUNTRACED)
        if os.WIFSTOPPED(status):
            os.tcsetpgrp(0, os.getpgrp())
            os.write(events, b"S%d\n" % os.WSTOPSIG(status))
            if os.read(commands, 1) == b"k":
                termios.tcsetattr(0, termios.TCSADRAIN, own)
            os.tcsetpgrp(0, child)
            os.killpg(child, signal.SIGCONT)
        else:
            os.write(events, b"E%d\n" % os.waitstatus_to_exitcode(status))
            return


class Job(PtyOutput):
    """The console as a job of job_control_parent: its bytes out, the parent's reports."""

    def __init__(self, script=None):
        self.home = tempfile.mkdtemp()
        if script:
            with open(os.path.join(self.home, "s.tul"), "w") as f:
                f.write(script)
        events_r, events_w = os.pipe()
        commands_r, commands_w = os.pipe()
        pid, self.master = pty.fork()
        if pid == 0:
            try:
                os.close(events_r)
                os.close(commands_w)
                job_control_parent(events_w, commands_r, self.home, ["s.tul"] if script else [])
            finally:
                os._exit(0)
        os.close(events_w)
        os.close(commands_r)
        self.parent, self.events, self.commands = pid, events_r, commands_w
        self.out = b""
        self.pid = int(self.event(b"P"))

    def event(self, kind, timeout=20 * SLOW):
        """The parent's next report, which must be of this kind; answers its value."""
        line = b""
        end = time.time() + timeout
        while not line.endswith(b"\n"):
            self.pump(0)  # the console may write meanwhile
            if time.time() > end:
                raise AssertionError("no report from the parent; written: %r" % self.out[-2000:])
            if select.select([self.events], [], [], 0.05)[0]:
                line += os.read(self.events, 1)
        assert line.startswith(kind), line
        return line[1:-1]

    def send(self, data):
        os.write(self.master, data)

    def go_on(self, restore=False):
        os.write(self.commands, b"k" if restore else b"c")

    def mode(self):
        return termios.tcgetattr(self.master)

    def raw_q(self):
        lflag = self.mode()[3]
        return not lflag & (termios.ECHO | termios.ICANON | termios.ISIG)

    def cooked_q(self):
        """The terminal's own mode, as a new pseudo-terminal has it: echo, lines, signal keys."""
        iflag, lflag = self.mode()[0], self.mode()[3]
        on = termios.ECHO | termios.ICANON | termios.ISIG | termios.IEXTEN
        return lflag & on == on and bool(iflag & termios.ICRNL)

    def close(self):
        for pid in (self.pid, self.parent):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        try:
            os.waitpid(self.parent, 0)
        except OSError:
            pass
        os.close(self.master)


class Stops(unittest.TestCase):
    def setUp(self):
        self.job = None

    def tearDown(self):
        if self.job:
            self.job.close()

    def start(self, script=None):
        self.job = Job(script)
        return self.job

    def assert_given_back(self, since):
        """While stopped: the terminal's own mode, pastes unmarked, the cursor below the input."""
        self.assertTrue(self.job.cooked_q())
        self.assertGreater(self.job.out.rfind(MARKS_OFF), self.job.out.rfind(MARKS_ON))
        self.assertIn(b"\r\n", self.job.out[since:])

    def assert_taken_again(self, since, drawn):
        """Going on: raw mode, pastes marked, the prompt and line drawn again."""
        at = self.job.wait_for(b"\r\x1b[J" + drawn, since)
        self.job.wait_for(MARKS_ON, since)
        self.assertTrue(self.job.raw_q())
        return at

    def stop_and_go_on(self, drawn):
        """SIGTSTP in an edit gives the terminal back; going on takes it again and draws the edit
        (drawn) again. Answers where that drawing ends."""
        job = self.job
        time.sleep(0.2)
        since = len(job.out)
        os.kill(job.pid, signal.SIGTSTP)
        self.assertEqual(int(job.event(b"S")), signal.SIGTSTP)
        job.pump(0.2)
        self.assert_given_back(since)
        since = len(job.out)
        job.go_on()
        return self.assert_taken_again(since, drawn)

    def test_a_stop_at_the_prompt_gives_the_terminal_back_and_going_on_takes_it_again(self):
        job = self.start()
        at = job.wait_for(MARKS_ON, job.wait_for(b">> ", 0))
        self.assertTrue(job.raw_q())
        # An open multi-line input, a line being edited in it
        job.send(b"zq: [1\r2 3\x1b[D")
        at = job.wait_for(b"[    2 3", at)
        at = self.stop_and_go_on(b"[    2 3")
        # The caret is where it was, keys are echoed once, and the input goes on
        job.send(b"4\x1b[C]\r")
        at = job.wait_for(b"== [1\r\n2 43]", at)
        # Ctrl-C in an open input drops it; code that runs halts
        job.send(b"[5\r")
        at = job.wait_for(b"[    ", at)
        job.send(b"\x03")
        at = job.wait_for(b"\r\x1b[J>> ", at)
        job.send(b"forever []\r")
        time.sleep(0.3)
        job.send(b"\x03")
        at = job.wait_for(b"(halted)", at)
        # A stop while code runs: raw mode is off then, and stays off
        job.send(b"forever []\r")
        time.sleep(0.3)
        os.kill(job.pid, signal.SIGTSTP)
        self.assertEqual(int(job.event(b"S")), signal.SIGTSTP)
        self.assertTrue(job.cooked_q())
        job.go_on()
        time.sleep(0.2)
        self.assertFalse(job.raw_q())
        job.send(b"\x03")
        at = job.wait_for(b"(halted)", at)
        at = job.wait_for(MARKS_ON, at)
        job.send(b"q\r")
        self.assertEqual(int(job.event(b"E")), 0)
        with open(os.path.join(job.home, ".tul", "Tul-Console", "console-cfg.tul")) as f:
            self.assertIn('"2 43]"', f.read())

    def test_sigstop_and_sigcont_take_the_terminal_again(self):
        job = self.start()
        at = job.wait_for(MARKS_ON, job.wait_for(b">> ", 0))
        job.send(b"1 + 2")
        at = job.wait_for(b"1 + 2", at)
        time.sleep(0.2)
        os.kill(job.pid, signal.SIGSTOP)
        self.assertEqual(int(job.event(b"S")), signal.SIGSTOP)
        since = len(job.out)
        # The parent puts the terminal in its own mode, as a shell may
        job.go_on(restore=True)
        at = self.assert_taken_again(since, b">> 1 + 2")
        job.send(b" * 3\r")
        at = job.wait_for(b"== 9", at)
        job.send(b"q\r")
        self.assertEqual(int(job.event(b"E")), 0)

    def test_a_stop_in_an_actors_ask(self):
        job = self.start(ASKING)
        at = job.wait_for(MARKS_ON, job.wait_for(b"name? ", 0))
        job.send(b"Bo")
        at = job.wait_for(b"Bo", at)
        at = self.stop_and_go_on(b"name? Bo")
        job.send(b"b\r")
        at = job.wait_for(b"got Bob", at)
        with open(os.path.join(job.home, "answer")) as f:
            self.assertEqual(f.read(), "Bob")
        # the window is drawn again below, and its loop goes on
        at = job.wait_for(b"WINDOW-TEXT", at)
        job.send(b"\x1b")
        self.assertEqual(int(job.event(b"E")), 0)
        self.assertTrue(job.cooked_q())


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class Panes(ScriptPane, unittest.TestCase):
    def start(self, command, script="", width=60, height=10):
        self.home = tempfile.mkdtemp()
        self.socket = os.path.join(self.home, "tmux.sock")
        with open(self.path("s.tul"), "w") as f:
            f.write(script)
        self.tmux("new-session", "-d", "-x", str(width), "-y", str(height), "-c", self.home, "sh", "-c",
                  "HOME=%s %s; sleep 60" % (self.home, command))

    def cursor(self):
        return tuple(int(n) for n in self.tmux("display-message", "-p", "#{cursor_x} #{cursor_y}").split())

    def wait_cursor(self, where, timeout=10):
        end = time.time() + timeout
        while time.time() < end and self.cursor() != where:
            time.sleep(0.05)
        self.assertEqual(self.cursor(), where)

    def test_the_caret_of_an_input_taller_than_the_screen(self):
        self.start(TUL)
        self.wait_for(">>")
        # 20 lines pasted in 10 rows: the first 10 scrolled off the top
        self.tmux("set-buffer", "\n".join("a%02d" % i for i in range(1, 21)))
        self.tmux("paste-buffer", "-p")
        self.wait_cursor((6, 9))
        # 4 keys a line: the end of a17, the input's row 16, is the screen's row 6
        self.keys(*["Left"] * 12)
        self.wait_cursor((6, 6))
        self.keys("Right")
        self.wait_cursor((3, 7))
        # a caret in a row scrolled off stands on the top row; the screen keeps its lines
        self.keys("Home")
        self.wait_cursor((3, 0))
        self.assertEqual(self.screen().split("\n")[0].rstrip(), "   a11")
        self.keys("End", "Left")
        self.wait_cursor((5, 9))
        # an edit there redraws the input from the top row
        self.keys("C-a", "x")
        self.wait_cursor((4, 0))
        self.keys("End")
        self.wait_cursor((6, 9))
        self.assertIn("   a20", self.screen())
        self.keys("C-c")

    def rows_from(self, first):
        lines = self.screen().split("\n")
        at = [i for i, l in enumerate(lines) if l.startswith(first)][-1]
        return at, lines[at:]

    def test_what_prin_left_on_the_line_stays_beside_the_edit(self):
        self.start(TUL, width=30, height=12)
        self.wait_for(">>")
        # input after prin: the edit begins after the question; a line that wraps, Home and End
        # count from there
        self.keys('prin "Name: " a: input', "Enter")
        self.wait_for("Name: ")
        self.keys("Bob and a name that wraps")
        self.wait_for("Name: Bob and a name that wrap\ns")
        row, _ = self.rows_from("Name: ")
        self.wait_cursor((1, row + 1))
        self.keys("Home")
        self.wait_cursor((6, row))
        self.keys("x", "End", "Enter", "print a", "Enter")
        self.wait_for("\nxBob and a name that wraps\n>>")
        # ask after prin: its prompt follows the text, and a line recalled from the history is
        # drawn after both
        self.keys('prin "Step 1. " a: ask "Age? "', "Enter")
        self.wait_for("Step 1. Age?")
        self.keys("Up", "Up", "Up")
        self.wait_for("Step 1. Age? xBob and a name t\nhat wraps")
        self.keys("C-a", "C-k", "42", "Enter", "print a", "Enter")
        self.wait_for("Step 1. Age? 42\n")
        # a row that prin filled exactly: the edit begins on the next one, the row kept
        self.keys('prin append/dup "" "-" 30 a: input', "Enter")
        self.wait_for("-" * 30 + "\n")
        self.keys("z")
        self.wait_for("-" * 30 + "\nz")
        row, _ = self.rows_from("-" * 30)
        self.wait_cursor((1, row + 1))
        self.keys("Enter")

    def test_a_prompt_of_several_lines_is_written_once(self):
        self.start(TUL, width=30, height=24)
        self.wait_for(">>")
        # a question: the rows before its last are written once, and every redraw of the answer
        # (Backspace, a key in mid-line, Home, history) is on the last row
        self.keys('prin "Q. " a: ask "Choose:^/1) tea^/> "', "Enter")
        self.wait_for("1) tea\n>")
        self.keys("teax", "BSpace", "Left", "Left")
        self.wait_for("\n> tea\n")
        row, rows = self.rows_from("Q. Choose:")
        self.assertEqual(rows[:3], ["Q. Choose:", "1) tea", "> tea"])
        self.wait_cursor((3, row + 2))
        self.keys("Home", "x")
        self.wait_cursor((3, row + 2))
        self.keys("Up", "Up", "Down", "Down", "C-a", "C-k", "milk", "Enter", "print a", "Enter")
        self.wait_for('> milk\n== "milk"\n>> print a\nmilk\n>>')
        lines = self.screen().split("\n")
        self.assertEqual((lines.count("Q. Choose:"), lines.count("1) tea")), (1, 1))
        # the console's prompt of two lines: the line is edited after ">> ", its first row kept;
        # a pasted second line stands under the first, indented by the last row's width
        self.keys('system/console/prompt: "tul^/>> "', "Enter")
        self.wait_for("\ntul\n>>")
        self.keys("print 6 * 7x", "BSpace", "Home")
        self.wait_for(">> print 6 * 7\n")
        row, rows = self.rows_from("tul")
        self.assertEqual(rows[:2], ["tul", ">> print 6 * 7"])
        self.wait_cursor((3, row + 1))
        self.keys("End")
        self.tmux("set-buffer", "\nprint 1")
        self.tmux("paste-buffer", "-p")
        self.wait_for(">> print 6 * 7\n   print 1")
        self.keys("BSpace", "2", "Enter")
        self.wait_for("42\n2\ntul\n>>")
        lines = self.screen().split("\n")
        self.assertEqual((lines.count("tul"), lines.count(">> print 6 * 7")), (2, 1))
        self.keys("C-c")

    def test_an_actor_asks_a_question_of_several_lines(self):
        # As around a one-line prompt: the window is drawn again once, below the question (a
        # first row that wraps) and the answer, which move up in its place.
        question = "Your name please, in full, as it stands in your papers?"
        self.start("%s s.tul" % TUL, ASKING.replace('ask "name? "', 'ask "%s^/> "' % question), width=40)
        self.wait_for("papers?\n>")
        self.keys("Bob", "Enter")
        self.assertEqual(self.wait_file("answer"), "Bob")
        self.wait_for("got Bob\nWINDOW-TEXT")
        self.assertEqual(self.screen().split("\n")[:6],
                         ["before", question[:40].rstrip(), question[40:], "> Bob", "got Bob", "WINDOW-TEXT"])
        self.keys("Escape")

    def test_what_an_actor_prints_before_it_asks_stays(self):
        self.start("%s s.tul" % TUL, ASKING.replace('a: ask', 'prin "Q: " a: ask'))
        self.wait_for("Q: name?")
        self.keys("Bob", "Enter")
        self.assertEqual(self.wait_file("answer"), "Bob")
        self.wait_for("got Bob\nWINDOW-TEXT")
        self.assertEqual(self.screen().split("\n")[:3], ["before", "Q: name? Bob", "got Bob"])
        self.keys("Escape")

    def test_ask_from_an_actor_edits_below_the_window_with_the_cursor_shown(self):
        for fullscreen in [False, True]:
            with self.subTest(fullscreen=fullscreen):
                flags = "flags: [fullscreen] " if fullscreen else ""
                self.start("%s s.tul; echo $? > rc" % TUL, ASKING.replace("rate:", flags + "rate:"), height=12)
                self.wait_for("name?")
                lines = self.screen().split("\n")
                top = lines.index("WINDOW-TEXT")
                self.assertEqual(lines[top + 3], "name?")
                self.wait_cursor((6, top + 3))
                self.assertEqual(self.flags(["cursor_flag"]), "1")
                self.keys("Bob", "Enter")
                self.assertEqual(self.wait_file("answer"), "Bob")
                if not fullscreen:
                    # as around a print: the answer stays, the window is drawn once, below it
                    self.wait_for("got Bob\nWINDOW-TEXT")
                    self.assertEqual(self.screen().split("\n")[:4], ["before", "name? Bob", "got Bob", "WINDOW-TEXT"])
                else:
                    time.sleep(0.3)
                    self.assertEqual(self.screen().split("\n")[0], "WINDOW-TEXT")
                    self.assertNotIn("name?", self.screen())
                self.keys("Escape")
                self.assertEqual(self.wait_file("rc"), "0")
                self.tearDown()


if __name__ == "__main__":
    unittest.main(verbosity=1)
