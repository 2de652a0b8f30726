#!/usr/bin/env python3
"""Draw blocks and rich text on shown faces, in a real terminal (tmux on a private socket, an
80x24 pane, HOME a temporary folder): the screen is read back with its colours
(capture-pane -e) and checked cell by cell."""
import os
import re
import shutil
import sys
import tempfile
import time
import unittest

from tmux_pane import TmuxPane

TUL = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/tul")

SGR = re.compile(r"\x1b\[([0-9;]*)m")


def cells(screen):
    """Rows of (character, foreground, background, bold) from capture-pane -e text; colours as
    their SGR parameters ("38;5;196", "48;5;21"), None for the default."""
    rows = []
    fg = bg = None
    bold = False
    for line in screen.split("\n"):
        row = []
        pos = 0
        for m in SGR.finditer(line):
            for ch in line[pos:m.start()]:
                row.append((ch, fg, bg, bold))
            pos = m.end()
            params = [int(p) if p else 0 for p in m.group(1).split(";")]
            i = 0
            while i < len(params):
                p = params[i]
                if p == 0:
                    fg = bg = None
                    bold = False
                elif p == 1:
                    bold = True
                elif p == 22:
                    bold = False
                elif p in (38, 48) and i + 2 < len(params) and params[i + 1] == 5:
                    value = "%d;5;%d" % (p, params[i + 2])
                    if p == 38:
                        fg = value
                    else:
                        bg = value
                    i += 2
                elif p in (38, 48) and i + 4 < len(params) and params[i + 1] == 2:
                    value = "%d;2;%d;%d;%d" % (p, *params[i + 2:i + 5])
                    if p == 38:
                        fg = value
                    else:
                        bg = value
                    i += 4
                elif p == 39:
                    fg = None
                elif p == 49:
                    bg = None
                elif 30 <= p <= 37 or 90 <= p <= 97:
                    fg = str(p)
                elif 40 <= p <= 47 or 100 <= p <= 107:
                    bg = str(p)
                i += 1
        for ch in line[pos:]:
            row.append((ch, fg, bg, bold))
        rows.append(row)
    return rows


def at(rows, x, y):
    row = rows[y] if y < len(rows) else []
    return row[x] if x < len(row) else (" ", None, None, False)


@unittest.skipUnless(shutil.which("tmux"), "tmux is missing")
class DrawOnFaces(TmuxPane, unittest.TestCase):
    def show(self, code, ready):
        """Runs a script showing a window from the pane's first row and waits for it."""
        self.home = tempfile.mkdtemp()
        self.socket = os.path.join(self.home, "tmux.sock")
        script = os.path.join(self.home, "s.tul")
        with open(script, "w") as f:
            f.write("Tul []\n" + code + "\nprint \"END\"\n")
        self.tmux("new-session", "-d", "-x", "80", "-y", "24",
                  "env HOME=%s TERM=xterm-256color COLORTERM= %s %s; sleep 30" % (self.home, TUL, script))
        self.wait_for(ready)
        time.sleep(0.3)  # the frame after the first

    def colour_screen(self):
        return cells(self.tmux("capture-pane", "-p", "-e"))

    def close(self):
        self.keys("Escape")
        self.wait_for("END")

    def painted(self, rows, char="█"):
        return sorted((x, y) for y, row in enumerate(rows) for x, c in enumerate(row) if c[0] == char)

    def test_lines_circles_and_rotation_on_a_face_at_the_corner(self):
        self.show('view/tight [base 30x10 draw [pen 255.0.0 line 0x0 4x0 circle 10x5 2 circle 25x5 0 '
                  'rotate 45 [line 0x9 3x9]] text "x"]', "█")
        rows = self.colour_screen()
        self.assertEqual([at(rows, x, 0)[0] for x in range(6)], ["█"] * 5 + [" "])
        self.assertEqual(at(rows, 2, 0)[1], "38;5;196")
        circle = [(x, y) for (x, y) in self.painted(rows) if 1 <= y <= 8 and x >= 5 and x < 20]
        self.assertEqual(min(x for x, _ in circle), 6)
        self.assertEqual(max(x for x, _ in circle), 14)
        self.assertEqual(min(y for _, y in circle), 3)
        self.assertEqual(max(y for _, y in circle), 7)
        # radius 0 draws nothing; the rotated line is drawn as it is
        self.assertFalse([p for p in self.painted(rows) if p[0] >= 20])
        self.assertEqual([at(rows, x, 9)[0] for x in range(5)], ["█"] * 4 + [" "])
        self.close()

    def test_box_on_a_face_away_from_the_corner_and_clipping(self):
        self.show('view/tight [at 10x5 base 20x10 draw [fill-pen 0.0.255 box 1x1 4x3] '
                  'at 40x5 base 5x3 draw [line 0x0 20x0 line 0x1 30x1 pen off line 0x2 4x2]]', "┌")
        rows = self.colour_screen()
        self.assertEqual("".join(at(rows, x, 6)[0] for x in range(11, 15)), "┌──┐")
        self.assertEqual("".join(at(rows, x, 7)[0] for x in range(11, 15)), "│  │")
        self.assertEqual("".join(at(rows, x, 8)[0] for x in range(11, 15)), "└──┘")
        self.assertEqual(at(rows, 12, 7)[2], "48;5;21")
        # the line stays on its own face, columns 40-44
        self.assertEqual([x for (x, y) in self.painted(rows) if y == 5], list(range(40, 45)))
        self.assertEqual([x for (x, y) in self.painted(rows) if y == 6], list(range(40, 45)))
        self.assertFalse([x for (x, y) in self.painted(rows) if y == 7])
        self.close()

    def test_rich_text(self):
        self.show('view [rich-text 20x1 data ["plain " b "bold" /b " " 255.0.0 "red"]]', "plain")
        rows = self.colour_screen()
        y = next(i for i, r in enumerate(rows) if "".join(c[0] for c in r).find("plain bold red") >= 0)
        line = "".join(c[0] for c in rows[y])
        x = line.index("plain bold red")
        self.assertTrue(at(rows, x + 6, y)[3])       # bold
        self.assertFalse(at(rows, x, y)[3])
        self.assertEqual(at(rows, x + 11, y)[1], "38;5;196")
        self.assertEqual(at(rows, x, y)[2], "48;5;231")
        self.close()

    def test_a_malformed_block_ends_view_and_the_script_goes_on(self):
        self.show('view [base 10x3 draw [line 0x0 foo]]', "END")
        screen = self.screen()
        self.assertIn("*** Script Error: DRAW - invalid input at:", screen)
        # The report names the innermost named frame, as a raised error's does.
        self.assertRegex(screen, r"\*\*\* Where: [a-z]")
        self.assertIn("END", screen)


if __name__ == "__main__":
    unittest.main()
