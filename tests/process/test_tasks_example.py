#!/usr/bin/env python3
"""The task-list example end to end: View, VID and the terminal UI together in a real terminal
(tmux on a private socket, an 80x24 pane, HOME a temporary folder), driven by keys."""
import os
import re
import shutil
import sys
import tempfile
import time
import unittest

from tmux_pane import TmuxPane

TUL = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/tul")
EXAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples",
                       "tasks.tul")
# The sanitizer build is slower to start and to draw.
SLOW = 4 if os.environ.get("TUL_TEST_SANITIZED") else 1


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class TasksExample(TmuxPane, unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp()
        self.socket = os.path.join(self.home, "tmux.sock")
        shutil.copy(EXAMPLE, os.path.join(self.home, "tasks.tul"))
        shell = ('cd "%s" && stty -g > before && HOME="%s" "%s" tasks.tul; '
                 'echo "EXIT=$?"; stty -g > after; sleep 30' % (self.home, self.home, TUL))
        self.tmux("new-session", "-d", "-x", "80", "-y", "24", "sh", "-c", shell)

    def rows(self, escapes=False):
        args = ["capture-pane", "-p"] + (["-e"] if escapes else [])
        return self.tmux(*args).split("\n")

    def row_is(self, n, text, col=0, timeout=1.0):
        """Row n holds text at column col (the screen settles within the timeout)."""
        end = time.time() + timeout * SLOW
        while True:
            row = self.rows()[n].ljust(80)  # the capture drops trailing blanks
            if row[col:col + len(text)] == text:
                return
            if time.time() > end:
                self.fail("row %d: %r not at column %d\n%s" % (n, text, col,
                                                              "\n".join(self.rows())))
            time.sleep(0.05)

    def inverse_rows(self):
        """The rows that hold inverse video (SGR 7) in the capture with escapes."""
        found = set()
        for i, row in enumerate(self.rows(escapes=True)):
            for params in re.findall(r"\x1b\[([0-9;]*)m", row):
                if "7" in params.split(";"):
                    found.add(i)
        return found

    def wait_inverse(self, want, timeout=1.0):
        end = time.time() + timeout * SLOW
        while self.inverse_rows() & {7, 8} != want:
            if time.time() > end:
                self.fail("inverse rows %r, not %r" % (self.inverse_rows(), want))
            time.sleep(0.05)

    def test_task_list(self):
        # 1. The first screen; the caret stands in the empty task field.
        self.row_is(1, "Task:", 1, timeout=10)
        self.row_is(3, "Hours:", 1)
        for text, col in (("Add", 1), ("Remove", 7), ("Quit", 14)):
            self.row_is(5, text, col)
        self.row_is(13, "[" + " " * 20 + "]", 1)
        self.row_is(15, "tasks: 0, hours: 0", 1)
        self.row_is(15, "open 0 s", 32)
        self.assertEqual(self.tmux("display-message", "-p", "#{cursor_x},#{cursor_y}").strip(),
                         "12,1")

        # 2. Enter in the hours field runs its actor.
        self.keys("Write report")
        self.keys("Tab", "3", "Enter")
        self.row_is(7, "Write report (3h)", 1)
        self.row_is(13, "[####" + " " * 16 + "]", 1)
        self.row_is(15, "tasks: 1, hours: 3", 1)
        self.assertEqual(self.rows()[1][12:42].strip(), "")
        self.assertEqual(self.rows()[3][12:17].strip(), "")

        # 3. Back to the cleared task field; Add by Space.
        self.keys("BTab")
        self.keys("Review")
        self.keys("Tab", "2", "Tab", "Space")
        self.row_is(8, "Review (2h)", 1)
        self.row_is(13, "[" + "#" * 8 + " " * 12 + "]", 1)
        self.row_is(15, "tasks: 2, hours: 5", 1)

        # 4. Into the list (Remove, Quit, the list), Down, back to Remove, Enter.
        self.keys("Tab", "Tab", "Tab")
        self.wait_inverse({7})
        self.keys("Down")
        self.wait_inverse({8})
        self.keys("BTab", "BTab", "Enter")
        self.row_is(8, " " * 20, 1)
        self.row_is(13, "[####" + " " * 16 + "]", 1)
        self.row_is(15, "tasks: 1, hours: 3", 1)

        # 5. The clock counts while the window is open.
        def seconds():
            m = re.search(r"open (\d+) s", self.rows()[15])
            self.assertIsNotNone(m, self.rows()[15])
            return int(m.group(1))
        first = seconds()
        time.sleep(2)
        self.assertIn(seconds() - first, (1, 2, 3))

        # 6. Quit: the status line is printed below the drawn area, the terminal as it was.
        self.keys("Tab", "Enter")
        self.wait_for("EXIT=0", timeout=5 * SLOW)
        screen = self.rows()
        at = next(i for i, row in enumerate(screen) if row.startswith("EXIT="))
        self.assertEqual(screen[at - 1], "tasks: 1, hours: 3")
        self.assertGreaterEqual(at - 1, 15)
        self.assert_stty_kept()

    def test_escape_closes(self):
        self.row_is(1, "Task:", 1, timeout=10)
        self.keys("Escape")
        self.wait_for("EXIT=0", timeout=5 * SLOW)
        screen = self.rows()
        at = next(i for i, row in enumerate(screen) if row.startswith("EXIT="))
        self.assertEqual(screen[at - 1], "tasks: 0, hours: 0")
        self.assert_stty_kept()

    def assert_stty_kept(self):
        after = os.path.join(self.home, "after")
        end = time.time() + 5
        while not os.path.exists(after) and time.time() < end:
            time.sleep(0.05)
        time.sleep(0.1)
        with open(os.path.join(self.home, "before")) as b, open(after) as a:
            self.assertEqual(a.read(), b.read())


if __name__ == "__main__":
    unittest.main()
