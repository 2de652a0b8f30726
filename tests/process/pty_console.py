"""The console on a pseudo-terminal of the test's own, as its controlling terminal, so Ctrl-C is
the interrupt: lines typed in, the output read back."""
import fcntl
import os
import select
import struct
import subprocess
import sys
import tempfile
import termios
import time

TUL = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/tul")
SLOW = 4 if os.environ.get("TUL_TEST_SANITIZED") else 1


class PtyOutput:
    """What a program wrote on the pseudo-terminal whose master end is self.master, read into
    self.out as a test waits for it."""

    def pump(self, timeout):
        if not select.select([self.master], [], [], timeout)[0]:
            return True
        try:
            data = os.read(self.master, 65536)
        except OSError:
            return False
        self.out += data
        return bool(data)

    def wait_for(self, text, since, timeout=20 * SLOW):
        end = time.time() + timeout
        while text not in self.out[since:]:
            if time.time() > end or not self.pump(0.05):
                raise AssertionError("not written: %r\n%r" % (text, self.out[since:][-2000:]))
        return self.out.index(text, since) + len(text)


class Console(PtyOutput):
    def __init__(self, command=None):
        self.home = tempfile.mkdtemp()
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 100, 0, 0))
        self.proc = subprocess.Popen(list(command or [TUL]), stdin=slave, stdout=slave, stderr=slave, cwd=self.home,
                                     env=dict(os.environ, HOME=self.home), start_new_session=True,
                                     preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(slave)
        self.out = b""

    def type(self, line):
        """Types a line at the prompt; answers where its echo ends."""
        at = len(self.out)
        os.write(self.master, line.encode() + b"\r")
        return self.wait_for(b"\n", at)

    def interrupt(self):
        os.write(self.master, b"\x03")

    def status(self, timeout=30 * SLOW):
        end = time.time() + timeout
        while self.proc.poll() is None and time.time() < end:
            self.pump(0.1)
        while self.pump(0.1) and self.proc.poll() is not None and select.select([self.master], [], [], 0)[0]:
            pass
        return self.proc.wait(timeout=5)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        os.close(self.master)
