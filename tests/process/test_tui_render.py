#!/usr/bin/env python3
"""The text UI in a real terminal (tmux, 80x24, on a private socket with a temporary HOME): what
windows draw inline and on the alternate screen, the keys and mouse reports that reach actors,
printing while a window is shown, resizes, bad input, and a window shown with no terminal."""
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from tmux_pane import TmuxPane

TUL = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/tul")
# Time for a script to start and show its window (the sanitizer build starts slowly).
SHOWN = 4.0 if os.environ.get("TUL_TEST_SANITIZED") else 1.0


class Window(TmuxPane, unittest.TestCase):
    def start(self, *lines, env=""):
        """Runs a script of lines in a new pane; `fin` appears when it has ended."""
        self.dir = tempfile.mkdtemp()
        self.socket = os.path.join(self.dir, "tmux.sock")
        with open(os.path.join(self.dir, "s.tul"), "w") as f:
            f.write("Tul []\n" + "\n".join(lines) + "\n")
        shell = ("cd {d}; stty -g > stty.before; echo MARK; echo $$ > shell.pid; HOME={d} {env} {tul} s.tul; "
                 "stty -g > stty.after; touch fin; sleep 60").format(d=self.dir, env=env, tul=TUL)
        self.tmux("new-session", "-d", "-x", "80", "-y", "24", "sh", "-c", shell)
        # The shell's pid file, not MARK on the screen: a fullscreen window may hide it at once.
        end = time.time() + 10
        while time.time() < end and not os.path.exists(self.path("shell.pid")):
            time.sleep(0.05)
        time.sleep(SHOWN)

    def path(self, name):
        return os.path.join(self.dir, name)

    def finish(self):
        end = time.time() + 10
        while time.time() < end and not os.path.exists(self.path("fin")):
            time.sleep(0.05)
        self.assertTrue(os.path.exists(self.path("fin")), "the script did not end")

    def close(self):
        self.keys("Escape")
        self.finish()

    def output(self):
        with open(self.path("out.txt")) as f:
            return f.read()

    def lines(self, n, escapes=False):
        return self.tmux("capture-pane", "-p", *(["-e"] if escapes else [])).split("\n")[:n]

    def test_inline_below_the_cursor(self):
        # Wide characters take two columns, a tab shows as one space, an ESC as a space too.
        self.start("view make face! [type: 'window size: 20x3 pane: reduce ["
                   "make face! [type: 'text size: 10x1 offset: 0x0 text: {hello}] "
                   "make face! [type: 'text size: 4x1 offset: 0x1 text: {中文}] "
                   "make face! [type: 'text size: 3x1 offset: 4x1 text: {xyz}] "
                   "make face! [type: 'text size: 9x1 offset: 0x2 text: {x^-y^[]2;t}]]]")
        self.assertEqual(self.lines(4), ["MARK", "hello", "中文xyz", "x y ]2;t"])
        self.close()
        self.assertEqual(self.lines(5)[4], "")  # the cursor left below the UI

    def test_colours(self):
        self.start("view make face! [type: 'window size: 20x3 pane: reduce ["
                   "make face! [type: 'text size: 10x1 offset: 0x0 text: {^[[1;31mabc}] "
                   "make face! [type: 'base size: 2x1 offset: 0x1 color: 255.0.0] "
                   "make face! [type: 'base size: 1x1 offset: 0x2 image: make image! [1x2 #{FF00000000FF}]]]]",
                   env="COLORTERM=truecolor")
        rows = self.lines(4, escapes=True)
        self.assertIn("\x1b[1m\x1b[31mabc", rows[1])
        self.assertIn("48;5;196m", rows[2])
        self.assertIn("▄", rows[3])
        self.assertIn("38;2;0;0;255m", rows[3])
        self.assertIn("48;2;255;0;0m", rows[3])
        self.close()

    def test_fullscreen_on_the_alternate_screen(self):
        self.start("view make face! [type: 'window size: 20x2 flags: [fullscreen] pane: reduce ["
                   "make face! [type: 'text size: 10x1 offset: 0x0 text: {hello}]]]")
        self.assertEqual(self.lines(1), ["hello"])
        self.assertEqual(self.tmux("display", "-p", "#{alternate_on}").strip(), "1")
        self.close()
        self.assertEqual(self.lines(1), ["MARK"])
        self.assertEqual(self.tmux("display", "-p", "#{alternate_on}").strip(), "0")

    def test_printing_keeps_the_window_below(self):
        self.start("n: 0",
                   "view make face! [type: 'window size: 10x1 rate: 5 pane: reduce ["
                   "make face! [type: 'text size: 5x1 offset: 0x0 text: {hello}]] "
                   "actors: object [on-time: func [f e] [n: n + 1 either n > 3 [unview] [print {tick}]]]]")
        self.finish()
        self.assertEqual(self.lines(5), ["MARK", "tick", "tick", "tick", "hello"])

    def test_keys_reach_the_focused_face(self):
        self.start("ev: copy []",
                   "view make face! [type: 'window size: 10x2 actors: object [on-key: func [f e] "
                   "[append ev either char? e/key [to integer! e/key] [e/key]]]]",
                   "write %out.txt mold ev")
        self.tmux("send-keys", "-H", "c3", "a9")
        self.keys("Home", "F1", "F5", "Up")
        # Insert and a modified key are no keys; home, F1-F4 as the Linux console sends them.
        self.tmux("send-keys", "-H", *"1b 5b 32 7e 1b 5b 31 3b 35 41 1b 5b 37 7e 1b 5b 5b 41".split())
        self.keys("BSpace", "Enter", "Tab")
        time.sleep(0.3)
        self.close()
        self.assertEqual(self.output(), "[233 home F1 F5 up home F1 127 13 9]")

    def test_clicks_and_a_double_click(self):
        self.start("system/view/platform/mouse-event?: true", "ev: copy []",
                   "view make face! [type: 'window size: 20x5 flags: [fullscreen] pane: reduce ["
                   "make face! [type: 'base size: 5x1 offset: 2x1 actors: object ["
                   "on-down: on-up: on-click: on-dbl-click: func [f e] [append ev e/type]]]]]",
                   "write %out.txt mold ev")
        click = "1b 5b 3c 30 3b 33 3b 32 4d 1b 5b 3c 30 3b 33 3b 32 6d".split()  # column 3, row 2
        self.tmux("send-keys", "-H", *click)
        time.sleep(0.3)
        self.tmux("send-keys", "-H", *click)
        time.sleep(0.3)
        self.close()
        self.assertEqual(self.output(), "[down up click down up click dbl-click]")

    def test_garbage_does_not_wedge_the_input(self):
        self.start("view make face! [type: 'window size: 10x2]", "write %closed {1}")
        # Invalid UTF-8, a cursor report with an overflowing row, an unended DCS and OSC.
        self.tmux("send-keys", "-H", *("ff fe c3 80 bf 1b 5b" + " 39" * 13 + " 3b 31 52 1b 50 41 42 1b 5d 32 3b").split())
        time.sleep(0.5)
        self.assertFalse(os.path.exists(self.path("fin")))
        self.close()
        self.assertTrue(os.path.exists(self.path("closed")))
        with open(self.path("stty.before")) as a, open(self.path("stty.after")) as b:
            self.assertEqual(a.read(), b.read())

    def test_a_storm_of_resizes_ends_at_the_last_size(self):
        self.start("sz: none",
                   "view make face! [type: 'window size: 10x2 flags: [fullscreen] "
                   "actors: object [on-resize: func [f e] [sz: e/offset]]]",
                   "write %out.txt mold reduce [sz system/view/screens/1/size]")
        for i in range(40):
            self.tmux("resize-window", "-x", str(60 + i), "-y", str(20 + i % 10))
        self.tmux("resize-window", "-x", "90", "-y", "30")
        time.sleep(0.5)
        self.close()
        self.assertEqual(self.output(), "[90x30 90x30]")

    def test_a_killed_pane_leaves_no_process(self):
        self.start("view make face! [type: 'window size: 10x2 rate: 20 pane: reduce ["
                   "make face! [type: 'text size: 5x1 offset: 0x0 text: {hi}]]]")
        with open(self.path("shell.pid")) as f:
            shell = int(f.read())
        child = subprocess.run(["pgrep", "-P", str(shell)], capture_output=True, text=True).stdout.split()
        self.assertTrue(child)
        self.tmux("kill-server")
        end = time.time() + 10
        while time.time() < end and self.running(child[0]):
            time.sleep(0.05)
        self.assertFalse(self.running(child[0]))


class Piped(unittest.TestCase):
    def test_no_terminal_no_escape_bytes(self):
        d = tempfile.mkdtemp()
        with open(os.path.join(d, "s.tul"), "w") as f:
            f.write("Tul []\nview make face! [type: 'window size: 10x2 rate: 20 pane: reduce ["
                    "make face! [type: 'text size: 5x1 offset: 0x0 text: {hi}]] "
                    "actors: object [on-time: func [f e] [print {tick} unview]]]\nprint {end}\n")
        p = subprocess.run([TUL, "s.tul"], cwd=d, stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=30, env=dict(os.environ, HOME=d))
        self.assertEqual(p.stdout, b"tick\nend\n")


if __name__ == "__main__":
    unittest.main()
