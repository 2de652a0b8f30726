#!/usr/bin/env python3
"""A typed line that sets a word the console or the library it calls runs on (a function, native,
action, op, routine or object of the global context) leaves the console whole: it goes on reading,
evaluating and printing lines, and `q` (`quit` once `q` is set) saves the settings and ends with
status 0. `make test` runs a sample of the words; --long (make test-long) every one of them.

    test_console_redefine.py TUL [--long]
"""
import os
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

# Words the console's path is known to run on, always in the sample.
NAMED = ["first", "copy", "find", "pick", "do", "try", "mold", "reduce", "length?", "if", "any",
         "all", "transcode", "load", "save", "quit", "q", "print", "form", "system", "type?",
         "either", "not", "=", "+", "select", "append", "attempt", "_save-cfg", "cli-console-ctx"]
PER_SESSION = 24
CFG = "Tul [\n]\nhistory: [\"kept line\"]\n"


def global_words():
    """The global words holding a function, native, action, op, routine or object."""
    script = ('Tul [] foreach w words-of system/words [if find [function! native! action! op! '
              'routine! object!] type?/word get/any w [print mold w]]')
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "words.tul")
        with open(path, "w") as f:
            f.write(script)
        p = subprocess.run([TUL, path], capture_output=True, timeout=60, env=dict(os.environ, HOME=d))
    return p.stdout.decode().split()


def set_line(word):
    # `=:` does not load as a set-word.
    return 'set quote = "x"' if word == "=" else word + ': "x"'


def session(words):
    """Sets each word in one piped session, each followed by a line that must still give 42, then
    ends it; answers what went wrong, or None."""
    lines = []
    for w in words:
        lines += [set_line(w), "add 1 41" if w == "+" else "1 + 41"]
    lines.append("quit" if "q" in words else "q")
    with tempfile.TemporaryDirectory() as home:
        folder = os.path.join(home, ".tul", "Tul-Console")
        os.makedirs(folder, mode=0o700)
        cfg = os.path.join(folder, "console-cfg.tul")
        with open(cfg, "w") as f:  # without buffer-lines: the save at the end adds it
            f.write(CFG)
        try:
            p = subprocess.run([TUL], input=("\n".join(lines) + "\n").encode(), capture_output=True,
                               timeout=60 * pty_console.SLOW, cwd=home, env=dict(os.environ, HOME=home))
        except subprocess.TimeoutExpired:
            return "did not end"
        with open(cfg) as f:
            saved = f.read()
    out = p.stdout.decode("utf-8", "replace")
    problems = []
    if p.returncode != 0:
        problems.append("status %d" % p.returncode)
    if out.count("== 42\n") != len(words):
        problems.append("%d of %d lines gave 42" % (out.count("== 42\n"), len(words)))
    if "buffer-lines: 10000" not in saved or "kept line" not in saved:
        problems.append("settings not saved: %r" % saved)
    return "; ".join(problems) or None


class RedefinedWords(unittest.TestCase):
    def test_every_word(self):
        words = global_words()
        self.assertGreater(len(words), 400)
        for w in NAMED:
            self.assertIn(w, words)
        if not LONG:
            words = NAMED + [w for w in words[::12] if w not in NAMED]
        failures = []
        for i in range(0, len(words), PER_SESSION):
            group = words[i:i + PER_SESSION]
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
        c.wait_for(b">> ", 0)
        for line in lines:
            at = c.type(line)
            c.wait_for(b">> ", at)
        return c

    def history(self, c):
        with open(os.path.join(c.home, ".tul", "Tul-Console", "console-cfg.tul")) as f:
            return f.read()

    def test_ways_out_after_a_redefinition(self):
        for word, key in [("first", b"q\r"), ("if", b"\x03"), ("any", b"\x04"), ("transcode", b"q\r")]:
            with self.subTest(word=word):
                c = self.console([word + ': "x"', "print 1 + 41"])
                os.write(c.master, key)
                self.assertEqual(c.status(), 0)
                self.assertIn(b"\n42\r\n", c.out)
                self.assertIn('"print 1 + 41"', self.history(c))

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
