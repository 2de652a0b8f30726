#!/usr/bin/env python3
"""Runs one Tul program plainly and with the collector at every allocation, and compares both.

Usage: run-torture-program.py TUL PROGRAM.tul

Each run starts from an empty folder of its own, with a copy of the program (a script's files
are relative to its own folder), which is also served over HTTP on a free port, written to
port.txt before the run. Both runs must end
with status 0 and print PROGRAM.out exactly: a cell that outlives its series under
TUL_GC_TORTURE=1 faults or prints another line. The folder's path reads as <folder> in the
output.
"""
import functools
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def run(tul, program, torture):
    with tempfile.TemporaryDirectory() as folder:
        folder = os.path.realpath(folder)
        handler = functools.partial(QuietHandler, directory=folder)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            with open(os.path.join(folder, "port.txt"), "w") as f:
                f.write(str(server.server_address[1]))
            copy = os.path.join(folder, os.path.basename(program))
            shutil.copyfile(program, copy)
            env = dict(os.environ, HOME=folder)
            env.pop("TUL_GC_TORTURE", None)
            if torture:
                env["TUL_GC_TORTURE"] = "1"
            p = subprocess.run([tul, copy], capture_output=True, timeout=600, stdin=subprocess.DEVNULL,
                               cwd=folder, env=env)
        finally:
            server.shutdown()
            server.server_close()
    # A path made from the current folder differs from run to run.
    out = p.stdout.decode("utf-8", "replace").replace(os.path.realpath(folder), "<folder>")
    return p.returncode, out, p.stderr.decode("utf-8", "replace")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    tul, program = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    with open(os.path.splitext(program)[0] + ".out", encoding="utf-8") as f:
        expected = f.read()
    ok = True
    for torture in (False, True):
        name = "TUL_GC_TORTURE=1" if torture else "plain"
        status, out, err = run(tul, program, torture)
        if out != expected:
            ok = False
            print("%s: output differs:\n--- expected\n%s--- got\n%s---" % (name, expected, out))
        if status != 0:
            ok = False
            print("%s: status %d" % (name, status))
        if err:
            print("%s: stderr:\n%s" % (name, err))
    print("%s: %s" % (os.path.basename(program), "ok" if ok else "FAIL"))
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
