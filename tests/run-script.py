#!/usr/bin/env python3
"""Runs one Tul script and compares its output with the expected one.

Usage: run-script.py TUL SCRIPT.tul

SCRIPT.out holds the exact expected standard output; SCRIPT.status, when present, the expected
exit status (0 otherwise). The script runs from its own folder.
"""
import os
import subprocess
import tempfile
import sys


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    tul, script = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    base = os.path.splitext(script)[0]
    with open(base + ".out", encoding="utf-8") as f:
        expected = f.read()
    status = 0
    if os.path.exists(base + ".status"):
        with open(base + ".status") as f:
            status = int(f.read().strip())
    home = tempfile.TemporaryDirectory()  # the console's settings folder goes there
    p = subprocess.run([tul, script], capture_output=True, timeout=300, stdin=subprocess.DEVNULL,
                       cwd=os.path.dirname(script), env=dict(os.environ, HOME=home.name))
    home.cleanup()
    out = p.stdout.decode("utf-8", "replace")
    ok = True
    if out != expected:
        ok = False
        print("output differs:\n--- expected\n%s--- got\n%s---" % (expected, out))
    if p.returncode != status:
        ok = False
        print("status %d, expected %d" % (p.returncode, status))
    if p.stderr:
        print("stderr:\n" + p.stderr.decode("utf-8", "replace"))
    print("%s: %s" % (os.path.basename(script), "ok" if ok else "FAIL"))
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
