#!/usr/bin/env python3
"""Seeded random inputs against python: mod of integers against % (b > 0), split against
str.split, replace/all against str.replace."""
import random
import subprocess
import sys
import tempfile

rng = random.Random(20261215)
ALPHABET = "ab,;-"


def rand_text(n=12):
    return ''.join(rng.choice(ALPHABET) for _ in range(rng.randint(0, n)))


def main(tul):
    mods = [(rng.randint(-10**6, 10**6), rng.randint(1, 97)) for _ in range(300)]
    mods += [(rng.randint(-2**30, 2**30), rng.randint(1, 2**30)) for _ in range(50)]
    splits = [(rand_text(), rng.choice([",", ";", ",;", "--", "a"])) for _ in range(300)]
    replaces = [(rand_text(), rng.choice(["a", "ab", ",", "--"]), rng.choice(["", "X", "YY"]))
                for _ in range(300)]

    lines = ["Tul []"]
    for a, b in mods:
        lines.append("print mod %d %d" % (a, b))
    for text, dlm in splits:
        lines.append('foreach p split "%s" "%s" [print ["|" p]] print "--"' % (text, dlm))
    for text, pat, new in replaces:
        lines.append('print ["|" replace/all "%s" "%s" "%s"]' % (text, pat, new))
    expected = []
    for a, b in mods:
        expected.append(str(a % b))
    for text, dlm in splits:
        expected += ["| " + p for p in text.split(dlm)] + ["--"]
    for text, pat, new in replaces:
        expected.append("| " + text.replace(pat, new))

    with tempfile.NamedTemporaryFile("w", suffix=".tul", delete=False) as f:
        f.write("\n".join(lines) + "\n")
    out = subprocess.run([tul, f.name], capture_output=True, text=True, timeout=300).stdout
    # print of a block puts a space after "|" even for an empty piece: trim both sides alike.
    got = [line.rstrip() for line in out.splitlines()]
    expected = [line.rstrip() for line in expected]
    if got != expected:
        for i, (g, e) in enumerate(zip(got, expected)):
            if g != e:
                print("line %d: got %r, expected %r" % (i + 1, g, e))
                break
        else:
            print("got %d lines, expected %d" % (len(got), len(expected)))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
