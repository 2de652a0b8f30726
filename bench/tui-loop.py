#!/usr/bin/python3
"""The text UI inside its event loop, in a 200x60 pseudo-terminal (build/tul):

- key to frame: a fullscreen window whose on-key actor changes one face's text; the time from a
  key written to the terminal to the first bytes of the frame that shows it (median of 100);
- every cell: a 200x60 text face whose whole text changes at every 30 ms timer tick for 10 s;
  the frames a second the terminal received and the process's CPU milliseconds a frame.

    bench/tui-loop.py [TUL]"""
import fcntl, os, pty, resource, select, statistics, struct, subprocess, sys, tempfile, termios, time

TUL = sys.argv[1] if len(sys.argv) > 1 else "build/tul"
COLS, ROWS = 200, 60


def spawn(script):
    d = tempfile.mkdtemp()
    with open(os.path.join(d, "s.tul"), "w") as f:
        f.write("Tul []\n" + script + "\n")
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
    p = subprocess.Popen([os.path.abspath(TUL), "s.tul"], cwd=d, stdin=slave, stdout=slave,
                         stderr=slave, env=dict(os.environ, HOME=d, TERM="xterm-256color"))
    os.close(slave)
    return p, master


def drain(master, quiet):
    n = 0
    while select.select([master], [], [], quiet)[0]:
        try:
            n += len(os.read(master, 1 << 16))
        except OSError:
            break
    return n


def key_to_frame():
    p, master = spawn("n: 0 view make face! [type: 'window size: 200x60 flags: [fullscreen] pane: reduce ["
                      "t: make face! [type: 'text size: 20x1 offset: 0x0 text: {0}]] actors: object ["
                      "on-key: func [f e] [either e/key = #\"q\" [unview] [n: n + 1 t/text: form n]]]]")
    drain(master, 1.0)
    times = []
    for _ in range(100):
        t = time.perf_counter()
        os.write(master, b"x")
        select.select([master], [], [], 2)
        times.append((time.perf_counter() - t) * 1e3)
        drain(master, 0.05)
    os.write(master, b"q")
    p.wait()
    return statistics.median(times)


def every_cell():
    p, master = spawn("n: 0 lines: [] repeat i 60 [append lines append/dup copy {} #\"a\" 199] "
                      "view make face! [type: 'window size: 200x60 flags: [fullscreen] rate: 0:0:0.03 pane: reduce ["
                      "t: make face! [type: 'text size: 200x60 offset: 0x0 para: make para! [wrap?: true]]] "
                      "actors: object [on-time: func [f e] [n: n + 1 either n > 333 [unview] "
                      "[t/text: append/dup copy {} to char! 97 + (n // 26) 12000]]]]")
    start = time.perf_counter()
    frames = 0
    while p.poll() is None:
        if select.select([master], [], [], 0.5)[0]:
            try:
                chunk = os.read(master, 1 << 20)
            except OSError:
                break
            frames += chunk.count(b"\x1b[H")  # a full frame; changed rows start with "\r"
            frames += chunk.count(b"\r\x1b[59A")
    seconds = time.perf_counter() - start
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return frames / seconds, (usage.ru_utime + usage.ru_stime) * 1e3 / max(frames, 1), frames


print(f"key to frame: {key_to_frame():.2f} ms (median of 100)")
fps, cpu, frames = every_cell()
print(f"every cell: {fps:.1f} frames/s, {cpu:.2f} ms CPU a frame ({frames} frames)")
