#!/usr/bin/env python3
"""The payload check itself: it names each raw payload word outside the exempt folders, with
its file and line, and passes over comments, strings, look-alike names and the exempt folders."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = sys.argv.pop(1) if len(sys.argv) > 1 else os.getcwd()
CHECK = os.path.join(ROOT, "tools", "check-payload.py")


def check(root):
    p = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True, timeout=60)
    return p.returncode, p.stdout


class Payload(unittest.TestCase):
    def setUp(self):
        self.tree = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tree)

    def write(self, rel, text):
        path = os.path.join(self.tree, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)

    def test_raw_words_are_named_with_file_and_line(self):
        self.write("evaluator/calls.cpp", "int a(cell_t* c) {\n    return c->w1 +\n"
                                          "        c -> w3;\n}\nvoid b(cell_t v) { v.w2 = 0; }\n")
        self.write("tui/draw.h", "inline int f(const cell_t& c) { return c.w1; }\n")
        rc, out = check(self.tree)
        self.assertEqual(rc, 1)
        self.assertEqual(out.splitlines(), [
            "evaluator/calls.cpp:2: raw payload word ->w1: use the type's accessor",
            "evaluator/calls.cpp:3: raw payload word ->w3: use the type's accessor",
            "evaluator/calls.cpp:5: raw payload word .w2: use the type's accessor",
            "tui/draw.h:1: raw payload word .w1: use the type's accessor",
        ])

    def test_comments_strings_and_other_names_pass(self):
        self.write("services/io.cpp",
                   "// the cell's ->w1 is the head\n"
                   "/* c.w2 and\n   c.w3 */\n"
                   'const char* s = "x->w1 \\" y.w2";\n'
                   "char q = '\\''; int n = c.w10 + c->w1x + w1 + c.w4;\n")
        self.assertEqual(check(self.tree), (0, ""))

    def test_line_numbers_hold_after_a_long_comment(self):
        self.write("console/a.cpp", "/*\n\n*/ int x = c->w2;\n")
        self.assertEqual(check(self.tree),
                         (1, "console/a.cpp:3: raw payload word ->w2: use the type's accessor\n"))

    def test_the_exempt_folders(self):
        for rel in ["runtime/collector.cpp", "runtime/platform/p.cpp", "datatypes/block.cpp",
                    "tests/datatypes/block_test.cpp", "build/generated/x.h"]:
            self.write(rel, "int f(cell_t* c) { return c->w1; }\n")
        self.assertEqual(check(self.tree), (0, ""))


if __name__ == "__main__":
    unittest.main(verbosity=1)
