#!/usr/bin/env python3
"""Checks that the layers depend only downward (docs/layers.md).

Usage: check-layers.py [--libs DIR] [ROOT]

Includes: every `#include "dir/file"` of a source file under a layer folder of ROOT (default:
the project root) must name a file of its own layer or of one below. Each offender is printed
as `file:line: ...`.

Symbols (--libs DIR, the folder holding the layers' static libraries lib<layer>.a): a symbol a
layer's library leaves undefined must not be defined only by a layer above it, or beside it.

Exit status 0 when the tree keeps its layers, 1 otherwise.
"""
import os
import re
import subprocess
import sys

# (layer, folder, rank) from the bottom. Layers of one rank sit side by side: none may use another.
LAYERS = [
    ("platform", "runtime/platform", 0),
    ("runtime", "runtime", 1),
    ("datatypes", "datatypes", 2),
    ("evaluator", "evaluator", 3),
    ("services", "services", 4),
    ("library", "library", 5),
    ("console", "console", 5),
    ("view", "view", 5),
    ("tui", "tui", 5),
    ("program", "program", 6),
]
RANK = {name: rank for name, _, rank in LAYERS}
SOURCE = re.compile(r".*\.(cpp|h|inc|def)$")
INCLUDE = re.compile(r'\s*#\s*include\s+"([^"]+)"')


def layer_of(path):
    """The layer of a path relative to the root (the deepest folder that matches), or None."""
    best = None
    for name, folder, _ in LAYERS:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best[1])):
            best = (name, folder)
    return best[0] if best else None


def allowed(user, used):
    return used == user or RANK[used] < RANK[user]


def check_includes(root):
    files = set()
    for _, folder, _ in LAYERS:
        for dirpath, _, names in os.walk(os.path.join(root, folder)):
            files |= {os.path.relpath(os.path.join(dirpath, f), root) for f in names if SOURCE.match(f)}
    problems = []
    for rel in sorted(files):
        user = layer_of(rel)
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as text:
            for n, line in enumerate(text, 1):
                m = INCLUDE.match(line)
                if not m or "/" not in m.group(1):
                    continue  # a file beside it
                used = layer_of(m.group(1))
                if used is None or allowed(user, used):
                    continue
                where = "up" if RANK[used] > RANK[user] else "sideways"
                problems.append('%s:%d: #include "%s" reaches %s from %s to %s'
                                % (rel, n, m.group(1), where, user, used))
    return problems


def symbols(archive):
    """(defined, undefined) mangled names of a static library."""
    out = subprocess.run(["nm", "-P", "-g", archive], capture_output=True, text=True, check=True).stdout
    defined, undefined = set(), set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) < 2 or line.endswith(":"):
            continue
        (undefined if parts[1] == "U" else defined).add(parts[0])
    return defined, undefined


def demangle(names):
    try:
        out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True).stdout
        return out.splitlines()
    except OSError:
        return names


def check_symbols(libdir):
    libs = {}
    for name, _, _ in LAYERS:
        path = os.path.join(libdir, "lib%s.a" % name)
        if os.path.exists(path):
            libs[name] = symbols(path)
    problems = []
    for user, (_, undefined) in sorted(libs.items()):
        below = set()
        for name, (defined, _) in libs.items():
            if allowed(user, name):
                below |= defined
        for sym in sorted(undefined - below):
            owners = [name for name, (defined, _) in libs.items() if sym in defined]
            if owners:
                problems.append((user, sym, owners))
    readable = demangle([sym for _, sym, _ in problems])
    return ["lib%s.a: uses %s, defined in %s" % (user, text, ", ".join(owners))
            for (user, _, owners), text in zip(problems, readable)]


def main(argv):
    libdir = None
    if len(argv) >= 2 and argv[0] == "--libs":
        libdir = argv[1]
        argv = argv[2:]
    root = argv[0] if argv else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    problems = check_includes(root)
    if libdir:
        problems += check_symbols(libdir)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
