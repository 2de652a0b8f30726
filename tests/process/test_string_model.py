#!/usr/bin/env python3
"""String search and modification against a model in python: random texts over a small alphabet
(mixed case, one- and two-byte characters), every direction of find and every insertion action."""
import os
import random
import subprocess
import sys
import tempfile
import unittest

TUL = sys.argv.pop(1) if len(sys.argv) > 1 else "build/tul"
ALPHABET = "abAB-é€"  # € makes a two-byte string; é folds to É


def run(body):
    f = tempfile.NamedTemporaryFile("w", suffix=".tul", delete=False, encoding="utf-8")
    f.write("Tul []\n" + body + "\n")
    f.close()
    try:
        p = subprocess.run([TUL, f.name], capture_output=True, timeout=300)
    finally:
        os.unlink(f.name)
    if p.returncode != 0:
        raise AssertionError(p.stdout.decode() + p.stderr.decode())
    return p.stdout.decode("utf-8").splitlines()


def lit(s):
    return '"' + s.replace("^", "^^").replace('"', '^"') + '"'


def fold(s):
    return s.upper()


class StringModel(unittest.TestCase):
    def setUp(self):
        self.rng = random.Random(1515)

    def text(self, lo, hi):
        return "".join(self.rng.choice(ALPHABET) for _ in range(self.rng.randint(lo, hi)))

    def test_find_in_every_direction(self):
        lines, want = [], []
        for _ in range(400):
            s, p = self.text(0, 30), self.text(1, 3)
            h = self.rng.randint(0, len(s))
            head = f"at {lit(s)} {h + 1}"
            for case in (False, True):
                c = "/case" if case else ""
                t, q = (s, p) if case else (fold(s), fold(p))
                # forward from the head
                i = t.find(q, h)
                lines.append(f"r: find{c} {head} {lit(p)} print either r [index? r] [0]")
                want.append(str(i + 1 if i >= 0 else 0))
                # /last: the last match at or after the head
                i = t.rfind(q, h)
                lines.append(f"r: find/last{c} {head} {lit(p)} print either r [index? r] [0]")
                want.append(str(i + 1 if i >= 0 else 0))
                # /reverse: the last match ending before the head
                i = t.rfind(q, 0, h)
                lines.append(f"r: find/reverse{c} {head} {lit(p)} print either r [index? r] [0]")
                want.append(str(i + 1 if i >= 0 else 0))
                # /match/tail
                ok = t.startswith(q, h)
                lines.append(f"r: find/match/tail{c} {head} {lit(p)} print either r [index? r] [0]")
                want.append(str(h + len(q) + 1 if ok else 0))
        self.assertEqual(run("\n".join(lines)), want)

    def test_insertion_actions(self):
        lines, want = [], []
        for _ in range(300):
            s, v = self.text(0, 12), self.text(0, 5)
            h = self.rng.randint(0, len(s))
            dup = self.rng.randint(1, 3)
            part = self.rng.randint(1, 6)
            lines.append(f"s: copy {lit(s)} insert/dup at s {h + 1} {lit(v)} {dup} print mold s")
            want.append(lit(s[:h] + v * dup + s[h:]))
            lines.append(f"s: copy {lit(s)} insert/part at s {h + 1} {lit(v)} {part} print mold s")
            want.append(lit(s[:h] + v[:part] + s[h:]))
            lines.append(f"s: copy {lit(s)} change/part at s {h + 1} {lit(v)} {part} print mold s")
            want.append(lit(s[:h] + v + s[h + part:]))
            r = v * dup
            lines.append(f"s: copy {lit(s)} change/dup at s {h + 1} {lit(v)} {dup} print mold s")
            want.append(lit(s[:h] + r + s[h + len(r):]))
            lines.append(f"s: copy {lit(s)} append/dup s {lit(v)} {dup} print mold s")
            want.append(lit(s + v * dup))
            n = self.rng.randint(0, 999)
            lines.append(f"s: copy {lit(s)} insert/dup at s {h + 1} {n} {dup} print mold s")
            want.append(lit(s[:h] + str(n) * dup + s[h:]))
            lines.append(f"s: copy {lit(s)} change at s {h + 1} {n} print mold s")
            want.append(lit(s[:h] + str(n) + s[h + len(str(n)):]))
        out = run("\n".join(lines))
        # The mold of a text follows its own rules: compare with the texts through the same mold.
        molds = run("\n".join(f"print mold {w}" for w in want))
        self.assertEqual(out, molds)


if __name__ == "__main__":
    unittest.main()
