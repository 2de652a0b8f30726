#!/usr/bin/env python3
"""Console output as a reader of the program's standard output sees it."""
import os
import subprocess
import sys
import tempfile
import unittest

TUL = sys.argv.pop(1) if len(sys.argv) > 1 else "build/tul"


def script(body):
    f = tempfile.NamedTemporaryFile("w", suffix=".tul", delete=False, encoding="utf-8")
    f.write("Tul []\n" + body + "\n")
    f.close()
    return f.name


class Output(unittest.TestCase):
    def run_script(self, body):
        path = script(body)
        try:
            p = subprocess.run([TUL, path], capture_output=True, timeout=60)
        finally:
            os.unlink(path)
        return p.returncode, p.stdout

    def test_print_writes_utf8_with_line_feeds(self):
        self.assertEqual(self.run_script('print "abc"'), (0, b"abc\n"))
        rc, out = self.run_script('print "^(E9)^(20AC)^(1F600)" prin "a" prin "b"')
        self.assertEqual((rc, out), (0, "\u00e9\u20ac\U0001F600\nab".encode("utf-8")))

    def test_escape_sequences_pass_through(self):
        self.assertEqual(self.run_script('print "^(1B)[31mred^(1B)[0m"'), (0, b"\x1b[31mred\x1b[0m\n"))

    def test_closed_pipe_ends_the_program_quietly(self):
        # As a Unix filter: killed by SIGPIPE (status 141 in a shell), nothing on stderr,
        # instead of printing on forever into nothing.
        path = script('forever [print "a line of output"]')
        try:
            p = subprocess.Popen([TUL, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 env=dict(os.environ, HOME=tempfile.mkdtemp()))
            p.stdout.close()  # the reader goes away before the program writes
            rc = p.wait(timeout=60)
            err = p.stderr.read()
        finally:
            os.unlink(path)
        self.assertEqual((rc, err), (-13, b""))


if __name__ == "__main__":
    unittest.main()
