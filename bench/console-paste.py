#!/usr/bin/python3
"""A long line pasted into the console's line editor, in a 100x30 pseudo-terminal (build/tul):
the bytes the editor writes for it, the time from the paste written to the terminal to the
result line and the console's CPU time meanwhile, for a paste at the end of the line, one in
its middle (after a Left key), and the same text marked as a paste (ESC [ 200 ~ ... ESC [ 201 ~,
as a terminal sends it once the console asks), in one line and in lines of 100 characters.
Then BYTES (1 MB) marked, on one line and in lines of 100 bytes, written in pieces of 4,096
bytes as a terminal passes a paste on: the lines must cost no more time than the one line, and
the editor must write at most twice the bytes pasted.

    bench/console-paste.py [TUL] [CHARACTERS] [BYTES]"""
import fcntl, os, pty, select, struct, subprocess, sys, tempfile, termios, time

TUL = sys.argv[1] if len(sys.argv) > 1 else "build/tul"
N = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
MEGA = int(sys.argv[3]) // 100 * 100 if len(sys.argv) > 3 else 1_000_000


def spawn():
    d = tempfile.mkdtemp()
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 100, 0, 0))
    p = subprocess.Popen([os.path.abspath(TUL)], cwd=d, stdin=slave, stdout=slave, stderr=slave,
                         env=dict(os.environ, HOME=d))
    os.close(slave)
    os.set_blocking(master, False)
    return p, master


def cpu_seconds(pid):
    """The process's CPU time so far (user and system, all its threads)."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def paste(p, master, data, length, piece=1 << 30):
    """Writes the paste as the terminal takes it, at most piece bytes a write, reading what the
    editor writes meanwhile: the seconds to the result line, the console's CPU seconds, and the
    bytes written before it."""
    mark = b"== %d" % length
    out = b""
    cpu = cpu_seconds(p.pid)
    start = time.perf_counter()
    while mark not in out[-(1 << 17):]:  # the tail only: a redraw of every piece is megabytes
        w = [master] if data else []
        r, w, _ = select.select([master], w, [], 120)
        if not r and not w:
            raise SystemExit("no result")
        try:
            if w:
                data = data[os.write(master, data[:piece]):]
            if r:
                out += os.read(master, 1 << 16)
        except BlockingIOError:
            pass
    seconds = time.perf_counter() - start
    cpu = cpu_seconds(p.pid) - cpu
    prompt(master, out[out.index(mark):])
    return seconds, cpu, out.index(mark)


def prompt(master, out=b""):
    while b"\x1b[J>> " not in out:
        select.select([master], [], [], 120)
        out += os.read(master, 1 << 16)


p, master = spawn()
prompt(master)
text = ("abc\u00e9\u4e2d" * (N // 5 + 1))[:N]
body = text.encode()
lines = "\n".join(text[i:i + 100] for i in range(0, N, 100)).encode()
begin, end = b"\x1b[200~", b"\x1b[201~"
for name, before, pasted, after, length in [
        ("at the end", b'length? "', body, b'"\r', N),
        ("in the middle", b'length? ""\x1b[D', body, b"\r", N),
        ("marked, at the end", begin + b'length? "', body, b'"' + end + b"\r", N),
        ("marked, in lines of 100", begin + b"length? {", lines, b"}" + end + b"\r",
         N + lines.count(b"\n"))]:
    seconds, cpu, written = paste(p, master, before + pasted + after, length)
    print(f"{N} characters ({len(pasted)} bytes) pasted {name}: {written} bytes written "
          f"({written / N:.2f} a character), {seconds * 1e3:.0f} ms to the result, "
          f"{cpu * 1e3:.0f} ms CPU")
row = (b"0123456789abcdefghijklmnopqrstuvwxyz" * 3)[:99]
for name, pasted in [("on one line", (row + b"x") * (MEGA // 100)),
                     (f"in {MEGA // 100:,} lines", (row + b"\n") * (MEGA // 100))]:
    seconds, cpu, written = paste(p, master, begin + b"length? {" + pasted + b"}" + end + b"\r",
                                  MEGA, 4096)
    print(f"{MEGA:,} bytes pasted marked {name}, in pieces of 4,096 bytes: {written} bytes written "
          f"({written / len(pasted):.2f} a byte pasted), {seconds:.2f} s to the result, "
          f"{cpu:.2f} s CPU")
os.write(master, b"q\r")
p.wait()
