#!/usr/bin/env python3
"""Ctrl-C at the console while typed code shows and closes windows with view/no-wait: the halt
passes the engine's catches (an actor run by show) and reaches the console, and a halt that
lands while show makes widgets leaves none that no face names (the sanitizer build's leak check
at exit sees every widget record left). The console runs on a pseudo-terminal of the test's own,
as its controlling terminal, so Ctrl-C is the interrupt."""
import os
import random
import sys
import time
import unittest

import pty_console
from pty_console import Console

TUL = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/tul")
SLOW = 4 if os.environ.get("TUL_TEST_SANITIZED") else 1
pty_console.TUL = TUL


class Halts(unittest.TestCase):
    def setUp(self):
        self.console = Console()
        self.console.wait_for(b">> ", 0)

    def tearDown(self):
        self.console.close()

    def test_ctrl_c_in_an_actor_that_show_runs_halts_the_typed_code(self):
        c = self.console
        # Nearly all the time goes to the field's focus actor, which show runs.
        at = c.type('w: layout [f: field on-focus [k: 0 loop 300000 [k: k + 1]]] n: 0 '
                    'forever [view/no-wait w unview n: n + 1]')
        time.sleep(1.0 * SLOW)
        c.interrupt()
        at = c.wait_for(b"(halted)", at)
        at = c.wait_for(b">> ", at)
        at = c.type("1 + 1")
        c.wait_for(b"== 2", at)
        c.type("q")
        self.assertEqual(c.status(), 0)

    def test_ctrl_c_as_do_safe_begins_its_try_still_halts(self):
        c = self.console
        rng = random.Random(11)
        # Between do-safe's try/all and the catch inside it falls a good share of the calls: a
        # halt taken there became the try's error, printed, and the loop went on.
        at = c.type("n: 0")
        for _ in range(30):
            at = c.type("forever [do-safe [n: n + 1]]")
            time.sleep(rng.uniform(0.002, 0.02) * SLOW)
            c.interrupt()
            at = c.wait_for(b"(halted)", at)
            at = c.wait_for(b">> ", at)
        self.assertNotIn(b"no catch", c.out)

    def test_halts_while_windows_are_shown_and_closed_leave_no_widget(self):
        c = self.console
        rng = random.Random(7)
        at = c.type('spec: [text "a" field "b" button "c" area 8x2 text-list 8x3 data ["x" "y"] '
                    'panel [progress 8 30% check "d" radio "e"]] n: 0')
        for _ in range(40):
            at = c.type("forever [view/no-wait spec unview/all n: n + 1]")
            time.sleep(rng.uniform(0.005, 0.08) * SLOW)
            c.interrupt()
            at = c.wait_for(b"(halted)", at)
            at = c.wait_for(b">> ", at)
        at = c.type("unview/all length? head system/view/screens/1/pane")
        c.wait_for(b"== 0", at)
        c.type("q")
        # The sanitizer build reports the widget records left at exit and ends with its status.
        self.assertEqual(c.status(), 0, c.out[-3000:].decode("utf-8", "replace"))
        self.assertNotIn(b"LeakSanitizer", c.out)


if __name__ == "__main__":
    unittest.main(verbosity=1)
