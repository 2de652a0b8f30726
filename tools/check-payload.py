#!/usr/bin/env python3
"""Checks that a value's payload words are read and written only by the code that owns them
(docs/datatypes.md).

Usage: check-payload.py [ROOT]

Every source file under ROOT (default: the project root) is read, and each raw use of a cell's
payload words, `.w1`, `->w2`, `. w3` and the like, is printed as `file:line: ...`. Comments and
string literals do not count.

Exempt:
  runtime/    the cell code itself (runtime/cell.h and the code that works below the types: the
              collector, hashing, the stacks), which the datatype modules are built on
  datatypes/  the type modules: each reads its own payload, and its header's accessors are the
              way in for everyone else
  tests/      for now: some tests check the cell layout itself, and the rest move to the
              accessors one table at a time
  build*/     generated files

Exit status 0 when no raw use is left, 1 otherwise.
"""
import os
import re
import sys

EXEMPT = ("runtime", "datatypes", "tests")
SOURCE = re.compile(r".*\.(cpp|cc|h|hpp|inc|def)$")
RAW = re.compile(r"(\.|->)\s*(w[123])\b")
# A comment, a string or a character literal (raw strings are rare enough to read as strings).
SKIP = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


def blank(match):
    """The matched text with everything but its line breaks blanked, so line numbers hold."""
    return re.sub(r"[^\n]", " ", match.group(0))


def exempt(rel):
    top = rel.split("/", 1)[0]
    return top in EXEMPT or top.startswith("build") or top.startswith(".")


def sources(root):
    for dirpath, dirnames, names in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root)
        if rel_dir != "." and exempt(rel_dir.replace(os.sep, "/")):
            dirnames[:] = []
            continue
        dirnames.sort()
        for name in sorted(names):
            if SOURCE.match(name):
                rel = os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")
                if not exempt(rel):
                    yield rel


def check(root):
    problems = []
    for rel in sources(root):
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            code = SKIP.sub(blank, f.read())
        for n, line in enumerate(code.split("\n"), 1):
            for m in RAW.finditer(line):
                problems.append("%s:%d: raw payload word %s%s: use the type's accessor"
                                % (rel, n, m.group(1), m.group(2)))
    return problems


def main(argv):
    if argv and argv[0] in ("-h", "--help"):
        print(__doc__)
        return 0
    root = argv[0] if argv else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    problems = check(root)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
