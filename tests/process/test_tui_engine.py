#!/usr/bin/env python3
"""The text UI engine's process-level behaviour: piped runs (nothing written to a non-terminal,
quit in an actor) and, in a real terminal (tmux on a private socket), the terminal's modes while
a window is shown and after every way out."""
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import pty_console
from tmux_pane import ScriptPane, TmuxPane

TUL = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/tul")
pty_console.TUL = TUL
SLOW = pty_console.SLOW


def run_script(source, env=None, stdin=subprocess.DEVNULL):
    d = tempfile.mkdtemp()
    path = os.path.join(d, "s.tul")
    with open(path, "w") as f:
        f.write("Tul []\n" + source + "\n")
    p = subprocess.run([TUL, path], stdin=stdin, capture_output=True, timeout=60, cwd=d,
                       env=dict(os.environ, HOME=d, **(env or {})))
    return p.returncode, p.stdout


TICKING = ("view make face! [type: 'window size: 10x2 rate: 20 actors: object "
           "[on-time: func [f e] [n: n + 1 %s]]]")


class Piped(unittest.TestCase):
    def test_nothing_reaches_a_non_terminal_but_the_script_output(self):
        rc, out = run_script("n: 0 " + TICKING % "if n = 3 [unview]" + " print n")
        self.assertEqual((rc, out), (0, b"3\n"))

    def test_quit_in_an_actor_ends_the_process_with_its_status(self):
        rc, out = run_script("n: 0 " + TICKING % "if n = 2 [quit/return 3]" + " print \"not here\"")
        self.assertEqual((rc, out), (3, b""))

    def test_an_actor_error_is_printed_and_the_loop_goes_on(self):
        rc, out = run_script("n: 0 " + TICKING % "if n = 2 [1 / 0] if n = 3 [unview]" + " print n")
        self.assertEqual(rc, 0)
        self.assertTrue(out.startswith(b"*** Math Error: attempt to divide by zero\n"), out)
        self.assertTrue(out.endswith(b"\n3\n"), out)

    def test_colour_depth_from_the_environment(self):
        for colorterm, term, depth in [("truecolor", "xterm-256color", 4), (None, "xterm-256color", 2),
                                       (None, None, 4), ("24bit", "screen-256color", 4),
                                       ("", "xterm", 4)]:
            env = {k: v for k, v in os.environ.items() if k not in ("COLORTERM", "TERM")}
            if colorterm is not None:
                env["COLORTERM"] = colorterm
            if term is not None:
                env["TERM"] = term
            p = subprocess.run([TUL], input=b"TUI-helpers/check-color-support\n", capture_output=True,
                               timeout=60, env=env)
            self.assertIn(b"== %d\n" % depth, p.stdout, (colorterm, term))


# A window that shows, says so in a file, and on each tick looks for the file `go`: its content
# (a line of Tul) is run then. The script writes the file `done` once the loop is over.
SHOWN = """system/view/platform/mouse-event?: true
view make face! [type: 'window size: 10x2 flags: [fullscreen] rate: 20 actors: object [
    on-time: func [f e /local s] [
        unless exists? %shown [write %shown "1"]
        s: system/view/screens/1/size
        write %size mold s
        if exists? %go [do load %go]
    ]
]]
write %done "1"
"""


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class Terminal(ScriptPane, unittest.TestCase):
    """Each test has its own tmux server (a private socket), folder and HOME."""

    def setUp(self):
        self.home = tempfile.mkdtemp()
        self.socket = os.path.join(self.home, "tmux.sock")
        with open(os.path.join(self.home, "s.tul"), "w") as f:
            f.write("Tul []\n" + SHOWN)
        # The shell outlives a Ctrl-C (a no-op trap, which the program does not inherit).
        shell = ("cd {h}; trap : INT; stty -g > before; HOME={h} {tul} s.tul; echo $? > rc; "
                 "stty -g > after; sleep 60".format(h=self.home, tul=TUL))
        self.tmux("new-session", "-d", "-x", "80", "-y", "24", "sh", "-c", shell)
        self.wait_file("shown")

    def assert_shown_modes(self):
        self.assertEqual(self.flags(["alternate_on", "mouse_any_flag", "mouse_sgr_flag"]), "111")
        tty = self.tmux("display-message", "-p", "#{pane_tty}").strip()
        modes = subprocess.run(["stty", "-F", tty, "-a"], capture_output=True, text=True).stdout.split()
        self.assertIn("-icanon", modes)
        self.assertIn("-echo", modes)
        self.assertIn("isig", modes)

    def assert_same_tty(self):
        end = time.time() + 10
        while time.time() < end and not self.read("after").endswith("\n"):
            time.sleep(0.05)
        self.assertEqual(self.read("before"), self.read("after"))

    def ends_with(self, status):
        self.assertEqual(int(self.wait_file("rc")), status)
        self.assert_same_tty()
        self.assertEqual(self.flags(["alternate_on", "mouse_any_flag", "mouse_sgr_flag", "cursor_flag"]),
                         "0001")

    def test_unview(self):
        self.assert_shown_modes()
        self.go("unview")
        self.ends_with(0)

    def test_quit(self):
        self.go("quit/return 4")
        self.ends_with(4)

    def test_ctrl_c_ends_the_loop_and_the_script_goes_on(self):
        self.keys("C-c")
        self.ends_with(0)
        self.assertEqual(self.read("done"), "1")

    def test_ctrl_c_stops_a_runaway_actor(self):
        self.go("forever [1 + 1]")
        time.sleep(0.3)
        self.keys("C-c")
        self.ends_with(0)

    def test_sigterm(self):
        os.kill(self.program_pid(), signal.SIGTERM)
        self.ends_with(128 + signal.SIGTERM)

    def test_pane_killed_ends_the_program(self):
        pid = self.program_pid()
        self.tmux("kill-pane")
        end = time.time() + 2
        while time.time() < end and self.running(pid):
            time.sleep(0.05)
        self.assertFalse(self.running(pid))

    def test_resizes_leave_the_screen_face_at_the_last_size(self):
        for i in range(40):
            self.tmux("resize-window", "-x", str(60 + i), "-y", str(20 + i % 7))
        time.sleep(0.3)
        os.remove(self.path("size"))
        self.assertEqual(self.wait_file("size"), "%dx%d" % (60 + 39, 20 + 39 % 7))
        self.go("unview")
        self.ends_with(0)


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class Inline(ScriptPane, unittest.TestCase):
    """An inline window in its own tmux server, folder and HOME; the shell writes what the
    script's standard error got to `err` and then the line END= and the status."""

    def start(self, script):
        self.home = tempfile.mkdtemp()
        self.socket = os.path.join(self.home, "tmux.sock")
        with open(self.path("s.tul"), "w") as f:
            f.write("Tul []\n" + script + "\n")
        shell = "cd {h}; HOME={h} {tul} s.tul 2>err; echo END=$?; sleep 60".format(h=self.home, tul=TUL)
        self.tmux("new-session", "-d", "-x", "80", "-y", "24", "sh", "-c", shell)

    def end_row(self):
        self.wait_for("END=")
        rows = self.screen().split("\n")
        return next(i for i, r in enumerate(rows) if r.startswith("END=")), rows

    def test_quit_in_an_actor_leaves_the_ui_as_escape_does(self):
        # The shell's next line below the window (rows 0-4), not over its last row; the widgets
        # are freed (the sanitizer build reports none leaked on standard error).
        for keys, last in ((["Escape"], ["after view", "END=0"]), (["Space"], ["END=0"]),
                           (["Tab", "Space"], ["END=5"])):
            with self.subTest(keys=keys):
                self.start('view [text "row one" return button "Quit" [quit]'
                           ' button "Five" [quit/return 5]]\nprint "after view"')
                self.wait_for("row one")
                self.keys(*keys)
                row, rows = self.end_row()
                self.assertEqual(rows[:row + 1], ["", " row one", "", " Quit  Five", ""] + last,
                                 "\n".join(rows))
                self.assertEqual(self.read("err"), "")
                self.tearDown()

    def test_a_focused_face_hidden_or_taken_down_gives_the_focus_to_what_is_shown(self):
        # Typed at once after F2: the key after the actor's change goes to the face now focused.
        cases = [
            # The page switched the guide's way: into the page shown.
            ('tp: tab-panel 30x3 select 1 ["One" [a: field 10] "Two" [b: field 10]]',
             "tp/selected: 2 tp/pane: copy tp/pane", '"q" "xyz"'),
            # A page shown with nothing focusable: on past the tab-panel.
            ('tp: tab-panel 30x3 select 1 ["One" [a: field 10] "Two" [text "none"]] b: field 10',
             "tp/selected: 2 tp/pane: copy tp/pane", '"q" "xyz"'),
            # Its panel hidden: the next focusable face after the panel.
            ("p: panel 12x1 [a: field 10] b: field 10", "p/visible?: false", '"q" "xyz"'),
            # Taken out of the window: the window's first focusable face.
            ("a: field 10 b: field 10", "remove find/same a/parent/pane a", '"q" "xyz"'),
            # The window's pane made anew: the face shown again takes it back.
            ("a: field 10 b: field 10", "w: a/parent w/pane: copy w/pane", '"qxyz" none'),
        ]
        for faces, change, typed in cases:
            with self.subTest(change=change, faces=faces):
                self.start("view/no-wait [on-key [if event/key = 'F2 [%s]] %s text \"ready\"]\n"
                           "set-focus a\ndo-events\nprint [\"typed\" mold a/text mold b/text]"
                           % (change, faces))
                self.wait_for("ready")
                self.keys("q", "F2", "x", "y", "z")
                time.sleep(0.5)
                self.keys("Escape")
                row, rows = self.end_row()
                self.assertEqual(rows[row - 1], "typed " + typed, "\n".join(rows))
                self.assertEqual(self.read("err"), "")
                self.tearDown()


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class ConsoleTerminal(TmuxPane, unittest.TestCase):
    def test_ctrl_c_ends_a_view_typed_at_the_prompt_and_the_session_goes_on(self):
        self.home = tempfile.mkdtemp()
        self.socket = os.path.join(self.home, "tmux.sock")
        rc = os.path.join(self.home, "rc")
        self.tmux("new-session", "-d", "-x", "80", "-y", "24", "sh", "-c",
                  "cd {h}; trap : INT; HOME={h} {tul}; echo $? > {rc}; sleep 60".format(
                      h=self.home, tul=TUL, rc=rc))
        self.wait_for(">>")
        self.keys("view make face! [type: 'window size: 10x2]", "Enter")
        time.sleep(0.5)
        self.keys("C-c")
        # Type only at the new prompt: keys that the loop reads before it has taken the interrupt
        # are the window's. (Keys typed while the engine settles its last terminal queries are
        # the console's: test_terminal_safety.py.)
        end = time.time() + 10
        while time.time() < end and self.screen().count(">>") < 2:
            time.sleep(0.05)
        self.keys("1 + 1", "Enter")
        self.wait_for("== 2\n>>")
        # Ctrl-C at the prompt is the console's again: it ends the session.
        self.keys("C-c")
        end = time.time() + 10
        while time.time() < end and not os.path.exists(rc):
            time.sleep(0.05)
        time.sleep(0.2)
        with open(rc) as f:
            self.assertEqual(f.read().strip(), "0")


class LoggedSession(unittest.TestCase):
    """Typed at a terminal whose output goes through a pipe (`tul | tee session.log`): the window
    is drawn on the terminal behind standard input and sized by it; the pipe (the log) gets the
    console's text and no frame. The terminal is the test's own and answers no cursor query."""

    def setUp(self):
        self.c = pty_console.Console(piped=True, rows=30, columns=100)
        self.terminal = b""
        self.c.wait_for(b">> ", 0)

    def tearDown(self):
        self.c.close()

    def wait_on_terminal(self, text, timeout=20 * SLOW):
        end = time.time() + timeout
        while text not in self.terminal:
            self.assertLess(time.time(), end, "not on the terminal: %r\n%r" % (text, self.terminal[-2000:]))
            if select.select([self.c.master], [], [], 0.05)[0]:
                self.terminal += os.read(self.c.master, 65536)

    def settings(self):
        with open(os.path.join(self.c.home, ".tul", "Tul-Console", "console-cfg.tul"), "rb") as f:
            return f.read()

    def test_a_window_is_shown_escape_closes_it_and_the_session_goes_on(self):
        c = self.c
        # The words the window shows are joined when it runs: the typed line, echoed into the pipe,
        # does not hold them.
        at = c.type('view compose [text (rejoin ["sh" "own"]) rate 20 on-time [print system/view/screens/1/size '
                    'face/rate: none]]')
        self.wait_on_terminal(b"shown")
        at = c.wait_for(b"100x30\n", at)
        os.write(c.master, b"\x1b")
        at = c.wait_for(b">> ", at)
        at = c.wait_for(b"== 3", c.type("1 + 2"))
        c.type("q")
        self.assertEqual(c.status(), 0)
        self.assertNotIn(b"shown", c.out)
        self.assertNotIn(b"\x1b[6n", c.out)
        self.assertIn(b'history: ["q" "1 + 2" {view compose [text', self.settings())

    def test_ctrl_c_halts_a_runaway_actor_and_the_session_goes_on(self):
        c = self.c
        at = c.type('view compose [text (rejoin ["sp" "in"]) rate 20 on-time [forever [1 + 1]]]')
        self.wait_on_terminal(b"spin")
        time.sleep(0.3)
        c.interrupt()
        at = c.wait_for(b">> ", at)
        at = c.wait_for(b"== 2", c.type("1 + 1"))
        c.type("q")
        self.assertEqual(c.status(), 0)
        self.assertIn(b'history: ["q" "1 + 1"', self.settings())


@unittest.skipUnless(shutil.which("tmux") and shutil.which("tee"), "tmux or tee is not installed")
class LoggedSessionTerminal(TmuxPane, unittest.TestCase):
    def test_the_window_shows_below_the_text_and_the_log_keeps_the_text_alone(self):
        # tee -i: the log outlives a Ctrl-C, which the terminal sends every program of the pipe.
        self.home = tempfile.mkdtemp()
        self.socket = os.path.join(self.home, "tmux.sock")
        log = os.path.join(self.home, "log")
        self.tmux("new-session", "-d", "-x", "80", "-y", "24", "sh", "-c",
                  "cd {h}; HOME={h} {tul} | tee -i {log}; sleep 60".format(h=self.home, tul=TUL, log=log))
        self.wait_for(">>")
        self.keys('print "before" n: 0 view [text "window" rate 10 on-time [n: n + 1 print ["tick" n] '
                  'if n = 2 [face/rate: none]]]', "Enter")
        self.wait_for("tick 2")
        time.sleep(0.3)
        rows = self.screen().split("\n")
        at = rows.index("before")
        # Printed while the window shows: above it, which is drawn again below.
        self.assertEqual(rows[at:at + 6], ["before", "tick 1", "tick 2", "", " window", ""], "\n".join(rows))
        self.keys("Escape")
        end = time.time() + 10
        while time.time() < end and self.screen().count(">>") < 2:
            time.sleep(0.05)
        self.keys("1 + 2", "Enter")
        self.wait_for("== 3")
        rows = self.screen().split("\n")
        self.assertEqual(rows[at + 3:at + 8], ["", " window", "", ">> 1 + 2", "== 3"], "\n".join(rows))
        self.keys("q", "Enter")
        settings = os.path.join(self.home, ".tul", "Tul-Console", "console-cfg.tul")
        end = time.time() + 10
        while time.time() < end and not os.path.exists(settings):
            time.sleep(0.05)
        time.sleep(0.3)
        with open(log, "rb") as f:
            text = f.read()
        self.assertIn(b"before\ntick 1\ntick 2\n", text)
        self.assertIn(b"== 3\n", text)
        self.assertNotIn(b" window", text)
        self.assertNotIn(b"\x1b[6n", text)


if __name__ == "__main__":
    unittest.main(verbosity=1)
