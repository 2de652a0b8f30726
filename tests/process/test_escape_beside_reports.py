#!/usr/bin/env python3
"""An Escape typed just as the terminal answers a cursor position query arrives glued to the
answer (ESC ESC [5;1R): it is the Escape key, and the answer a report that nothing types. Alt and
an arrow from a terminal that sends Alt as an ESC prefix (ESC ESC [ D) is no Escape: the arrow in
the line editor, no key in a window; and so is Alt and a character that is not ASCII (ESC and its
bytes), which types nothing. In the console's line editor (`ask`) and in a window, each on a
pseudo-terminal of its own."""
import os
import sys
import time
import unittest

import pty_console
from pty_console import Console

TUL = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/tul")
pty_console.TUL = TUL
SLOW = 4 if os.environ.get("TUL_TEST_SANITIZED") else 1


class EscapeBesideAReport(unittest.TestCase):
    def setUp(self):
        self.console = Console([TUL])
        self.console.wait_for(b">> ", 0)

    def tearDown(self):
        self.console.close()

    def ask_with_abc(self):
        # An `ask` whose answer is probed, "abc" typed into it.
        c = self.console
        at = c.type('probe ask "?"')
        at = c.wait_for(b"?", at)
        os.write(c.master, b"abc")
        return c.wait_for(b"abc", at)

    def test_in_the_line_editor(self):
        # Escape ends an `ask` with the line and the ESC; the report after it is read, not typed.
        c = self.console
        at = self.ask_with_abc()
        os.write(c.master, b"\x1b\x1b[5;1R")
        at = c.wait_for(b'"abc^["', at)
        at = c.wait_for(b">> ", at)
        c.type("q")
        self.assertEqual(c.status(), 0)
        self.assertNotIn(b"5;1R", c.out)

    def field_window_with_abc(self):
        # A window with a focused field, "abc" typed into it; the window prints the field's
        # text once it closes.
        c = self.console
        at = c.type('view [f: field 20 focus] print mold f/text')
        at = c.wait_for(b"\x1b[0J", at)
        time.sleep(0.3 * SLOW)
        os.write(c.master, b"abc")
        at = c.wait_for(b"abc", at)
        time.sleep(0.1 * SLOW)
        return at

    def type_x_then_escape(self, at):
        # The field still takes a key ("X"), then Escape alone closes the window with "abcX" in
        # it, and the console goes on to quit.
        c = self.console
        os.write(c.master, b"X")
        at = c.wait_for(b"X", at)
        time.sleep(0.1 * SLOW)
        os.write(c.master, b"\x1b")
        at = c.wait_for(b'"abcX"', at)
        at = c.wait_for(b">> ", at)
        c.type("q")
        self.assertEqual(c.status(), 0)

    def test_in_a_window(self):
        # The Escape closes the window (its loop would go on without it); the field keeps what
        # was typed, without the report's characters.
        c = self.console
        at = self.field_window_with_abc()
        os.write(c.master, b"\x1b\x1b[5;1R")
        at = c.wait_for(b'"abc"', at)
        at = c.wait_for(b">> ", at)
        c.type("q")
        self.assertEqual(c.status(), 0)
        self.assertNotIn(b"5;1R", c.out)

    def test_alt_and_an_arrow_in_the_line_editor(self):
        # Alt+Left moves the caret, whole or in pieces; the line, and an open multi-line input,
        # are kept.
        c = self.console
        for pieces in [[b"\x1b\x1b[D"], [b"\x1b", b"\x1b[", b"D"], [b"\x1b\x1b[1;3D"]]:
            at = self.ask_with_abc()
            for piece in pieces:
                os.write(c.master, piece)
                time.sleep(0.01)
            os.write(c.master, b"X\r")
            at = c.wait_for(b'"abXc"', at)
        at = c.type("print [1")
        os.write(c.master, b"2]\x1b\x1b[D3\r")
        at = c.wait_for(b"1 23", at)
        c.type("q")
        self.assertEqual(c.status(), 0)
        self.assertNotIn(b"(escape)", c.out)

    def test_alt_and_an_arrow_in_a_window(self):
        # No key: the window stays, the field takes what follows; Escape alone then closes it.
        c = self.console
        at = self.field_window_with_abc()
        os.write(c.master, b"\x1b\x1b[D")
        time.sleep(0.1 * SLOW)
        self.type_x_then_escape(at)

    def test_alt_and_a_character_that_is_not_ascii_types_nothing(self):
        # ESC and the bytes of é, 中 and an emoji, whole or cut between writes: neither the line
        # editor nor a window's field takes a character of them, and nothing is an Escape.
        c = self.console
        alts = [[b"\x1b\xc3\xa9"], [b"\x1b", b"\xe4\xb8", b"\xad"], [b"\x1b\xf0\x9f", b"\x98\x80"]]

        def send_alts():
            for pieces in alts:
                for piece in pieces:
                    os.write(c.master, piece)
                    time.sleep(0.01)
                time.sleep(0.1 * SLOW)

        at = self.ask_with_abc()
        send_alts()
        os.write(c.master, b"X\r")
        at = c.wait_for(b'== "abcX"', at)
        at = self.field_window_with_abc()
        send_alts()
        self.type_x_then_escape(at)
        self.assertNotIn(b"(escape)", c.out)


if __name__ == "__main__":
    unittest.main(verbosity=1)
