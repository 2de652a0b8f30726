#!/usr/bin/python3
"""The text UI at rest, in a real terminal (tmux on a private socket): CPU time and wake-ups of
an idle shown window over 10 s, against a curses program that polls its input every 33 ms; and
the ticks a rate of 10 gives in 10 s.

    bench/tui-idle.py [build/tul]
"""
import os
import subprocess
import sys
import tempfile
import time

TUL = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/tul")
SECONDS = 10

TUL_IDLE = """Tul []
write %ready "1"
view make face! [type: 'window size: 20x3 pane: reduce [make face! [type: 'base size: 5x1]]]
"""
TUL_TICKS = """Tul []
n: 0 t: now/precise
view make face! [type: 'window size: 20x3 rate: 10 actors: object [on-time: func [f e] [
    n: n + 1
    if (difference now/precise t) >= 0:0:%d [write %%ticks mold n unview]
]]]
""" % SECONDS
CURSES = """import curses, os
def main(s):
    s.timeout(33)
    open("ready", "w").write("1")
    while True:
        s.getch()
curses.wrapper(main)
"""


def pane(home, command):
    sock = os.path.join(home, "tmux.sock")
    subprocess.run(["tmux", "-S", sock, "-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "24",
                    "sh", "-c", "cd %s; %s; sleep 60" % (home, command)], check=True)
    return sock


def child_of_pane(sock):
    pane_pid = subprocess.run(["tmux", "-S", sock, "display-message", "-p", "#{pane_pid}"],
                              capture_output=True, text=True).stdout.strip()
    for d in os.listdir("/proc"):
        if d.isdigit():
            try:
                with open("/proc/%s/stat" % d) as f:
                    if f.read().rsplit(")", 1)[1].split()[1] == pane_pid:
                        return int(d)
            except OSError:
                pass
    return None


def usage(pid):
    """CPU seconds (every thread, in nanoseconds from schedstat) and context switches."""
    cpu = 0.0
    wakeups = 0
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
            cpu += int(f.read().split()[0]) / 1e9
        with open("/proc/%d/task/%s/status" % (pid, task)) as f:
            for line in f:
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    wakeups += int(line.split()[1])
    return cpu, wakeups


def idle(name, script, command):
    home = tempfile.mkdtemp()
    with open(os.path.join(home, script[0]), "w") as f:
        f.write(script[1])
    sock = pane(home, command)
    try:
        while not os.path.exists(os.path.join(home, "ready")):
            time.sleep(0.05)
        time.sleep(1)
        pid = child_of_pane(sock)
        c0, w0 = usage(pid)
        time.sleep(SECONDS)
        c1, w1 = usage(pid)
        print("%-8s idle %d s: %.2f%% of a core, %.1f wake-ups a second"
              % (name, SECONDS, 100 * (c1 - c0) / SECONDS, (w1 - w0) / SECONDS))
    finally:
        subprocess.run(["tmux", "-S", sock, "kill-server"], capture_output=True)


def ticks():
    home = tempfile.mkdtemp()
    with open(os.path.join(home, "t.tul"), "w") as f:
        f.write(TUL_TICKS)
    sock = pane(home, "%s t.tul" % TUL)
    try:
        path = os.path.join(home, "ticks")
        end = time.time() + SECONDS + 20
        while time.time() < end and not os.path.exists(path):
            time.sleep(0.1)
        time.sleep(0.2)
        print("rate 10 over %d s: %s ticks" % (SECONDS, open(path).read().strip()))
    finally:
        subprocess.run(["tmux", "-S", sock, "kill-server"], capture_output=True)


idle("tul", ("s.tul", TUL_IDLE), "%s s.tul" % TUL)
idle("curses", ("c.py", CURSES), "/usr/bin/python3 c.py")
ticks()
