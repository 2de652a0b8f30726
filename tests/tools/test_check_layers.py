#!/usr/bin/env python3
"""The layer check itself: it passes on the tree and fails on an include or a symbol that runs
upward, naming the offender."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = sys.argv.pop(1) if len(sys.argv) > 1 else os.getcwd()
CHECK = os.path.join(ROOT, "tools", "check-layers.py")
FOLDERS = ["runtime", "datatypes", "evaluator", "services", "library", "console", "view", "tui",
           "program"]


def check(*args):
    p = subprocess.run([sys.executable, CHECK, *args], capture_output=True, text=True, timeout=60)
    return p.returncode, p.stdout


class Includes(unittest.TestCase):
    def setUp(self):
        # A copy of the sources, to spoil.
        self.tree = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tree)
        for f in FOLDERS:
            if os.path.isdir(os.path.join(ROOT, f)):
                shutil.copytree(os.path.join(ROOT, f), os.path.join(self.tree, f))

    def add_include(self, path, header):
        """Puts the include after the file's last include; returns its line number."""
        full = os.path.join(self.tree, path)
        with open(full) as f:
            lines = f.read().split("\n")
        last = max(i for i, l in enumerate(lines) if l.startswith("#include"))
        lines.insert(last + 1, '#include "%s"' % header)
        with open(full, "w") as f:
            f.write("\n".join(lines))
        return last + 2

    def test_the_tree_keeps_its_layers(self):
        self.assertEqual(check(self.tree), (0, ""))

    def test_an_upward_include_fails_naming_file_and_line(self):
        for path, header in [("runtime/stack.cpp", "evaluator/interpreter.h"),
                             ("runtime/platform/platform.cpp", "runtime/throw.h"),
                             ("datatypes/block.h", "program/start.h")]:
            with self.subTest(path=path):
                line = self.add_include(path, header)
                rc, out = check(self.tree)
                self.assertEqual(rc, 1)
                self.assertIn('%s:%d: #include "%s" reaches up' % (path, line, header), out)
                self.assertEqual(len(out.splitlines()), 1)
                shutil.copy(os.path.join(ROOT, path), os.path.join(self.tree, path))

    def test_downward_and_sideways(self):
        self.add_include("program/start.cpp", "runtime/platform/platform.h")
        self.assertEqual(check(self.tree), (0, ""))
        os.makedirs(os.path.join(self.tree, "tui"), exist_ok=True)
        with open(os.path.join(self.tree, "tui", "screen.cpp"), "w") as f:
            f.write('#include "evaluator/lexer.h"\n#include "library/sources.h"\n')
        rc, out = check(self.tree)
        self.assertEqual(rc, 1)
        self.assertEqual(out, 'tui/screen.cpp:2: #include "library/sources.h" reaches sideways '
                              "from tui to library\n")


class Symbols(unittest.TestCase):
    def test_a_symbol_defined_only_above_fails(self):
        cxx = shutil.which("c++") or shutil.which("g++")
        if not cxx:
            self.skipTest("no C++ compiler")
        work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, work)
        sources = {"runtime": "namespace up { int call(); }\nint low() { return up::call(); }\n",
                   "datatypes": "namespace up { int call() { return 1; } }\n"}
        for layer, text in sources.items():
            src = os.path.join(work, layer + ".cpp")
            with open(src, "w") as f:
                f.write(text)
            obj = os.path.join(work, layer + ".o")
            subprocess.run([cxx, "-c", src, "-o", obj], check=True)
            subprocess.run(["ar", "rcs", os.path.join(work, "lib%s.a" % layer), obj], check=True)
        empty = os.path.join(work, "src")
        os.mkdir(empty)
        rc, out = check("--libs", work, empty)
        self.assertEqual(rc, 1)
        self.assertEqual(out, "libruntime.a: uses up::call(), defined in datatypes\n")
        os.remove(os.path.join(work, "libruntime.a"))
        self.assertEqual(check("--libs", work, empty), (0, ""))


if __name__ == "__main__":
    unittest.main(verbosity=1)
