#!/usr/bin/env python3
"""The user's guide's examples (examples/*.tul, docs/guide/) in a real terminal: each script
runs in tmux (a private socket, an 80x24 pane, HOME a temporary folder), is driven by keys and
SGR mouse reports, and is read back from the screen. The guide's claims about the keys, the
timers, Draw on cells and rich text are checked here."""
import os
import re
import shutil
import sys
import tempfile
import time
import unittest

from tmux_pane import TmuxPane

TUL = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/tul")
EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
# The sanitizer build is slower to start and to draw.
SLOW = 4 if os.environ.get("TUL_TEST_SANITIZED") else 1


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class GuideExample(TmuxPane, unittest.TestCase):
    def start(self, name):
        self.home = tempfile.mkdtemp()
        self.socket = os.path.join(self.home, "tmux.sock")
        shutil.copy(os.path.join(EXAMPLES, name), os.path.join(self.home, name))
        shell = ('cd "%s" && HOME="%s" "%s" %s; echo "EXIT=$?"; sleep 30'
                 % (self.home, self.home, TUL, name))
        self.tmux("new-session", "-d", "-x", "80", "-y", "24", "sh", "-c", shell)

    def rows(self, escapes=False):
        args = ["capture-pane", "-p"] + (["-e"] if escapes else [])
        return self.tmux(*args).split("\n")

    def row_has(self, n, text, timeout=1.0, escapes=False):
        """Row n holds text (the screen settles within the timeout)."""
        end = time.time() + timeout * SLOW
        while text not in self.rows(escapes)[n]:
            if time.time() > end:
                self.fail("row %d: %r not there\n%s" % (n, text, "\n".join(self.rows())))
            time.sleep(0.05)

    def click(self, col, row, times=1):
        """Left press and release at a 1-based terminal cell, as the terminal reports them."""
        self.tmux("send-keys", "-l", "\x1b[<0;%d;%dM\x1b[<0;%d;%dm" % (col, row, col, row) * times)

    def printed_before_exit(self):
        """The line the script printed after its window closed."""
        self.wait_for("EXIT=0", timeout=5 * SLOW)
        screen = self.rows()
        at = next(i for i, row in enumerate(screen) if row.startswith("EXIT="))
        return screen[at - 1]

    def test_greet(self):
        self.start("greet.tul")
        self.row_has(1, "Name:", timeout=10)
        self.row_has(5, "Type a name and press Enter.")
        # The field has the focus (`focus`): the caret stands in it.
        self.assertEqual(self.tmux("display-message", "-p", "#{cursor_x},#{cursor_y}").strip(),
                         "12,1")
        self.keys("Enter")  # Enter in a field runs its default actor, on-enter
        self.row_has(5, "Who are you?")
        self.keys("A", "d", "x", "BSpace", "a", "Enter")
        self.row_has(1, "Ada")
        self.row_has(5, "Hello, Ada!")
        # Tab to Greet, Shift-Tab back, Tab twice to Quit; Enter on a button is a click.
        self.keys("Tab")
        self.row_has(3, "\x1b[7mGreet", escapes=True)
        self.keys("BTab", "Tab", "Tab", "Enter")
        self.assertEqual(self.printed_before_exit(), "Hello, Ada!")

    def test_stopwatch(self):
        self.start("stopwatch.tul")
        self.row_has(1, "0.0 s", timeout=10)
        self.row_has(3, "Start Stop  Reset")
        time.sleep(0.3)
        self.row_has(1, "0.0 s")  # no rate yet: no timer
        self.keys("Space")  # Start has the focus: rate 10
        end = time.time() + 3 * SLOW
        while re.search(r"(\d+)\.(\d) s", self.rows()[1]).group(0) in ("0.0 s", "0.1 s", "0.2 s"):
            self.assertLess(time.time(), end, "\n".join(self.rows()))
            time.sleep(0.05)
        self.assertIn("#", self.rows()[1])
        self.keys("Tab", "Space")  # Stop: rate none
        time.sleep(0.2 * SLOW)
        stopped = self.rows()[1]
        time.sleep(0.4)
        self.assertEqual(self.rows()[1], stopped)
        self.keys("Tab", "Space")  # Reset
        self.row_has(1, "0.0 s")
        self.keys("Escape")
        self.assertEqual(self.printed_before_exit(), "0.0 s")

    def test_canvas(self):
        self.start("canvas.tul")
        self.row_has(10, "Bold, italic, underlined, coloured", timeout=10)
        rows = self.rows()
        self.assertEqual(rows[1][1:31], "┌" + "─" * 28 + "┐")
        self.assertEqual(rows[2][3:11], "┌──────┐")
        self.assertEqual(rows[7][3:8], "cells")
        self.assertEqual(rows[8][1:31], "└" + "─" * 28 + "┘")
        self.assertIn("█", rows[4][12:30])  # the line and the circle: full blocks
        styled = self.rows(escapes=True)[10]
        for sgr, word in (("1", "Bold"), ("3", "italic"), ("4", "underlined"),
                          ("38;5;196", "coloured")):
            self.assertRegex(styled, "\x1b\\[%sm(\x1b\\[[0-9;]*m)*%s" % (sgr, word))

        def fill():
            row = self.rows(escapes=True)[3]
            return set(re.findall(r"\x1b\[48;5;(\d+)m", row)) - {"16"}
        self.assertEqual(fill(), {"196"})  # tul, 255.0.0
        self.keys("Space")
        end = time.time() + 2 * SLOW
        while fill() != {"28"}:  # leaf, 0.128.0
            self.assertLess(time.time(), end, fill())
            time.sleep(0.05)
        self.keys("Escape")
        self.wait_for("EXIT=0", timeout=5 * SLOW)

    def test_mouse(self):
        self.start("mouse.tul")
        self.row_has(1, "nothing yet", timeout=10)
        self.click(5, 3)  # pane cell 4x2: the base at 1x1 sees 3x1
        self.row_has(1, "down at 3x1")
        time.sleep(0.6)  # past the double-click time: the next two clicks make a pair
        self.click(5, 3, times=2)
        self.row_has(1, "double click")
        self.tmux("send-keys", "-l", "\x1b[<65;5;3M")  # wheel down
        self.row_has(1, "wheel -1.0")
        self.click(3, 9)  # the list's second row
        self.row_has(1, "picked banana")
        self.keys("Down")  # the click gave the list the focus
        self.row_has(1, "picked cherry")
        self.keys("Tab", "Space")
        self.row_has(1, "ripe: true")
        self.row_has(7, "\U0001F795 ripe")
        self.keys("Tab", "Tab", "Space")
        self.row_has(1, "large")
        self.row_has(11, "\u25c9 large")
        self.keys("BTab", "Space")  # the other radio of the pane is cleared
        self.row_has(9, "\u25c9 small")
        self.row_has(11, "\u25cb large")
        self.keys("Escape")
        self.wait_for("EXIT=0", timeout=5 * SLOW)


if __name__ == "__main__":
    unittest.main()
