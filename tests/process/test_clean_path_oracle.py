#!/usr/bin/env python3
"""clean-path of random absolute file names against posixpath.normpath: one leading slash, and
the final "/" that clean-path keeps set aside."""
import os
import posixpath
import random
import subprocess
import sys
import tempfile
import unittest

TUL = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/tul")


class CleanPathOracle(unittest.TestCase):
    def test_random_absolute_names(self):
        rng = random.Random(31)
        names = ["a", "b", "..", ".", "", "cc", "...", "d.e"]
        paths = ["/" + "/".join(rng.choice(names) for _ in range(rng.randint(0, 7)))
                 for _ in range(500)]
        with tempfile.TemporaryDirectory() as tmp:
            script = os.path.join(tmp, "c.tul")
            with open(script, "w") as f:
                f.write("Tul []\n")
                for p in paths:
                    f.write('print clean-path %%"%s"\n' % p)
            out = subprocess.run([TUL, script], capture_output=True, timeout=120,
                                 cwd=tmp).stdout.decode().splitlines()
        self.assertEqual(len(out), len(paths))
        for p, got in zip(paths, out):
            expected = posixpath.normpath(p)
            if expected.startswith("//"):
                expected = expected[1:]
            self.assertEqual(got.rstrip("/") or "/", expected, p)


if __name__ == "__main__":
    unittest.main()
