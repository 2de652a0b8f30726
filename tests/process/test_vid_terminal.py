"""A laid-out window on a real 80x24 terminal: faces land in the columns and rows that layout
gives them, the GUI rules' Cancel-last order included."""
import os
import shutil
import sys
import tempfile
import time
import unittest

from tmux_pane import TmuxPane

TUL = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/tul")


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class Window(TmuxPane, unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp()
        self.socket = os.path.join(self.home, "tmux.sock")
        script = os.path.join(self.home, "window.tul")
        with open(script, "w") as f:
            f.write('Tul []\nview [text "Name:" field 20 "abc" return button "Cancel" button "OK"]\n')
        # The window is drawn inline from the cursor's line: the top line of the pane.
        self.tmux("new-session", "-d", "-x", "80", "-y", "24", "sh", "-c",
                  "HOME={h} {tul} {s}; sleep 60".format(h=self.home, tul=TUL, s=script))

    def test_faces_in_their_cells(self):
        self.wait_for("Cancel", timeout=30)
        time.sleep(0.2)
        rows = self.screen().split("\n")
        self.assertEqual(rows[1].find("Name:"), 1, rows)
        self.assertEqual(rows[1].find("abc"), 12, rows)
        self.assertEqual(rows[3].find("OK"), 1, rows)
        self.assertEqual(rows[3].find("Cancel"), 8, rows)


if __name__ == "__main__":
    unittest.main(verbosity=1)
