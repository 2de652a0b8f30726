"""A real terminal for the console's tests: a tmux server on a private socket (self.socket, set
by the test's own start), keys in with send-keys, the screen back with capture-pane."""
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

    def keys(self, *keys):
        self.tmux("send-keys", "--", *keys)  # "--": a key like -s is no option
