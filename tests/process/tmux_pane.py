"""A real terminal for the console's tests: a tmux server on a private socket (self.socket, set
by the test's own start), keys in with send-keys, the screen back with capture-pane."""
import os
import subprocess
import time


class TmuxPane:
    def tearDown(self):
        if hasattr(self, "socket"):
            subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, "-f", "/dev/null", *args],
                              capture_output=True, timeout=20).stdout.decode("utf-8", "replace")

    def screen(self):
        return self.tmux("capture-pane", "-p")

    def wait_for(self, text, timeout=10):
        end = time.time() + timeout
        while time.time() < end:
            if text in self.screen():
                return
            time.sleep(0.05)
        self.fail("not on the screen: %r\n%s" % (text, self.screen()))

    @staticmethod
    def running(pid):
        """Whether the process still runs: a zombie has ended (an orphan's may wait unreaped)."""
        try:
            with open("/proc/%d/stat" % int(pid)) as f:
                return f.read().rsplit(")", 1)[1].split()[0] != "Z"
        except OSError:
            return False

    def keys(self, *keys):
        self.tmux("send-keys", "--", *keys)  # "--": a key like -s is no option


class ScriptPane(TmuxPane):
    """A script's own folder (self.home) beside its pane: files the script or its shell writes
    there are how the tests hear from it."""

    def path(self, name):
        return os.path.join(self.home, name)

    def read(self, name):
        try:
            with open(self.path(name)) as f:
                return f.read()
        except OSError:
            return ""

    def wait_file(self, name, timeout=10):
        end = time.time() + timeout
        while time.time() < end:
            if self.read(name).strip():
                return self.read(name).strip()
            time.sleep(0.05)
        self.fail("no file %s; screen:\n%s" % (name, self.screen()))

    def go(self, line):
        with open(self.path("go.tmp"), "w") as f:
            f.write(line)
        os.rename(self.path("go.tmp"), self.path("go"))

    def flags(self, names):
        return self.tmux("display-message", "-p", "".join("#{%s}" % n for n in names)).strip()

    def program_pid(self):
        """The process the pane's shell runs (the program under test)."""
        pane = self.tmux("display-message", "-p", "#{pane_pid}").strip()
        for d in os.listdir("/proc"):
            if d.isdigit():
                try:
                    with open("/proc/%s/stat" % d) as f:
                        if f.read().rsplit(")", 1)[1].split()[1] == pane:
                            return int(d)
                except OSError:
                    pass
        self.fail("the program is not running")
