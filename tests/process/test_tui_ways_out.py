#!/usr/bin/env python3
"""The text UI in a real terminal (tmux on a private socket) on its less travelled paths: signals
and stops, a print over a fullscreen window, Ctrl-C in a modal alert, the cursor position query
on the way out, the terminal's title, a rich-text style block broken after it was shown and an
image face far larger than its window; and on a pseudo-terminal of our own, the bytes written:
which windows go on the alternate screen, and where a signal leaves the cursor."""
import fcntl
import os
import pty
import re
import resource
import select
import shutil
import signal
import subprocess
import struct
import sys
import tempfile
import termios
import time
import unittest

from tmux_pane import ScriptPane

TUL = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/tul")
SLOW = 4 if os.environ.get("TUL_TEST_SANITIZED") else 1

# A window that shows, says so in a file, and on each tick runs the file `go` once (a line of
# Tul), then writes `ticks`. The script writes `done` once the loop is over.
SHOWN = """system/view/platform/mouse-event?: true
ticks: 0
view make face! [type: 'window size: 10x2 flags: [fullscreen] rate: 20 actors: object [
    on-time: func [f e /local s] [
        unless exists? %shown [write %shown "1"]
        ticks: ticks + 1
        write %ticks form ticks
        if exists? %go [s: read %go delete %go do load s]
    ]
]]
write %done "1"
"""


class Pane(ScriptPane):
    """Runs `script` in a shell in its own tmux server, folder and HOME; the shell records the
    terminal modes before and after and the status in files."""

    def start(self, script, width=80, height=24, after="", run="{tul} s.tul; echo $? > rc;"):
        self.home = tempfile.mkdtemp()
        self.socket = os.path.join(self.home, "tmux.sock")
        with open(os.path.join(self.home, "s.tul"), "w") as f:
            f.write("Tul []\n" + script)
        shell = ("cd {h}; trap : INT; stty -g > before; export HOME={h}; " + run +
                 " stty -g > after; {after} sleep 60").format(h=self.home, tul=TUL, after=after)
        self.tmux("new-session", "-d", "-x", str(width), "-y", str(height), "bash", "-c", shell)

    def process_state(self, pid):
        try:
            with open("/proc/%d/stat" % pid) as f:
                return f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            return ""

    def wait_state(self, pid, states, timeout=5):
        end = time.time() + timeout
        while time.time() < end and self.process_state(pid) not in states:
            time.sleep(0.02)
        self.assertIn(self.process_state(pid), states)

    def raw_q(self):
        tty = self.tmux("display-message", "-p", "#{pane_tty}").strip()
        modes = subprocess.run(["stty", "-F", tty, "-a"], capture_output=True, text=True).stdout.split()
        return "-icanon" in modes and "-echo" in modes

    def assert_shown(self):
        self.assertEqual(self.flags(["alternate_on", "mouse_any_flag", "mouse_sgr_flag"]), "111")
        self.assertTrue(self.raw_q())

    def assert_given_back(self):
        self.assertEqual(self.flags(["alternate_on", "mouse_any_flag", "mouse_sgr_flag", "cursor_flag"]),
                         "0001")
        self.assertFalse(self.raw_q())

    def ends_with(self, status):
        self.assertEqual(int(self.wait_file("rc")), status)
        end = time.time() + 10
        while time.time() < end and not self.read("after").endswith("\n"):
            time.sleep(0.05)
        self.assertEqual(self.read("before"), self.read("after"))
        self.assert_given_back()


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class Signals(Pane, unittest.TestCase):
    def test_every_ending_signal_gives_the_terminal_back(self):
        for sig in [signal.SIGABRT, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGXCPU,
                    signal.SIGVTALRM, signal.SIGPROF]:
            with self.subTest(signal=sig.name):
                self.start(SHOWN)
                self.wait_file("shown")
                self.assert_shown()
                os.kill(self.program_pid(), sig)
                self.ends_with(128 + sig)
                self.tearDown()

    def test_a_stop_gives_the_terminal_back_and_going_on_takes_it_again(self):
        # A shell with job control: the stopped program is taken up again with `fg`.
        self.start(SHOWN.replace("size: 10x2 ", "size: 10x2 pane: reduce [make face! [type: 'text "
                                 "size: 8x1 text: \"DRAWN\"]] "),
                   run="set -m; {tul} s.tul; echo $? > stopped; until [ -e cont ]; do sleep 0.05; done;"
                       " fg; echo $? > rc;")
        self.wait_file("shown")
        self.wait_for("DRAWN")
        pid = self.program_pid()
        os.kill(pid, signal.SIGTSTP)
        self.assertEqual(int(self.wait_file("stopped")), 128 + signal.SIGTSTP)
        self.assertEqual(self.process_state(pid), "T")
        self.assert_given_back()
        self.assertNotIn("DRAWN", self.screen())
        open(self.path("cont"), "w").close()
        self.wait_state(pid, "SR")
        self.wait_for("DRAWN")
        self.assert_shown()
        # The window still runs.
        ticks = int(self.wait_file("ticks"))
        time.sleep(0.3)
        self.assertGreater(int(self.wait_file("ticks")), ticks)
        self.go("unview")
        self.ends_with(0)


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class Screens(Pane, unittest.TestCase):
    def test_a_print_over_a_fullscreen_window_is_cleared(self):
        self.start(SHOWN.replace("size: 10x2", "size: 10x2 text: \"W\" color: 0.0.200"))
        self.wait_file("shown")
        self.go('print "PRINTED-TEXT^/more" print "again"')
        time.sleep(0.5)
        screen = self.screen()
        self.assertNotIn("PRINTED", screen)
        self.assertNotIn("again", screen)
        self.go("unview")
        self.ends_with(0)

    def test_ctrl_c_in_a_modal_alert_closes_the_alert_and_the_main_window_goes_on(self):
        self.start("""
view/flags [
    text "MAIN" rate 20 on-time [
        unless exists? %shown [write %shown "1" alert "ALERTED" write %back mold face/parent/enabled?]
        if exists? %go [s: read %go delete %go do load s]
    ]
] [fullscreen]
write %done "1"
""")
        self.wait_file("shown")
        self.wait_for("ALERTED")
        self.keys("C-c")
        self.assertEqual(self.wait_file("back"), "true")
        time.sleep(0.3)
        screen = self.screen()
        self.assertIn("MAIN", screen)
        self.assertNotIn("ALERTED", screen)
        self.go("unview")
        self.ends_with(0)
        self.assertEqual(self.read("done"), "1")


class QueryReplies(unittest.TestCase):
    """A terminal of our own (a pseudo-terminal) that answers each cursor position query late."""

    def test_a_late_reply_is_read_before_the_program_ends(self):
        d = tempfile.mkdtemp()
        with open(os.path.join(d, "s.tul"), "w") as f:
            f.write("Tul []\nview make face! [type: 'window size: 6x1 rate: 50 actors: object ["
                    "on-time: func [f e] [print \"hi\" unview]]]\n")
        # After the program, the shell reads what the terminal sent for a while.
        reader = ("/usr/bin/python3 -c \"import os,select,tty; tty.setcbreak(0); "
                  "r=select.select([0],[],[],0.5)[0]; open('leak','wb').write(os.read(0,100) if r else b'-')\"")
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(d)
            os.environ["HOME"] = d
            os.execv("/bin/sh", ["sh", "-c", TUL + " s.tul; echo $? > rc; " + reader])
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        seen, replies, end, status = b"", [], time.time() + 20, None
        while status is None and time.time() < end:
            now = time.time()
            while replies and replies[0] <= now:
                os.write(fd, b"\x1b[4;1R")
                replies.pop(0)
            if select.select([fd], [], [], 0.01)[0]:
                try:
                    chunk = os.read(fd, 4096)
                except OSError:
                    chunk = b""
                seen += chunk
                for _ in range(chunk.count(b"\x1b[6n")):
                    replies.append(now + 0.1)
            done, st = os.waitpid(pid, os.WNOHANG)
            if done:
                status = st
        os.close(fd)
        self.assertEqual(status, 0)
        self.assertIn(b"\x1b[6n", seen)
        with open(os.path.join(d, "rc")) as f:
            self.assertEqual(f.read().strip(), "0")
        with open(os.path.join(d, "leak"), "rb") as f:
            self.assertEqual(f.read(), b"-")


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class WaysOut(Pane, unittest.TestCase):
    def test_the_terminal_title_comes_back(self):
        self.home = tempfile.mkdtemp()
        self.socket = os.path.join(self.home, "tmux.sock")
        rc = os.path.join(self.home, "rc")
        self.tmux("new-session", "-d", "-x", "80", "-y", "24", "sh", "-c",
                  "cd {h}; printf '\\033]2;before-tul\\007'; HOME={h} {tul}; echo $? > {rc}; sleep 60".format(
                      h=self.home, tul=TUL, rc=rc))
        self.wait_for(">>")
        self.assertEqual(self.flags(["pane_title"]), "Tul Console")
        self.keys("view [text \"T\" rate 20 on-time [unview]]", "Enter")
        end = time.time() + 10
        while time.time() < end and self.screen().count(">>") < 2:
            time.sleep(0.05)
        self.keys("q", "Enter")
        end = time.time() + 10
        while time.time() < end and not os.path.exists(rc):
            time.sleep(0.05)
        time.sleep(0.2)
        self.assertEqual(self.flags(["pane_title"]), "before-tul")


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class Faces(Pane, unittest.TestCase):
    def test_a_style_block_broken_after_it_was_shown_raises_where_it_is_set(self):
        self.start(SHOWN.replace(
            "size: 10x2 ", "size: 10x2 pane: reduce [r: make face! [type: 'rich-text size: 9x1 "
            "text: \"RICHTEXT\" data: [1x4 bold]]] "))
        self.wait_file("shown")
        # The text changed in place: the run is built again and shown.
        self.go('append r/text "+"')
        self.wait_for("RICHTEXT+")
        self.go("write %err mold try [append r/data 'nosuch]")
        self.assertIn("draw-invalid", self.wait_file("err"))
        # The loop goes on, the text still drawn with the last good style block.
        ticks = int(self.wait_file("ticks"))
        time.sleep(0.3)
        self.assertGreater(int(self.wait_file("ticks")), ticks)
        self.assertIn("RICHTEXT+", self.screen())
        self.assertEqual(self.read("done"), "")
        self.go("unview")
        self.ends_with(0)

    def test_an_image_face_far_larger_than_its_window_makes_only_the_cells_shown(self):
        # Red over blue on the left, green over white on the right.
        self.start("""
hw: does [s: find read %/proc/self/status "VmHWM:" to integer! first split trim copy/part skip s 6 find s "kB" " "]
img: make image! [2x2 #{FF0000 00FF00 0000FF FFFFFF}]
a: hw
view make face! [type: 'window size: 20x5 flags: [fullscreen] rate: 20 pane: reduce [
    b: make face! [type: 'base size: 10000x10000 image: img]
] actors: object [on-time: func [f e /local s] [
    unless exists? %shown [write %shown mold hw - a]
    if exists? %go [s: read %go delete %go do load s]
]]]
""")
        self.assertLess(int(self.wait_file("shown")), 131072)
        colours = self.tmux("capture-pane", "-p", "-e")
        self.assertIn("▄", colours)
        # Moved so that the image's right half shows: its cells are made again.
        self.go("b/offset: -5000x0 write %moved \"1\"")
        self.wait_file("moved")
        time.sleep(0.3)
        after = self.tmux("capture-pane", "-p", "-e")
        self.assertIn("▄", after)
        self.assertNotEqual(colours, after)
        self.go("unview")
        self.ends_with(0)


def run_on_pty(script, act=None, timeout=30):
    """Runs a script on a pseudo-terminal of its own (80x24, which answers nothing) and answers
    its wait status and every byte it wrote. act(pid, fd, out) is called with what came so far
    until it answers True (it may send keys or signals); None: nothing is done."""
    d = tempfile.mkdtemp()
    with open(os.path.join(d, "s.tul"), "w") as f:
        f.write("Tul []\n" + script + "\n")
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(d)
        os.environ["HOME"] = d
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))  # SIGQUIT leaves no core file
        os.execv(TUL, [TUL, "s.tul"])
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    out, status, acted, end = b"", None, act is None, time.time() + timeout
    while status is None and time.time() < end:
        if select.select([fd], [], [], 0.02)[0]:
            try:
                out += os.read(fd, 65536)
            except OSError:
                pass
        if not acted:
            acted = act(pid, fd, out)
        done, st = os.waitpid(pid, os.WNOHANG)
        if done:
            status = st
    while select.select([fd], [], [], 0.1)[0]:  # what it wrote last
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
    os.close(fd)
    if status is None:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    return status, out


def once_shown(text, then):
    """An act for run_on_pty: once text was written and the frames settled, then(pid, fd)."""
    seen = []

    def act(pid, fd, out):
        if text not in out:
            return False
        if not seen:
            seen.append(time.time())
        if time.time() - seen[0] < 0.3:
            return False
        then(pid, fd)
        return True
    return act


ALT_ON, ALT_OFF, HOME = b"\x1b[?1049h", b"\x1b[?1049l", b"\x1b[H"


class AlternateScreen(unittest.TestCase):
    """A window asks for the alternate screen for itself: what came before it does not."""

    def test_a_window_after_a_fullscreen_one_is_drawn_inline(self):
        # Closed by its actor, by Escape, and closed after a halt (Ctrl-C, or `halt` in its
        # actor) ended its loop (the blocking view closes it after the loop): every way, the
        # next window is drawn where the cursor is, with no rows moved up over (the 12 rows of
        # the fullscreen frame would erase 11 of the user's lines), and the terminal's modes
        # end as Escape leaves them.
        ctrl_c = once_shown(b"FULL", lambda pid, fd: os.write(fd, b"\x03"))
        escape = once_shown(b"FULL", lambda pid, fd: os.write(fd, b"\x1b"))
        modes = {}
        for way, actor, act in (("unview", "unview", None), ("Escape", "", escape),
                                ("Ctrl-C", "", ctrl_c), ("halt", "halt", None)):
            with self.subTest(way=way):
                status, out = run_on_pty(
                    'system/view/platform/mouse-event?: true\n'
                    'view/flags [size 20x12 text "FULL" rate 5 on-time [%s]] [fullscreen]\n'
                    'view [text "INLINE" rate 5 on-time [unview]]\nprint "done"' % actor, act)
                self.assertEqual(status, 0, out)
                self.assertEqual(out.count(ALT_ON), 1, out)
                after = out[out.index(ALT_OFF):]
                self.assertIn(b"INLINE", after)
                self.assertNotIn(HOME, after)
                self.assertIsNone(re.search(rb"\x1b\[\d+A", after), after)
                self.assertIn(b"done", after)
                # Each private mode's last switch from the fullscreen window's start to the
                # inline one's (its cursor query).
                shown = out[out.index(ALT_ON):out.index(b"\x1b[6n", out.index(ALT_OFF))]
                modes[way] = dict(re.findall(rb"\x1b\[\?(\d+)([hl])", shown))
                self.assertEqual(modes[way].get(b"25"), b"h", after)
                self.assertEqual(modes[way].get(b"1006"), b"l", after)
        self.assertEqual(len(set(map(str, modes.values()))), 1, modes)

    def test_windows_open_with_a_fullscreen_one_share_its_alternate_screen(self):
        # The second, inline by itself, is made while the first is shown and closes before it.
        status, out = run_on_pty("""state: 0
view/flags [text "FIRST" rate 5 on-time [
    if state = 0 [state: 1 view [text "SECOND" rate 5 on-time [unview]] state: 2]
    if state = 2 [unview]
]] [fullscreen]
print "done"
""")
        self.assertEqual(status, 0, out)
        self.assertEqual((out.count(ALT_ON), out.count(ALT_OFF)), (1, 1), out)
        shown = out[out.index(ALT_ON):out.index(ALT_OFF)]
        self.assertIn(b"SECOND", shown)
        self.assertIn(b"done", out[out.index(ALT_OFF):])


class AfterAHaltedLoop(unittest.TestCase):
    def test_a_button_down_when_a_halt_ended_the_loop_does_not_eat_the_next_click(self):
        # The press's actor halts: its release is never reported (reporting goes off with the
        # loop), and the next window's first press must be a press, its release a click.
        script = """system/view/platform/mouse-event?: true
view [button "A" on-down [halt]]
print "second"
n: 0
view [button "B" [n: n + 1 unview]]
print ["clicks" n]"""
        at_button = b"\x1b[1;1R\x1b[<0;3;2M"  # the origin on the first row, then the button
        stage = [0, 0.0]

        def act(pid, fd, out):
            if stage[0] < 2 and out.count(b"\x1b[?1006h") > stage[0]:
                if not stage[1]:
                    stage[1] = time.time()
                elif time.time() - stage[1] > 0.3 * SLOW:
                    os.write(fd, at_button + (b"\x1b[<0;3;2m" if stage[0] else b""))
                    stage[:] = [stage[0] + 1, 0.0]
            elif stage[0] == 2:
                stage[:] = [3, time.time()]
            elif stage[0] == 3 and time.time() - stage[1] > 1.0 * SLOW:
                os.write(fd, b"\x1b")  # no click: Escape ends the window
                return True
            return b"clicks" in out

        status, out = run_on_pty(script, act)
        self.assertEqual(status, 0, out)
        self.assertIn(b"second", out)
        self.assertIn(b"clicks 1", out)


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class AfterAFullscreenWindow(ScriptPane, unittest.TestCase):
    """At the console in a real terminal: an inline window after a fullscreen one keeps the
    user's lines above it, whichever way the fullscreen loop ended."""

    def until(self, what, check, timeout=15):
        end = time.time() + timeout
        while time.time() < end:
            if check():
                return
            time.sleep(0.05)
        self.fail("%s; screen:\n%s" % (what, self.screen()))

    def prompt_back(self):
        self.until("no prompt", lambda: self.flags(["alternate_on"]) == "0" and
                   self.screen().rstrip().endswith(">>"))

    def test_the_lines_above_stay_however_the_fullscreen_loop_ended(self):
        modes = {}
        for way in ("Escape", "Ctrl-C", "halt"):
            with self.subTest(way=way):
                self.home = tempfile.mkdtemp()
                self.socket = os.path.join(self.home, "tmux.sock")
                self.tmux("new-session", "-d", "-x", "80", "-y", "24", "env", "HOME=" + self.home, TUL)
                try:
                    self.prompt_back()
                    self.keys('print "MARK-1"', "Enter")
                    self.until("no MARK-1", lambda: "\nMARK-1\n" in self.screen())
                    self.keys('view/flags [size 20x12 text "FULL" rate 5 on-time [%s]] [fullscreen]'
                              % ("halt" if way == "halt" else ""), "Enter")
                    if way != "halt":
                        self.until("no fullscreen window", lambda: self.flags(["alternate_on"]) == "1"
                                   and "FULL" in self.screen())
                        time.sleep(0.3)
                        self.keys("Escape" if way == "Escape" else "C-c")
                    self.prompt_back()
                    modes[way] = self.flags(["mouse_any_flag", "mouse_sgr_flag", "cursor_flag"])
                    self.keys('view [text "INL"]', "Enter")
                    self.wait_for(" INL")
                    lines = self.screen().splitlines()
                    self.assertEqual(sum(line.startswith("MARK-1") for line in lines), 1, lines)
                    self.keys("Escape")
                    self.prompt_back()
                finally:
                    self.tmux("kill-server")
        self.assertEqual(modes, dict.fromkeys(modes, "001"))


class LeavingInline(unittest.TestCase):
    def test_a_signal_leaves_an_inline_window_as_escape_does(self):
        # The bytes that leave the window (the cursor below its last row, on a line of its own)
        # and give the cursor back, before the script's next print or the process's end. The
        # caret stands on the first of four rows in a field; elsewhere the cursor is on the last.
        cases = [('view [text "row one" return button "Quit"]', b"\r\r\n\x1b[?25h"),
                 ('view [field 10 return text "below"]', b"\x1b[3B\r\r\n")]
        for window, leave in cases:
            for way in ("Escape", signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
                with self.subTest(window=window, way=getattr(way, "name", way)):
                    if way == "Escape":
                        act = once_shown(b"\x1b[0J", lambda pid, fd: os.write(fd, b"\x1b"))
                    else:
                        act = once_shown(b"\x1b[0J", lambda pid, fd, sig=way: os.kill(pid, sig))
                    status, out = run_on_pty(window + '\nprint "after"', act)
                    if way == "Escape":
                        self.assertEqual(status, 0)
                        self.assertIn(leave + b"after", out)
                    else:
                        self.assertTrue(os.WIFSIGNALED(status) and os.WTERMSIG(status) == way, status)
                        # The console's handler then gives the terminal's title back.
                        self.assertTrue(out.replace(b"\x1b[23;0t", b"").endswith(leave), out[-60:])


if __name__ == "__main__":
    unittest.main(verbosity=1)
