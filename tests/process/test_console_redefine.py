#!/usr/bin/env python3
"""A typed line that sets a word of the global context (a function, native, action, op, routine,
object, datatype, typeset or any other value) leaves the console whole: it goes on reading lines
(multi-line input too), completing words, paths and file names on Tab, evaluating and printing,
and `q` (`quit` once `q` is set) saves the settings and ends with status 0. `make test` runs a
sample of the words; --long (make test-long) every one of them.

    test_console_redefine.py TUL [--long]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pty_console  # noqa: E402

args = sys.argv[1:]
TUL = os.path.abspath(args.pop(0) if args and not args[0].startswith("-") else "build/tul")
pty_console.TUL = TUL
LONG = "--long" in args
sys.argv = sys.argv[:1] + [a for a in args if a != "--long"]

# Words the console's path is known to run on, always in the sample: what the loop, load, save,
# quit and the completer call (back, next and sort when Tab lists several words), and the
# datatypes and typesets of their specs.
NAMED = ["first", "copy", "find", "pick", "do", "try", "mold", "reduce", "length?", "if", "any",
         "all", "transcode", "load", "save", "quit", "q", "print", "form", "system", "type?",
         "either", "not", "=", "+", "select", "append", "attempt", "_save-cfg", "cli-console-ctx",
         "words-of", "sort", "back", "next", "head?", "true", "value?", "tul-complete-ctx", "read",
         "add", "integer!", "string!", "block!", "file!", "logic!", "word!", "series!",
         "any-type!", "any-string!", "newline"]
PER_SESSION = 24
# The session's own words, which each completion below finds.
SETUP = "zqbb: 40 zqa1: 1 zqa2: 2 zqo: object [zqfield: 1]"


def global_words():
    """The global words that have a value."""
    script = "Tul [] foreach w words-of system/words [if value? w [print mold w]]"
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "words.tul")
        with open(path, "w") as f:
            f.write(script)
        p = subprocess.run([TUL, path], capture_output=True, timeout=60, env=dict(os.environ, HOME=d))
    return p.stdout.decode().split()


def set_line(word):
    # `=:` does not load as a set-word. A datatype or typeset word is given none, any other word
    # a string.
    if word == "=":
        return 'set quote = "x"'
    return word + (": none" if word.endswith("!") else ': "x"')


def after(word):
    """The keys of the lines typed after a word is set, in the edits they go to: a word completed
    alone, then one of several (the candidates listed, the next edit filled with their common
    part), an open paren holding a block (the input goes on), a path completed, the result 42;
    then a file name completed."""
    if word == "add":
        return ["zqb\t + ([] zqa\t", "1\r", " + zqo/zqf\t)\r", "%zqfi\t\r"]
    return ["add zqb\t ([] add zqa\t", "1\r", "zqo/zqf\t)\r", "%zqfi\t\r"]


def session(words):
    """Sets each word in one session on a terminal, each followed by the lines above, then ends
    it; answers what went wrong, or None."""
    c = pty_console.Console()
    with open(os.path.join(c.home, "zqfile.txt"), "w") as f:
        f.write("")
    wait = 10 * pty_console.SLOW
    at = 0

    def typed(keys, *shown):
        """Writes the keys, then waits for each text in turn."""
        nonlocal at
        os.write(c.master, keys.encode())
        for text in shown:
            at = c.wait_for(text, at, wait)

    try:
        word = "the start"
        try:
            typed("", b">> ")
            typed(SETUP + "\r", b"\n", b">> ")
            for word in words:
                first, second, third, fourth = after(word)
                typed(set_line(word) + "\r", b"\n", b">> ")
                typed(first, b"zqa1 zqa2", b">> ")
                typed(second, b"(    ")
                typed(third, b"== 42\r\n", b">> ")
                typed(fourth, b"== %zqfile.txt\r\n", b">> ")
        except AssertionError as e:
            return "after %s: %s" % (word, str(e)[-300:])
        os.write(c.master, b"quit\r" if "q" in words else b"q\r")
        try:
            status = c.status(wait)
        except subprocess.TimeoutExpired:
            return "did not end"
        problems = []
        if status != 0:
            problems.append("status %d" % status)
        try:
            with open(os.path.join(c.home, ".tul", "Tul-Console", "console-cfg.tul")) as f:
                saved = f.read()
        except OSError:
            saved = ""
        if "buffer-lines: 10000" not in saved or "zqo/zqfield)" not in saved:
            problems.append("settings not saved: %r" % saved[-300:])
        return "; ".join(problems) or None
    finally:
        c.close()
        shutil.rmtree(c.home, ignore_errors=True)


class RedefinedWords(unittest.TestCase):
    def test_every_word(self):
        words = global_words()
        self.assertGreater(len(words), 600)
        for w in NAMED:
            self.assertIn(w, words)
        if not LONG:
            words = NAMED + [w for w in words[::8] if w not in NAMED]
        # Once q and quit are both set, nothing typed ends the console, and once add and + are,
        # the lines above give no 42: q and add have sessions of their own.
        alone = ["q", "add"]
        groups = [words[i:i + PER_SESSION] for i in range(0, len(words), PER_SESSION)]
        groups = [[w for w in g if w not in alone] for g in groups] + [[w] for w in alone]
        failures = []
        for group in groups:
            if session(group) is None:
                continue
            # One word at a time names the ones that break the console.
            for w in group:
                problem = session([w])
                if problem:
                    failures.append("%s: %s" % (w, problem))
        self.assertEqual(failures, [])


class RedefinedOnATerminal(unittest.TestCase):
    """On a terminal the history is kept too, and Ctrl-C and Ctrl-D at the prompt end the console."""

    def console(self, lines):
        c = pty_console.Console()
        self.addCleanup(c.close)
        c.wait_for(b">> ", 0)
        for line in lines:
            at = c.type(line)
            c.wait_for(b">> ", at)
        return c

    def history(self, c):
        with open(os.path.join(c.home, ".tul", "Tul-Console", "console-cfg.tul")) as f:
            return f.read()

    def test_ways_out_after_a_redefinition(self):
        for line, key in [('first: "x"', b"q\r"), ('if: "x"', b"\x03"), ('any: "x"', b"\x04"),
                          ('transcode: "x"', b"q\r"), ('integer!: "x"', b"q\r"),
                          ('integer!: "x"', b"quit\r"), ('integer!: "x"', b"\x03"),
                          ('integer!: "x"', b"\x04"), ("file!: none", b"q\r")]:
            with self.subTest(line=line, key=key):
                c = self.console([line, "print 1 + 41"])
                os.write(c.master, key)
                self.assertEqual(c.status(), 0)
                self.assertIn(b"\n42\r\n", c.out)
                self.assertIn('"print 1 + 41"', self.history(c))

    def test_lines_after_a_datatype_word_is_set(self):
        # Typed first, before the console's result line or a multi-line input was ever shown.
        for line in ["string!: none", "block!: none", "any-type!: 1", "series!: string!"]:
            with self.subTest(line=line):
                c = self.console([line, "1 + 41"])
                self.assertIn(b"\n== 42\r\n", c.out)
                c.wait_for(b"[    ", c.type("print [1"))
                c.wait_for(b">> ", c.wait_for(b"1 2\r\n", c.type("2]")))
                os.write(c.master, b"q\r")
                self.assertEqual(c.status(), 0)

    def test_tab_after_a_redefinition(self):
        # A word the completer runs on (find, sort, =), or one of the user's own functions that
        # it calls when Tab lists several words (back, next, head?): Tab completes and returns.
        for line in ["find: 1", "sort: none", 'set quote = "x"', "back: func [s] [s]",
                     "next: func [s] [s]", "head?: func [s] [false]", "words-of: none"]:
            with self.subTest(line=line):
                c = self.console(["keepmeant: 42", "keepmf: 0", line])
                at = len(c.out)
                os.write(c.master, b"print keep\t")  # lists keepmeant and keepmf
                at = c.wait_for(b">> ", c.wait_for(b"keepmeant keepmf", at))
                os.write(c.master, b"e\t\r")  # keepm filled in, then keepmeant alone
                c.wait_for(b"\n42\r\n", at)
                os.write(c.master, b"q\r")
                self.assertEqual(c.status(), 0)
                self.assertIn('"print keepmeant"', self.history(c))

    def test_quit_ends_once_q_is_set(self):
        c = self.console(['q: "x"', "print 1 + 41"])
        # Ctrl-D evaluates q: the line's result, and the console goes on.
        at = len(c.out)
        os.write(c.master, b"\x04")
        c.wait_for(b'== "x"', at)
        c.wait_for(b">> ", at)
        self.assertIsNone(c.proc.poll())
        os.write(c.master, b"quit\r")
        self.assertEqual(c.status(), 0)
        self.assertIn('"quit"', self.history(c))


if __name__ == "__main__":
    unittest.main()
