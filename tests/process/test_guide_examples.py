#!/usr/bin/env python3
"""The user's guide's examples in a real terminal: the programs under examples/ and every code
block of docs/guide/*.md, each run as the guide shows it (the block's text is read from the
guide) in tmux (a private socket, an 80x24 pane, HOME a temporary folder), driven by keys and
SGR mouse reports, and read back from the screen. Console sessions are typed at the prompt (the
long sessions of language.md piped into the console) and must give the lines the guide shows;
its scripts run against the files, and the web server, the guide says they are given. A few
claims of the guide's text that no example shows are checked the same way (GuideClaims)."""
import http.server
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from tmux_pane import TmuxPane

TUL = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/tul")
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
EXAMPLES = os.path.join(ROOT, "examples")
GUIDE = os.path.join(ROOT, "docs", "guide")
# The sanitizer build is slower to start and to draw.
SLOW = 4 if os.environ.get("TUL_TEST_SANITIZED") else 1


class Pane(TmuxPane):
    """A program in an 80x24 tmux pane, started in a fresh folder (self.home) that is also its
    HOME; the pane's shell prints EXIT= and the status when the program ends."""

    def setUp(self):
        self.home = tempfile.mkdtemp()
        self.socket = os.path.join(self.home, "tmux.sock")

    def tearDown(self):
        super().tearDown()
        shutil.rmtree(self.home, ignore_errors=True)

    def run_in_pane(self, command):
        shell = ('cd "%s" && trap : INT; HOME="%s" %s; echo "EXIT=$?"; sleep 30'
                 % (self.home, self.home, command))
        self.tmux("new-session", "-d", "-x", "80", "-y", "24", "sh", "-c", shell)

    def start(self, name):
        shutil.copy(os.path.join(EXAMPLES, name), os.path.join(self.home, name))
        self.run_in_pane('"%s" %s' % (TUL, name))

    def start_script(self, text):
        """Runs text as a script (a header is put before it when it has none)."""
        if not text.startswith("Tul ["):
            text = "Tul []\n" + text
        with open(os.path.join(self.home, "s.tul"), "w") as f:
            f.write(text + "\n")
        self.run_in_pane('"%s" s.tul' % TUL)

    def rows(self, escapes=False):
        args = ["capture-pane", "-p"] + (["-e"] if escapes else [])
        return self.tmux(*args).split("\n")

    def row_has(self, n, text, timeout=1.0, escapes=False):
        """Row n holds text (the screen settles within the timeout)."""
        end = time.time() + timeout * SLOW
        while text not in self.rows(escapes)[n]:
            if time.time() > end:
                self.fail("row %d: %r not there\n%s" % (n, text, "\n".join(self.rows())))
            time.sleep(0.05)

    def shows(self, text, timeout=10):
        self.wait_for(text, timeout=timeout * SLOW)

    def line_with(self, pattern, escapes=False, timeout=5):
        """The first row that matches the regular expression (the screen settles within the
        timeout)."""
        end = time.time() + timeout * SLOW
        while True:
            for row in self.rows(escapes):
                if re.search(pattern, row):
                    return row
            if time.time() > end:
                self.fail("no row matches %r\n%s" % (pattern, self.screen()))
            time.sleep(0.05)

    def flags(self, names):
        return self.tmux("display-message", "-p", "".join("#{%s}" % n for n in names)).strip()

    def click(self, col, row, times=1):
        """Left press and release at a 1-based terminal cell, as the terminal reports them."""
        self.tmux("send-keys", "-l", "\x1b[<0;%d;%dM\x1b[<0;%d;%dm" % (col, row, col, row) * times)

    def exit_status(self):
        self.wait_for("EXIT=", timeout=5 * SLOW)
        return re.search(r"EXIT=(\d+)", self.screen()).group(1)

    def printed_before_exit(self, lines=1):
        """The lines the script printed last, before it ended with status 0."""
        self.wait_for("EXIT=0", timeout=5 * SLOW)
        screen = self.rows()
        at = next(i for i, row in enumerate(screen) if row.startswith("EXIT="))
        return screen[at - 1] if lines == 1 else screen[at - lines:at]


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class GuideExample(Pane, unittest.TestCase):
    """The programs under examples/."""

    def test_greet(self):
        self.start("greet.tul")
        self.row_has(1, "Name:", timeout=10)
        self.row_has(5, "Type a name and press Enter.")
        # The field, the window's first focusable face, has the focus: the caret stands in it.
        self.assertEqual(self.tmux("display-message", "-p", "#{cursor_x},#{cursor_y}").strip(),
                         "12,1")
        self.keys("Enter")  # Enter in a field runs its default actor, on-enter
        self.row_has(5, "Who are you?")
        self.keys("A", "d", "x", "BSpace", "a", "Enter")
        self.row_has(1, "Ada")
        self.row_has(5, "Hello, Ada!")
        # Tab to Greet, Shift-Tab back, Tab twice to Quit; Enter on a button is a click.
        self.keys("Tab")
        self.row_has(3, "\x1b[7mGreet", escapes=True)
        self.keys("BTab", "Tab", "Tab", "Enter")
        self.assertEqual(self.printed_before_exit(), "Hello, Ada!")

    def test_stopwatch(self):
        self.start("stopwatch.tul")
        self.row_has(1, "0.0 s", timeout=10)
        self.row_has(3, "Start Stop  Reset")
        time.sleep(0.3)
        self.row_has(1, "0.0 s")  # no rate yet: no timer
        self.keys("Space")  # Start has the focus: rate 10
        end = time.time() + 3 * SLOW
        while re.search(r"(\d+)\.(\d) s", self.rows()[1]).group(0) in ("0.0 s", "0.1 s", "0.2 s"):
            self.assertLess(time.time(), end, "\n".join(self.rows()))
            time.sleep(0.05)
        self.assertIn("#", self.rows()[1])
        self.keys("Tab", "Space")  # Stop: rate none
        time.sleep(0.2 * SLOW)
        stopped = self.rows()[1]
        time.sleep(0.4)
        self.assertEqual(self.rows()[1], stopped)
        self.keys("Tab", "Space")  # Reset
        self.row_has(1, "0.0 s")
        self.keys("Escape")
        self.assertEqual(self.printed_before_exit(), "0.0 s")

    def test_canvas(self):
        self.start("canvas.tul")
        self.row_has(10, "Bold, italic, underlined, coloured", timeout=10)
        rows = self.rows()
        self.assertEqual(rows[1][1:31], "┌" + "─" * 28 + "┐")
        self.assertEqual(rows[2][3:11], "┌──────┐")
        self.assertEqual(rows[7][3:8], "cells")
        self.assertEqual(rows[8][1:31], "└" + "─" * 28 + "┘")
        self.assertIn("█", rows[4][12:30])  # the line and the circle: full blocks
        styled = self.rows(escapes=True)[10]
        for sgr, word in (("1", "Bold"), ("3", "italic"), ("4", "underlined"),
                          ("38;5;196", "coloured")):
            self.assertRegex(styled, "\x1b\\[%sm(\x1b\\[[0-9;]*m)*%s" % (sgr, word))

        def fill():
            row = self.rows(escapes=True)[3]
            return set(re.findall(r"\x1b\[48;5;(\d+)m", row)) - {"16"}
        self.assertEqual(fill(), {"196"})  # tul, 255.0.0
        self.keys("Space")
        end = time.time() + 2 * SLOW
        while fill() != {"28"}:  # leaf, 0.128.0
            self.assertLess(time.time(), end, fill())
            time.sleep(0.05)
        self.keys("Escape")
        self.wait_for("EXIT=0", timeout=5 * SLOW)

    def test_mouse(self):
        self.start("mouse.tul")
        self.row_has(1, "nothing yet", timeout=10)
        self.click(5, 3)  # pane cell 4x2: the base at 1x1 sees 3x1
        self.row_has(1, "down at 3x1")
        time.sleep(0.6)  # past the double-click time: the next two clicks make a pair
        self.click(5, 3, times=2)
        self.row_has(1, "double click")
        self.tmux("send-keys", "-l", "\x1b[<65;5;3M")  # wheel down
        self.row_has(1, "wheel -1.0")
        self.click(3, 9)  # the list's second row
        self.row_has(1, "picked banana")
        self.keys("Down")  # the click gave the list the focus
        self.row_has(1, "picked cherry")
        self.keys("Tab", "Space")
        self.row_has(1, "ripe: true")
        self.row_has(7, "\U0001F795 ripe")
        self.keys("Tab", "Tab", "Space")
        self.row_has(1, "large")
        self.row_has(11, "\u25c9 large")
        self.keys("BTab", "Space")  # the other radio of the pane is cleared
        self.row_has(9, "\u25c9 small")
        self.row_has(11, "\u25cb large")
        self.keys("Escape")
        self.wait_for("EXIT=0", timeout=5 * SLOW)



def guide_blocks():
    """The code blocks of docs/guide/*.md (indented four spaces or more after a blank line), as
    (file, line, text) with their indent taken off."""
    blocks = []
    for name in sorted(f for f in os.listdir(GUIDE) if f.endswith(".md")):
        with open(os.path.join(GUIDE, name), encoding="utf-8") as f:
            lines = f.read().split("\n")
        i = 0
        while i < len(lines):
            if lines[i].startswith("    ") and lines[i].strip() and not lines[i - 1].strip():
                j = i
                while j < len(lines) and (lines[j].startswith("    ") or not lines[j].strip()):
                    j += 1
                body = lines[i:j]
                while not body[-1].strip():
                    body.pop()
                indent = min(len(l) - len(l.lstrip()) for l in body if l.strip())
                blocks.append((name, i + 1, "\n".join(l[indent:] for l in body)))
                i = j
            else:
                i += 1
    return blocks


# Each code block of the guide, found by a text that only it holds, and the test that runs it
# (test_example_ and the key).
GUIDE_EXAMPLES = {
    "starting": ("console.md", "make run "),
    "script": ("console.md", 'Title: "Greet"'),
    "where": ("console.md", 'Title: "Where"'),
    "func_session": ("console.md", ">> f: func"),
    "labels": ("draw.md", "spot: fill-pen"),
    "rich_text": ("draw.md", "rich-text 40x1"),
    "rtd_session": ("draw.md", ">> rtd-layout/only"),
    "hello": ("view.md", 'Title: "Hello"'),
    "layout": ("view.md", 'text "Name:"'),
    "values": ("view.md", "view compose"),
    "tab_panel": ("view.md", "tab-panel 30x3"),
    "focus": ("view.md", "set-focus name"),
    "actors": ("view.md", 'button "OK" [print "clicked"]'),
    "react": ("view.md", "hello: text 30 react"),
    "mouse": ("view.md", "mouse-event?: true"),
    "timer": ("view.md", "clock: text 12"),
    "lang_values": ("language.md", ">> type? 17-Dec-2026"),
    "lang_blocks": ("language.md", ">> code: [1 + 2]"),
    "lang_control": ("language.md", '>> if 0 ["zero'),
    "lang_words": ("language.md", ">> total: 10"),
    "lang_functions": ("language.md", ">> double: func"),
    "lang_series": ("language.md", ">> s: [10 20 30 40]"),
    "lang_parse": ("language.md", ">> digit: charset"),
    "app_log": ("language.md", "09:14:09 WARN"),
    "levels": ("language.md", 'Title: "Log levels"'),
    "levels_output": ("language.md", "5 lines"),
    "lang_errors": ("language.md", ">> err: try [1 / 0]"),
    "lang_files": ("language.md", ">> write %notes.txt"),
    "lang_call": ("language.md", '>> call/output "echo hi"'),
    "backup": ("language.md", 'Title: "Backup"'),
    "backup_output": ("language.md", "2 files copied"),
    "stars": ("language.md", 'Title: "Stars"'),
    "stars_output": ("language.md", "tul has 42 stars"),
    "lang_json": ("language.md", ">> data: load-json"),
}
# Blocks that are a script's input or output, checked by the script's test.
PART_OF = {"app_log": "levels", "levels_output": "levels", "backup_output": "backup",
           "stars_output": "stars"}


class Replies(http.server.BaseHTTPRequestHandler):
    """The web server of the guide's HTTP example: its one page, the JSON text the guide says
    the server gives."""
    protocol_version = "HTTP/1.1"
    body = b""

    def log_message(self, *args):
        pass

    def do_GET(self):
        found = self.path == "/repos/tul"
        body = Replies.body if found else b"{}"
        self.send_response(200 if found else 404)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class GuideText(Pane, unittest.TestCase):
    """Every code block of docs/guide/ runs, and gives what the guide says it gives."""

    def example(self, key):
        name, marker = GUIDE_EXAMPLES[key]
        found = [text for f, _, text in guide_blocks() if f == name and marker in text]
        self.assertEqual(len(found), 1, "%s: %r" % (name, marker))
        return found[0]

    def test_every_block_has_its_test(self):
        for name, line, text in guide_blocks():
            keys = [k for k, (f, marker) in GUIDE_EXAMPLES.items() if f == name and marker in text]
            self.assertEqual(len(keys), 1, "%s:%d runs in no test (or in two):\n%s"
                             % (name, line, text))
            self.assertTrue(hasattr(self, "test_example_" + PART_OF.get(keys[0], keys[0])),
                            keys[0])

    def session(self, text):
        """Types a console session's input at the prompt (after ">> ", or after the open
        delimiter's prompt of a line that goes on) and waits for the screen to show the whole
        session as the guide does, below the banner."""
        self.run_in_pane('"%s"' % TUL)
        self.shows(">>")
        lines = text.split("\n")
        for line in lines:
            if line.startswith(">> "):
                self.tmux("send-keys", "-l", line[3:])
                self.keys("Enter")
            elif re.match(r"[\[{(]    ", line):
                self.tmux("send-keys", "-l", line[5:])
                self.keys("Enter")
        end = time.time() + 5 * SLOW
        while self.rows()[3:3 + len(lines)] != lines:
            if time.time() > end:
                self.assertEqual(self.rows()[3:3 + len(lines)], lines)
            time.sleep(0.05)

    def piped_session(self, text):
        """A console session typed with the console's input piped, for sessions longer than the
        pane: the console then shows no prompt, so the transcript is rebuilt from the inputs and
        what each printed, and compared with the guide's. The guide shows an error report's
        first line only: its Where, Near and Stack lines and the blank line after it are left
        out."""
        inputs = []
        for line in text.split("\n"):
            if line.startswith(">> "):
                inputs.append([line])
            elif re.match(r"[\[{(]    ", line):
                inputs[-1].append(line)
        mark = "\x01"  # printed after each input: what lies between two is one input's output
        feed = "".join("\n".join([i[0][3:]] + [l[5:] for l in i[1:]]) + '\nprin "^(1)"\n'
                       for i in inputs)
        out = subprocess.run([TUL], input=feed, capture_output=True, text=True, cwd=self.home,
                             env=dict(os.environ, HOME=self.home), timeout=60)
        outputs = out.stdout.split("\n", 3)[3].split(mark)  # after the banner
        self.assertEqual(len(outputs), len(inputs) + 1, out.stdout)
        lines = []
        for typed, printed in zip(inputs, outputs):
            lines += typed
            lines += [l for l in printed.split("\n")
                      if l.strip() and not re.match(r"\*\*\* (Where|Near|Stack)", l)]
        self.assertEqual("\n".join(lines), text)

    def run_script(self, name, text):
        """Runs a script of the guide as `build/tul name` in the test's folder: its output."""
        with open(os.path.join(self.home, name), "w") as f:
            f.write(text + "\n")
        out = subprocess.run([TUL, name], capture_output=True, text=True, cwd=self.home,
                             env=dict(os.environ, HOME=self.home), timeout=60)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        return out.stdout

    # console.md

    def test_example_starting(self):
        for line in self.example("starting").split("\n"):
            command = line.split("#")[0].split()
            with self.subTest(line=line):
                if command[:2] == ["make", "run"]:
                    # Only what make would run: the last command is the program with ARGS.
                    # Run from `make test`, make would print the folders it enters and leaves.
                    env = {k: v for k, v in os.environ.items()
                           if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
                    out = subprocess.run(["make", "-n", "--no-print-directory"] + command[1:],
                                         cwd=ROOT, env=env, capture_output=True, text=True,
                                         timeout=60).stdout
                    args = " ".join(a[5:] for a in command[2:] if a.startswith("ARGS="))
                    self.assertEqual(out.strip().split("\n")[-1], ("./build/tul " + args).strip())
                elif len(command) == 1:
                    out = subprocess.run([TUL], input="", capture_output=True, text=True,
                                         cwd=self.home, timeout=30)
                    self.assertIn("--== Tul", out.stdout)
                    self.assertEqual(out.returncode, 0)
                else:
                    # The arguments reach the script as the guide says.
                    with open(os.path.join(self.home, "script.tul"), "w") as f:
                        f.write("Tul [] probe system/options/args probe system/script/args\n")
                    out = subprocess.run(line.replace("build/tul", '"%s"' % TUL), shell=True,
                                         capture_output=True, text=True, cwd=self.home,
                                         timeout=30)
                    self.assertEqual(out.stdout, '["one" "two three"]\n{one "two three"}\n')

    def test_example_script(self):
        with open(os.path.join(self.home, "greet.tul"), "w") as f:
            f.write(self.example("script") + "\n")
        out = subprocess.run([TUL, "greet.tul"], capture_output=True, text=True, cwd=self.home,
                             timeout=30)
        self.assertEqual((out.stdout, out.returncode), ("Hello\n", 0))

    def test_example_where(self):
        # The page says where to save the script and how to run it: both are taken from it.
        with open(os.path.join(GUIDE, "console.md")) as f:
            text = " ".join(f.read().split())
        saved = re.search(r"save the script below as `([^`]+)`", text).group(1)
        command = re.search(r"run `build/tul ([^`]+)`", text).group(1).split()
        self.assertEqual(command[0], saved)
        folder = os.path.dirname(saved)
        os.mkdir(os.path.join(self.home, folder))
        with open(os.path.join(self.home, saved), "w") as f:
            f.write(self.example("where") + "\n")
        # what-dir is the folder's real path, PWD the shell's name for it. A relative name is
        # from the shell's folder, an absolute one stands as it is.
        real = os.path.realpath(self.home)
        for arg, full in ((command[1], self.home + "/" + command[1]),
                          ("../up.txt", os.path.dirname(self.home) + "/up.txt"),
                          ("/tmp/x/../notes.txt", "/tmp/notes.txt")):
            with self.subTest(arg=arg):
                # From the shell, as the guide runs it: the shell sets PWD.
                out = subprocess.run('cd "%s" && "%s" %s %s' % (self.home, TUL, saved, arg),
                                     shell=True, capture_output=True, text=True, timeout=30)
                self.assertEqual(out.stdout.split("\n"),
                                 [real + "/" + folder + "/", self.home + "/", full, ""], out.stderr)

    def test_example_func_session(self):
        self.session(self.example("func_session"))

    # draw.md

    def test_example_labels(self):
        self.start_script(self.example("labels"))
        self.shows("Swap")

        def fill():  # the colours of the box's middle row, less the base's gray
            return set(re.findall(r"\x1b\[48;5;(\d+)m", self.rows(escapes=True)[3])) - {"244"}
        self.assertEqual(fill(), {"196"})  # tul, 255.0.0
        self.keys("Space")  # Swap has the focus
        end = time.time() + 2 * SLOW
        while "28" not in fill():  # leaf, 0.128.0
            self.assertLess(time.time(), end, fill())
            time.sleep(0.05)
        self.assertNotIn("196", fill())
        self.keys("Escape")
        self.assertEqual(self.exit_status(), "0")

    def test_example_rich_text(self):
        self.start_script(self.example("rich_text"))
        self.shows("Bold, italic, underlined, red")
        styled = self.line_with("Bold", escapes=True)
        for sgr, word in (("1", "Bold"), ("3", "italic"), ("4", "underlined"),
                          ("38;5;196", "red")):
            self.assertRegex(styled, "\x1b\\[%sm(\x1b\\[[0-9;]*m)*%s" % (sgr, word))
        self.keys("Escape")
        self.assertEqual(self.exit_status(), "0")

    def test_example_rtd_session(self):
        self.session(self.example("rtd_session"))

    # language.md

    def test_literal_table(self):
        """Each literal of the table of literal forms is of the datatype the table gives."""
        with open(os.path.join(GUIDE, "language.md"), encoding="utf-8") as f:
            rows = [l for l in f.read().split("\n") if re.match(r"\| `.*\| \w+!", l)]
        cases = []
        for row in rows:
            written, types = row.split(" | ")[:2]
            literals = re.findall(r"`([^`]+)`", written)
            types = types.split(", ")
            for literal, kind in zip(literals, types * len(literals) if len(types) == 1
                                     else types):
                cases.append((literal, kind))
        self.assertGreater(len(cases), 30)
        with open(os.path.join(self.home, "t.tul"), "w") as f:
            f.write("Tul []\n" + "".join("print mold type? first [%s]\n" % l for l, _ in cases))
        out = subprocess.run([TUL, "t.tul"], capture_output=True, text=True, cwd=self.home,
                             timeout=30)
        self.assertEqual(list(zip([l for l, _ in cases], out.stdout.split("\n"))), cases,
                         out.stderr)

    def test_example_lang_values(self):
        self.piped_session(self.example("lang_values"))

    def test_example_lang_blocks(self):
        self.piped_session(self.example("lang_blocks"))

    def test_example_lang_control(self):
        self.piped_session(self.example("lang_control"))

    def test_example_lang_words(self):
        self.piped_session(self.example("lang_words"))

    def test_example_lang_functions(self):
        self.piped_session(self.example("lang_functions"))

    def test_example_lang_series(self):
        self.piped_session(self.example("lang_series"))

    def test_example_lang_parse(self):
        self.piped_session(self.example("lang_parse"))

    def test_example_levels(self):
        with open(os.path.join(self.home, "app.log"), "w") as f:
            f.write(self.example("app_log") + "\n")
        self.assertEqual(self.run_script("levels.tul", self.example("levels")),
                         self.example("levels_output") + "\n")

    def test_example_lang_errors(self):
        self.piped_session(self.example("lang_errors"))

    def test_example_lang_files(self):
        self.piped_session(self.example("lang_files"))

    def test_example_lang_call(self):
        self.piped_session(self.example("lang_call"))

    @unittest.skipUnless(shutil.which("tar"), "tar is not installed")
    def test_example_backup(self):
        # notes/ as the guide says: two files and a folder, which is left out.
        os.makedirs(os.path.join(self.home, "notes", "drafts"))
        for name in ("ideas.txt", "todo.txt"):
            with open(os.path.join(self.home, "notes", name), "w") as f:
                f.write(name)
        self.assertEqual(self.run_script("backup.tul", self.example("backup")),
                         self.example("backup_output") + "\n")
        with open(os.path.join(self.home, "backup", "todo.txt")) as f:
            self.assertEqual(f.read(), "todo.txt")

    def test_example_stars(self):
        # The guide's server is this one, with the page the guide says it gives.
        with open(os.path.join(GUIDE, "language.md"), encoding="utf-8") as f:
            Replies.body = re.search(r"Given `(\{.*\})`", f.read()).group(1).encode()
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Replies)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            script = self.example("stars").replace(
                "https://api.example.com", "http://127.0.0.1:%d" % server.server_address[1])
            self.assertEqual(self.run_script("stars.tul", script),
                             self.example("stars_output") + "\n")
            # Another status than 200 is a reply too.
            self.assertEqual(self.run_script("gone.tul", script.replace("/tul ", "/gone ")),
                             "the server answered 404\n")
        finally:
            server.shutdown()
            server.server_close()

    def test_example_lang_json(self):
        self.piped_session(self.example("lang_json"))

    # view.md

    def test_example_hello(self):
        self.start_script(self.example("hello"))
        self.line_with(r"^ Hello +Close$")
        self.keys("Enter")  # Close has the focus
        self.assertEqual(self.printed_before_exit(), "closed")

    def test_example_layout(self):
        self.start_script(self.example("layout"))
        self.line_with(r"Name: +\x1b\[48;5;250m {20}", escapes=True)  # a silver field
        self.keys("A", "d", "a", "Tab", "Enter")  # OK prints the field's text
        self.shows("Ada\n")
        self.keys("Escape")
        self.assertEqual(self.exit_status(), "0")

    def test_example_values(self):
        self.start_script(self.example("values"))
        self.line_with(r"^ 24 +13 +36 +Close$")
        self.keys("Enter")
        self.assertEqual(self.exit_status(), "0")

    def test_example_tab_panel(self):
        self.start_script(self.example("tab_panel"))
        self.shows("first")
        self.keys("Space")  # the button: page 2 shows
        self.shows("second")
        self.assertNotIn("first", self.screen())
        self.keys("Tab", "Tab", "x")  # to the tab-panel, into its page: the page shown
        self.shows("secondx")
        self.keys("Escape")
        self.assertEqual(self.exit_status(), "0")

    def test_example_focus(self):
        self.start_script(self.example("focus") + "\nprint name/text")
        self.shows("Skip")
        self.keys("A", "d", "a")
        self.shows("Ada")
        self.keys("Escape")
        self.assertEqual(self.printed_before_exit(), "Ada")

    def test_example_actors(self):
        # The lines are faces of one window; the mouse on for on-down.
        self.start_script("system/view/platform/mouse-event?: true\nview [\n%s\n]"
                          % self.example("actors"))
        self.line_with("^ OK ")
        # Button 5, field 10 and a cell between: the base's cell 3x1 is at column 21 of row 2
        # (0-based; the window's own edge is column 0). What the actors print goes above the
        # window, so the click comes first.
        self.click(21 + 1, 2 + 1)
        self.shows("3x1")
        self.keys("Space", "Tab", "h", "i", "Enter")  # the button, then the first field
        self.keys("Tab", "Down", "Tab", "q")  # the list, then the second field
        self.shows('key #"q"')
        self.assertEqual(self.rows()[:5], ["3x1", "clicked", "hi", "b", 'key #"q"'])
        self.keys("Escape")
        self.assertEqual(self.exit_status(), "0")

    def test_example_react(self):
        self.start_script(self.example("react"))
        # The field starts with an empty text: no none before anything is typed.
        self.line_with(r"^ +Hello$")
        self.assertNotIn("none", self.screen())
        self.keys("A", "d", "a")
        self.shows("Hello Ada")
        self.keys("Escape")
        self.assertEqual(self.exit_status(), "0")

    def test_example_mouse(self):
        self.start_script(self.example("mouse"))
        self.shows("click me")
        self.assertEqual(self.flags(["mouse_any_flag", "mouse_sgr_flag"]), "11")
        self.click(2 + 4, 2 + 1)  # 1-based: the base's cell 4x1
        self.shows("4x1")
        self.keys("Escape")
        self.assertEqual(self.exit_status(), "0")

    def test_example_timer(self):
        self.start_script(self.example("timer"))
        clock = r"^ (\d+:\d\d:\d\d)"
        first = re.search(clock, self.line_with(clock)).group(1)
        end = time.time() + 3 * SLOW
        while first == re.search(clock, self.line_with(clock)).group(1):  # one a second
            self.assertLess(time.time(), end)
            time.sleep(0.05)
        self.keys("Escape")
        self.assertEqual(self.exit_status(), "0")



@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class GuideClaims(Pane, unittest.TestCase):
    """What the guide's text says of faces, keys and errors where no example shows it."""

    def test_claims_without_a_terminal(self):
        cases = [
            # `default`: the field's data from the start, shown over the text given.
            ('layout [f: field "abc" default 0] reduce [f/text f/data]', '["0" 0]'),
            # A field's text is none until a key reaches it; an empty text given is a string.
            ('layout [f: field 10 g: field 10 ""] reduce [f/text g/text]', '[none ""]'),
            # `focus` sets the window's `selected`.
            ("w: layout [a: button b: field focus] same? w/selected b", "true"),
            # VID takes values: an expression or a paren is an error; `data` takes one.
            ("n: 12 e: try [layout [text form n]] e/id", "vid-invalid-syntax"),
            ("e: try [layout [text (form n)]] e/id", "vid-invalid-syntax"),
            ("layout [t: text data n * 3] t/text", '"36"'),
            # A Draw block that holds itself: at `layout` through VID, and for `draw`.
            ("d: [box 0x0 2x2] append/only d d e: try [layout [base draw d]] e/id",
             "stack-overflow"),
            ("e: try [draw 5x5 d] e/id", "draw-infinite"),
        ]
        with open(os.path.join(self.home, "c.tul"), "w") as f:
            f.write("Tul []\n" + "".join("print mold/flat do [%s]\n" % c for c, _ in cases))
        out = subprocess.run([TUL, "c.tul"], capture_output=True, text=True, cwd=self.home,
                             timeout=30)
        self.assertEqual(out.stdout.split("\n")[:-1], [r for _, r in cases], out.stderr)
        # `? pri` lists the words that hold the text, not only those that start with it.
        out = subprocess.run([TUL], input="? pri\n", capture_output=True, text=True,
                             cwd=self.home, env=dict(os.environ, HOME=self.home), timeout=30)
        names = [line.split()[0] for line in out.stdout.split("\n")[3:] if line.strip()]
        self.assertIn("print", names)
        self.assertIn("_private-dir", names)
        self.assertTrue(all("pri" in name for name in names), names)

    def test_backdrop_an_empty_field_and_the_mouse_off(self):
        self.start_script('view [backdrop navy text "on navy" field 10 button "Close" [unview]'
                          ' return panel 20x2 navy [text "in a panel"]]')
        self.shows("in a panel")
        # Navy (18) under the text only: nothing between the faces, nothing for the empty
        # field (ten cells); the panel paints its whole box.
        self.line_with("^ \x1b\\[48;5;18mon navy {3}\x1b\\[49m {12}Close$", escapes=True)
        self.line_with("^ \x1b\\[48;5;18m {20}\x1b\\[49m$", escapes=True)
        self.line_with("^ \x1b\\[48;5;18m in a panel {9}\x1b\\[49m$", escapes=True)
        self.assertEqual(self.flags(["mouse_any_flag", "mouse_sgr_flag"]), "00")
        self.keys("Escape")
        self.assertEqual(self.exit_status(), "0")

    def test_view_no_wait_draws_nothing_until_do_events(self):
        self.start_script('view/no-wait [text "drawn"]\nprint "returned"\nwait 0.5\n'
                          'print "waited"\nwait 2\ndo-events')
        self.shows("waited")
        self.assertNotIn("drawn", self.screen())
        self.shows("drawn")
        self.keys("Escape")
        self.assertEqual(self.exit_status(), "0")

    def test_focus_leaves_the_focus_on_the_first_face(self):
        self.start_script("view [a: field 10 silver b: field 10 silver focus]\n"
                          "print mold reduce [a/text b/text]")
        self.line_with("\x1b\\[48;5;250m", escapes=True)
        self.keys("x", "Escape")
        self.assertEqual(self.printed_before_exit(), '["x" none]')

    def test_a_disabled_first_face_holds_every_key(self):
        self.start_script('view [b: button "Off" disabled [print "clicked"] f: field 10 silver]\n'
                          'print ["typed" mold f/text]')
        self.shows("Off")
        self.keys("x", "Tab", "y", "Space", "Escape")
        time.sleep(0.5 * SLOW)
        self.assertNotIn("EXIT=", self.screen())
        self.keys("C-c")
        self.assertEqual(self.printed_before_exit(), "typed none")

    def test_escape_in_an_alert_closes_every_window(self):
        self.start_script('view [button "Ask" [alert "Sure?" print "after the alert"]]\n'
                          'print ["view returned" length? system/view/screens/1/pane]')
        self.shows("Ask")
        self.keys("Space")
        self.shows("Sure?")
        self.keys("Escape")
        self.assertEqual(self.printed_before_exit(2), ["after the alert", "view returned 0"])

    def test_ctrl_c_closes_the_window(self):
        self.start_script('view [button "Loop" [forever [wait 0.01]]]\n'
                          'print ["view returned" length? system/view/screens/1/pane]')
        self.shows("Loop")
        self.keys("Space")
        time.sleep(0.2 * SLOW)
        self.keys("C-c")
        self.assertEqual(self.printed_before_exit(), "view returned 0")

    def test_tab_panel_pages_switch_by_selected_and_a_new_pane_only(self):
        self.start_script(
            'view [tp: tab-panel 30x3 select 1 ["One" [text "first"] "Two" [text "second"]]\n'
            '    b: button "Two" [tp/selected: 2 b/text: "set"]\n'
            '    tab-panel 20x3 ["Three" [text "third"]]]')  # no `select`: no page
        self.shows("first")
        # The first tab-panel has the focus: no key switches its pages.
        self.keys("Right", "Down", "PageDown", "Enter", "Space", "2")
        self.keys("Tab", "Space")  # the button: `selected` alone
        self.shows("set")
        screen = self.screen()
        self.assertIn("first", screen)
        self.assertNotIn("second", screen)
        self.assertNotIn("third", screen)
        self.keys("Escape")
        self.assertEqual(self.exit_status(), "0")


if __name__ == "__main__":
    unittest.main()
