#!/usr/bin/env python3
"""Ctrl-C halts the natives that wait: `wait`, an HTTP transfer from a server that sends a byte a
second (or nothing, or whose name server never answers), a read of standard input or of a pipe
no writer opens, and `wait` in an actor of a script's window. The
console runs on a pseudo-terminal of the test's own, as its controlling terminal, so Ctrl-C is
the interrupt. Each wait is far longer than the time a halt is given, so a halt that only comes
when the wait is over fails. Ctrl-C during a native that does not look at the halt, with no
call after it on the line, or while the console's own code runs, is shown as the halt it is and
the session goes on; parse rules that never end stop."""
import os
import shutil
import signal
import socket
import socketserver
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import pty_console
from tmux_pane import ScriptPane

TUL = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/tul")
SLOW = 4 if os.environ.get("TUL_TEST_SANITIZED") else 1
pty_console.TUL = TUL
HALT_WITHIN = 8 * SLOW  # seconds; every wait below lasts 30 s or more


class Console(pty_console.Console):
    def halt(self, line):
        """Types a line that waits, Ctrl-C a moment later: "(halted)" and a prompt must follow
        well before the wait is over. Answers where the prompt ends and what came between."""
        at = self.type(line)
        time.sleep(0.5 * SLOW)
        os.write(self.master, b"\x03")
        end = self.wait_for(b"(halted)", at, HALT_WITHIN)
        end = self.wait_for(b">> ", end)
        return end, self.out[at:end]

    def wait_file(self, name, timeout=20 * SLOW):
        path = os.path.join(self.home, name)
        end = time.time() + timeout
        while not os.path.exists(path):
            if time.time() > end or self.proc.poll() is not None:
                raise AssertionError("%s never written:\n%r" % (name, self.out[-2000:]))
            time.sleep(0.005)
        os.remove(path)

    def line(self, line):
        """Types a line and waits for the prompt after it, so that nothing is typed ahead."""
        return self.wait_for(b">> ", self.type(line))

    def halt_when_written(self, line, stopped=False):
        """Types a line that writes the file go as it begins what is to be halted; Ctrl-C once
        the file is there (a moment later when a child process wrote it, so that the child is
        past the command that did). stopped: the process is stopped meanwhile, so that the halt
        is asked for inside a native that may end soon, however slow this test is. Answers what
        came between the line and the next prompt."""
        at = self.type(line)
        self.wait_file("go")
        if stopped:
            os.kill(self.proc.pid, signal.SIGSTOP)
        elif "call/" in line:
            time.sleep(0.3 * SLOW)
        os.write(self.master, b"\x03")
        if stopped:
            time.sleep(0.2)  # the terminal's SIGINT waits, pending, for the process to go on
            os.kill(self.proc.pid, signal.SIGCONT)
        end = self.wait_for(b"(halted)", at, HALT_WITHIN)
        end = self.wait_for(b">> ", end)
        return self.out[at:end]


class SlowServer(socketserver.ThreadingTCPServer):
    """Replies with headers at once and a 40-byte body a byte a second (/slow), with nothing at
    all (/silent), or with a redirect to /slow (/moved)."""
    daemon_threads = True
    allow_reuse_address = True

    class Handler(socketserver.BaseRequestHandler):
        def handle(self):
            s = self.request
            data = b""
            while b"\r\n\r\n" not in data:
                got = s.recv(4096)
                if not got:
                    return
                data += got
            path = data.split(b" ")[1]
            try:
                if path == b"/moved":
                    s.sendall(b"HTTP/1.1 302 Found\r\nLocation: /slow\r\nContent-Length: 0\r\n\r\n")
                    self.handle()  # the same connection may be kept for the next request
                elif path == b"/slow":
                    s.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n")
                    for _ in range(40):
                        s.sendall(b"x")
                        time.sleep(1)
                else:
                    time.sleep(60)
            except OSError:
                pass  # the client went away: what a halt does


class Halts(unittest.TestCase):
    def setUp(self):
        self.console = Console()
        self.console.wait_for(b">> ", 0)

    def tearDown(self):
        self.console.close()

    def quit(self):
        c = self.console
        c.type("q")
        # The sanitizer build reports what a halted transfer left at exit and ends with its status.
        self.assertEqual(c.status(), 0, c.out[-3000:].decode("utf-8", "replace"))
        self.assertNotIn(b"LeakSanitizer", c.out)

    def test_ctrl_c_halts_wait_at_once_and_the_session_goes_on(self):
        c = self.console
        at = c.type("kept: 5")
        for line in ["wait 30", "wait 0:00:45", "wait 30.5", "loop 3 [wait 30]", "wait 1e300"]:
            with self.subTest(line=line):
                at, _ = c.halt(line)
        at = c.type('print "AFTER" kept')
        c.wait_for(b"AFTER\r\n== 5", at)
        # A wait that nothing halts still lasts its time.
        at = c.type("t: now/precise wait 0.3 print 0:00:00.25 <= difference now/precise t")
        c.wait_for(b"true", at)
        self.quit()

    def test_ctrl_c_halts_an_http_transfer_that_goes_on_slowly(self):
        server = SlowServer(("127.0.0.1", 0), SlowServer.Handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        base = "http://127.0.0.1:%d" % server.server_address[1]
        c = self.console
        for line in ["read %s/slow" % base, "read/binary %s/slow" % base,
                     'write %s/slow "some data"' % base, "do %s/moved" % base,
                     "read/info %s/silent" % base]:
            with self.subTest(line=line):
                at, between = c.halt(line)
                self.assertNotIn(b"Error", between)  # the halt, not a failed request
        at = c.type('print "AFTER"')
        c.wait_for(b"AFTER", at)
        self.quit()

    def test_ctrl_c_halts_a_read_of_standard_input_or_of_a_pipe(self):
        c = self.console
        os.mkfifo(os.path.join(c.home, "fifo"))  # no writer ever comes
        for line in ["input-stdin", "read-stdin make binary! 10 10", "read %fifo", "read/binary %fifo",
                     "read/lines %fifo"]:
            with self.subTest(line=line):
                c.halt(line)
        at = c.type("1 + 1")
        c.wait_for(b"== 2", at)
        self.quit()

    def assert_kept(self):
        """The words set before the halts are all there, and the console quits as usual."""
        c = self.console
        at = c.type('print ["kept:" kept + 1]')
        c.wait_for(b"kept: 6", at)
        self.quit()

    def test_ctrl_c_during_a_native_that_does_not_look_at_the_halt_keeps_the_session(self):
        # The halt is taken at the first call after the native: none on the line, so the console's
        # own code, outside its catch, where it ended the process as an uncaught throw.
        c = self.console
        c.line("kept: 5")
        c.line('big: append/dup make string! 0 "abcdefgh" 8000000')
        for line, stopped in [
                ('call/shell/wait "touch go; sleep 30"', False),
                ('out: copy "" call/shell/output "touch go; sleep 30" out', False),
                ('s: make string! 0 write %go "" append/dup s "ab" 40000000', True),
                ('write %go "" checksum big \'sha256', True),
                ('write %go "" checksum big \'crc32', True)]:
            with self.subTest(line=line):
                between = c.halt_when_written(line, stopped)
                self.assertNotIn(b"Throw Error", between)
                self.assertNotIn(b"== ", between)  # the halt, not the line's result
        self.assert_kept()

    def test_ctrl_c_stops_parse_rules_that_never_end(self):
        c = self.console
        c.line("kept: 5")
        for line in ['write %go "" parse "a" [while [none] "a"]',
                     'write %go "" parse copy "a" [any [change "" "X" | skip]]',
                     'write %go "" parse copy "a" [any [insert "b"]]',
                     'write %go "" parse copy "a" [to [insert "x" "y"]]',
                     'write %go "" parse "a" [some [while [none] "a"] | "a"]']:
            with self.subTest(line=line):
                between = c.halt_when_written(line)
                self.assertNotIn(b"Error", between)
        self.assert_kept()

    def test_ctrl_c_while_the_console_s_own_code_runs(self):
        # The prompt and the result's prefix are the console's own code: a halt there waits and is
        # shown before the next edit, and the line typed after it runs.
        c = self.console
        c.line("kept: 5")
        for setting in ['system/console/prompt: does [write %go "" wait 1 ">> "]',
                        'system/console/result: does [write %go "" wait 1 "=="]']:
            with self.subTest(setting=setting):
                between = c.halt_when_written(setting)
                self.assertNotIn(b"Throw Error", between)
                c.line('system/console/prompt: ">> " system/console/result: "=="')
        self.assert_kept()


def can_unshare():
    return os.geteuid() == 0 and shutil.which("unshare") and subprocess.run(
        ["unshare", "-m", "true"], capture_output=True).returncode == 0


@unittest.skipUnless(can_unshare(), "needs root and unshare, for a name server of the test's own")
class LookupHalts(unittest.TestCase):
    def test_ctrl_c_halts_a_host_name_lookup_that_gets_no_answer(self):
        # A name server that never answers, named in a resolv.conf that only the console's own
        # mount namespace sees.
        dns = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        dns.bind(("127.0.0.77", 53))
        self.addCleanup(dns.close)
        conf = os.path.join(tempfile.mkdtemp(), "resolv.conf")
        with open(conf, "w") as f:
            f.write("nameserver 127.0.0.77\noptions timeout:30 attempts:2\n")
        c = Console(["unshare", "-m", "sh", "-c",
                     'mount --bind "$0" /etc/resolv.conf && exec "$1"', conf, TUL])
        self.addCleanup(c.close)
        c.wait_for(b">> ", 0)
        for _ in range(2):
            _, between = c.halt("read http://host.example.invalid/")
            self.assertNotIn(b"Error", between)
        c.type("q")
        self.assertEqual(c.status(), 0, c.out[-3000:].decode("utf-8", "replace"))


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class WindowHalts(ScriptPane, unittest.TestCase):
    def test_ctrl_c_cuts_short_a_wait_in_an_actor(self):
        self.home = tempfile.mkdtemp()
        self.socket = os.path.join(self.home, "tmux.sock")
        with open(self.path("s.tul"), "w") as f:
            f.write("Tul []\nview make face! [type: 'window size: 10x2 flags: [fullscreen] rate: 20 "
                    "actors: object [on-time: func [f e] [write %shown \"1\" wait 60]]]\n"
                    "write %done \"1\"\n")
        shell = ("cd {h}; trap : INT; export HOME={h}; {tul} s.tul; echo $? > rc; sleep 60"
                 .format(h=self.home, tul=TUL))
        self.tmux("new-session", "-d", "-x", "80", "-y", "24", "bash", "-c", shell)
        self.wait_file("shown")
        time.sleep(0.3 * SLOW)
        self.keys("C-c")
        self.assertEqual(self.wait_file("done", HALT_WITHIN), "1")
        self.assertEqual(self.wait_file("rc"), "0")


if __name__ == "__main__":
    unittest.main(verbosity=1)
