#!/usr/bin/python3
"""Speed of the text UI's frames against a small curses program, in a 200x60 pseudo-terminal.

    bench/tui-render.py [BUILD]      (BUILD: build/; targets tui-cells and tui-curses)

For each program: the bytes of 200 frames that each change one cell, the bytes and CPU
milliseconds per frame of 200 frames that change every cell, and the latency from a key written
to the terminal to the first bytes of its frame (median of 200 keys)."""
import fcntl, os, pty, select, statistics, struct, subprocess, sys, termios, time

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
COLS, ROWS = 200, 60


def spawn(argv):
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
    env = dict(os.environ, TERM="xterm-256color", LINES=str(ROWS), COLUMNS=str(COLS))
    p = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=subprocess.PIPE, env=env,
                         start_new_session=True)
    os.close(slave)
    return p, master


def drain(master, quiet=0.2):
    n = 0
    while True:
        r, _, _ = select.select([master], [], [], quiet)
        if not r:
            return n
        try:
            n += len(os.read(master, 1 << 16))
        except OSError:
            return n


def run_frames(program, mode, frames):
    p, master = spawn([program, mode, str(frames)])
    total = 0
    while p.poll() is None:
        total += drain(master, 0.05)
    total += drain(master, 0.05)
    cpu = float(p.stderr.read().split()[-1])
    os.close(master)
    return total, cpu


def run_keys(program, keys):
    p, master = spawn([program, "key"])
    drain(master, 0.5)  # the first screen
    times = []
    for _ in range(keys):
        t = time.perf_counter()
        os.write(master, b"x")
        select.select([master], [], [], 2)
        times.append((time.perf_counter() - t) * 1e3)
        drain(master, 0.01)
    os.write(master, b"q")
    p.wait()
    os.close(master)
    return statistics.median(times)


def main():
    programs = {"tul": f"{BUILD}/bench/tui-cells", "curses": f"{BUILD}/bench/tui-curses"}
    for name, program in programs.items():
        one, _ = run_frames(program, "cell", 1)
        cell, _ = run_frames(program, "cell", 201)
        full, cpu = run_frames(program, "all", 200)
        latency = run_keys(program, 200)
        print(f"{name:7} one cell: {(cell - one) / 200:6.1f} B/frame   every cell: "
              f"{full / 200:8.0f} B/frame {cpu / 200:6.3f} ms CPU/frame   key to frame: {latency:5.2f} ms")


main()
