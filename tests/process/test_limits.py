#!/usr/bin/env python3
"""The program at its limits: a full stack gives the whole error report, and memory that runs
out raises no-memory (the test build refuses memory past a limit), never a crash."""
import os
import subprocess
import sys
import tempfile
import unittest

TUL = sys.argv.pop(1) if len(sys.argv) > 1 else "build/tul"
# The test build: TUL_TEST_MEMORY_LIMIT and TUL_TEST_NEW_LIMIT make allocations fail.
TUL_TEST = sys.argv.pop(1) if len(sys.argv) > 1 else "build/tests/tul-test"


def run(program, source, env_extra=None):
    with tempfile.NamedTemporaryFile("w", suffix=".tul", delete=False) as f:
        f.write("Tul []\n" + source)
        path = f.name
    try:
        env = dict(os.environ)
        env.update(env_extra or {})
        p = subprocess.run([program, path], capture_output=True, env=env, timeout=240)
        return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")
    finally:
        os.unlink(path)


class StackOverflowReport(unittest.TestCase):
    def check(self, source, where):
        rc, out, err = run(TUL, source)
        lines = out.splitlines()
        self.assertEqual(rc, 254, out + err)
        self.assertEqual(lines[0], "*** Internal Error: stack overflow")
        self.assertEqual(lines[1], "*** Where: " + where)
        self.assertTrue(lines[2].startswith("*** Near : "), lines[2])
        self.assertTrue(lines[3].startswith("*** Stack: "), lines[3])

    def test_value_stack(self):
        # 25 arguments a call: the value stack fills long before the call frames.
        args = " ".join(str(i) for i in range(25))
        words = " ".join("a%d" % i for i in range(25))
        self.check("deep: func [%s] [deep %s]\ndeep %s\n" % (words, args, args), "deep")

    def test_call_frames(self):
        self.check("q: to paren! [] append/only q q\ndo q\n", "do")

    def test_recursion(self):
        self.check("f: func [] [f]\nf\n", "f")


class MemoryRunsOut(unittest.TestCase):
    def test_series_memory(self):
        rc, out, err = run(TUL_TEST, """
e: try [b: copy [] loop 100000 [append/dup b 1 10000]]
print e/id
b: none recycle
e: try [x: copy [] loop 1000 [append x make string! 1000000]]
print e/id
x: none recycle
print length? append/dup copy [] 0 1000
""", {"TUL_TEST_MEMORY_LIMIT": str(64 << 20)})
        self.assertEqual((rc, out), (0, "no-memory\nno-memory\n1000\n"), err)

    def test_small_allocations(self):
        # Memory runs out on a small request: the error itself needs memory (a reserve gives it
        # room, and a collection made while the error is made must not take it back), and the
        # program goes on once the data is let go. Where the limit falls decides which
        # allocation meets it, so several limits are tried.
        for mb in (40, 52, 64, 76, 88):
            rc, out, err = run(TUL_TEST, """
e: try [x: copy [] forever [append x make string! 100]]
print e/id
x: none recycle
e: try [y: copy [] forever [append y make string! 100]]
print e/id
y: none recycle
print length? append/dup copy [] 0 1000
""", {"TUL_TEST_MEMORY_LIMIT": str(mb << 20)})
            self.assertEqual((rc, out), (0, "no-memory\nno-memory\n1000\n"), f"{mb} MB: {err}")

    def test_cpp_allocations(self):
        # The sort's work array is a C++ allocation of 16 bytes a value.
        rc, out, err = run(TUL_TEST, """
c: copy [] repeat i 30000 [append c i]
e: try [sort/compare c func [a b] [a > b]]
print e/id
r: sort/compare copy/part c 100 func [a b] [a > b] print r/1
""", {"TUL_TEST_NEW_LIMIT": "200000"})
        self.assertEqual((rc, out), (0, "no-memory\n100\n"), err)


if __name__ == "__main__":
    unittest.main()
