#!/usr/bin/env python3
"""The console for real: the line editor in a terminal (tmux on a private socket), piped input,
scripts from the command line, the settings file and the exit statuses."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import pty_console
from tmux_pane import TmuxPane

TUL = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/tul")
pty_console.TUL = TUL


def run(args=(), stdin=b"", home=None, cwd=None):
    home = home or tempfile.mkdtemp()
    p = subprocess.run([TUL, *args], input=stdin, capture_output=True, timeout=60, cwd=cwd,
                       env=dict(os.environ, HOME=home))
    return p.returncode, p.stdout.decode("utf-8", "replace")


# The acceptance cases: shell lines with `tul` on the PATH, and their exact output.
ACCEPTANCE = [
    ('cd "$(mktemp -d)" && printf \'1 + 2 * 3\\n\' | HOME=$PWD timeout 20 tul | grep \'^==\'',
     '== 9'),
    ('cd "$(mktemp -d)" && printf \'print "hi"\\n\' | HOME=$PWD timeout 20 tul | grep -c \'^==\'',
     '0'),
    ('d=$(mktemp -d) && printf \'Tul [Title: "t"]\\nprint 1 + 1\\n\' > $d/s.tul && HOME=$d timeout 20 tul $d/s.tul </dev/null; echo "rc=$?"',
     'rc=0'),
    ('d=$(mktemp -d) && printf \'Tul []\\n1 / 0\\n\' > $d/s.tul && HOME=$d timeout 20 tul $d/s.tul </dev/null >/dev/null 2>&1; echo "rc=$?"',
     'rc=254'),
    ("d=$(mktemp -d) && printf 'print 1\\n' > $d/h.tul && HOME=$d timeout 20 tul $d/h.tul </dev/null",
     '*** Error: Tul header not found!'),
    ('cd "$(mktemp -d)" && printf \'length? {x\\ny}\\n\' | HOME=$PWD timeout 20 tul | grep \'^==\'',
     '== 3'),
    ('d=$(mktemp -d) && printf \'Tul []\\nprint "a"\\n\' > $d/s.tul && printf \'print "after"\\n\' | HOME=$d timeout 20 tul --catch $d/s.tul | tail -n 1',
     'after'),
    # a caught error as a script's result is no failure; no report names the console's own code
    ('cd "$(mktemp -d)" && printf \'Tul []\\nerr: try [1 / 0]\\n\' > c.tul; printf \'Tul []\\n1 / 0\\n\' > u.tul; HOME=$PWD tul c.tul > /dev/null 2>&1; a=$?; HOME=$PWD tul u.tul > /dev/null 2>&1; echo "caught $a, escaped $?"',
     'caught 0, escaped 254'),
    ('cd "$(mktemp -d)" && printf \'z: [1\\n]]\\n\' | HOME=$PWD tul > p.txt 2>&1; printf \'Tul []\\nf: does [1 / 0]\\ntry [f]\\n\' > c.tul; HOME=$PWD tul c.tul > c.txt 2>&1; printf \'Tul []\\nx: 1\\ny: (2\\n\' > s.tul; HOME=$PWD tul s.tul > s.txt 2>&1; echo "console names: $(cat p.txt c.txt s.txt | grep -a \'Near\\|Stack\' | grep -ac \'launch\\|cli-console\\|eval-command\\|do-command\\|do code\')"',
     'console names: 0'),
    # control characters in listings, syntax errors and results are shown escaped, never raw
    ('cd "$(mktemp -d)" && : > "$(printf \'x\\033[2Jy\')"; printf \'ls\\nll\\n\' | HOME=$PWD tul 2>&1 | grep -c "$(printf \'\\033\')" | sed s/^/n=/',
     'n=0'),
    ('cd "$(mktemp -d)" && printf \'%s\\n\' \'load rejoin ["#(" #"^(1B)" "]0;T" #"^(07)" ")"]\' | HOME=$PWD tul 2>&1 | grep -c "$(printf \'\\033\')" | sed s/^/n=/',
     'n=0'),
    ('cd "$(mktemp -d)" && printf \'%s\\n\' \'to tag! rejoin ["a" #"^(1B)" "]0;T" #"^(07)" "b"]\' \'to email! rejoin ["a" #"^(9B)" "@b"]\' | HOME=$PWD tul 2>&1 | grep -c -e "$(printf \'\\033\')" -e "$(printf \'\\302\\233\')" | sed s/^/n=/',
     'n=0'),
    # a question or a prompt of several lines is written once, the answer edited on its last row
    ("""cd "$(mktemp -d)" && export HOME=$PWD; S=q1$$; tmux -L $S -f /dev/null new-session -d -x 80 -y 24 "${TUL:-tul}"; sleep 2; tmux -L $S send-keys -l 'a: ask "Choose:^/1) tea^/> "'; tmux -L $S send-keys Enter; sleep 1; tmux -L $S send-keys -l 'teax'; tmux -L $S send-keys BSpace Left Left; sleep 1; p=$(tmux -L $S capture-pane -p); tmux -L $S send-keys Enter; sleep 0.5; tmux -L $S kill-server; echo "question: $(echo "$p" | grep -c '^Choose:$') $(echo "$p" | grep -c '^1) tea$'), answer: $(echo "$p" | grep -c '^> tea$')\"""",
     'question: 1 1, answer: 1'),
    ("""cd "$(mktemp -d)" && export HOME=$PWD; S=q2$$; tmux -L $S -f /dev/null new-session -d -x 80 -y 24 "${TUL:-tul}"; sleep 2; tmux -L $S send-keys -l 'system/console/prompt: "tul^/>> "'; tmux -L $S send-keys Enter; sleep 1; tmux -L $S send-keys -l 'print 6 * 7x'; tmux -L $S send-keys BSpace Home; sleep 1; p=$(tmux -L $S capture-pane -p); tmux -L $S kill-server; echo "prompt rows: $(echo "$p" | grep -c '^tul$'), line: $(echo "$p" | grep -c '^>> print 6 \* 7$')\"""",
     'prompt rows: 1, line: 1'),
    # Alt and a character that is not ASCII, sent with an ESC prefix, types nothing into the line
    ("""cd "$(mktemp -d)" && export HOME=$PWD; (sleep 1; printf 'print 42'; sleep 0.3; printf '\\033\\303\\251'; sleep 0.3; printf '\\033\\344\\270\\255'; sleep 0.3; printf '\\r'; sleep 0.5; printf 'q\\r'; sleep 0.5) | timeout 20 script -qfc tul /dev/null | tr -d '\\r' | grep -c '^42$'""",
     '1'),
    # a script named with a byte that is not UTF-8 is the file that runs, and such an argument
    # names the same file for the script
    ('cd "$(mktemp -d)" && n=$(printf \'run\\351.tul\'); printf \'Tul []\\nprint "ran"\\n\' > "$n"; HOME=$PWD tul "$n" 2>&1 | LC_ALL=C tr -c \'[:print:]\\n\' \'?\'',
     'ran'),
    ('cd "$(mktemp -d)" && n=$(printf \'d\\351.txt\'); printf \'DATA\' > "$n"; printf \'Tul []\\nprint read to-tul-file first system/options/args\\n\' > t.tul; HOME=$PWD tul t.tul "$n" 2>&1 | LC_ALL=C tr -c \'[:print:]\\n\' \'?\'',
     'DATA'),
]

# A window opened at a console whose output goes through a pipe (a logged session) is shown,
# Escape closes it, and the session goes on.
LOGGED_WINDOW = (
    'cd "$(mktemp -d)" && export HOME=$PWD && (sleep 1; printf \'view compose [text (rejoin ["wi" "ndow"])]\\r\'; '
    'sleep 1.5; printf \'\\033\'; sleep 1.5; printf \'print 1 + 2\\r\'; sleep 0.5; printf \'q\\r\'; sleep 1) | '
    'timeout 30 script -qfec \'stty cols 100 rows 30; tul | cat\' /dev/null | tr -d \'\\r\' > o; '
    'grep -q \'print 1 + 2\' .tul/Tul-Console/console-cfg.tul && h=saved || h=lost; '
    'echo "shown: $(grep -c \'window\' o), printed: $(grep -c \'^3$\' o), history $h"')


class Acceptance(unittest.TestCase):
    def test_cases(self):
        env = dict(os.environ, PATH=os.path.dirname(TUL) + ":" + os.environ["PATH"])
        for line, out in ACCEPTANCE:
            with self.subTest(line=line):
                p = subprocess.run(["bash", "-c", line], capture_output=True, timeout=60, env=env)
                self.assertTrue(p.stdout.decode("utf-8", "replace").rstrip("\n").endswith(out))


    @unittest.skipUnless(shutil.which("script"), "script is not installed")
    def test_a_window_in_a_logged_session(self):
        env = dict(os.environ, PATH=os.path.dirname(TUL) + ":" + os.environ["PATH"])
        p = subprocess.run(["bash", "-c", LOGGED_WINDOW], capture_output=True, timeout=60, env=env)
        self.assertEqual(p.stdout.decode("utf-8", "replace").strip(), "shown: 1, printed: 1, history saved")


class Piped(unittest.TestCase):
    def test_results_and_output(self):
        rc, out = run(stdin=b'1 + 2 * 3\nprint "hi"\nlength? {x\ny}\n[1 2\n3]\n')
        self.assertEqual(rc, 0)
        self.assertIn("\n== 9\nhi\n== 3\n== [1 2\n3]\n", out)

    def test_multi_line_escape_and_errors(self):
        rc, out = run(stdin=b"]\n1 / 0\nhalt\nprint: none\n2\n(1 +\n\n2)\n")
        self.assertIn("*** Syntax Error:", out)
        self.assertIn("*** Math Error: attempt to divide by zero\n*** Where: /\n*** Near : 1 / 0", out)
        self.assertIn("(halted)\n== none\n== 2\n== 3\n", out)

    def test_the_stack_line_follows_the_setting(self):
        rc, out = run(stdin=b"f: func [][1 / 0]\nf\nsystem/state/stack-trace: 0\nf\n1 / 0\n")
        self.assertEqual(out.count("*** Stack:"), 1)
        self.assertIn("*** Near : 1 / 0\n*** Stack: f \n", out)
        self.assertIn("== 0\n*** Math Error: attempt to divide by zero\n*** Where: /\n"
                      "*** Near : 1 / 0 \n\n*** Math Error", out)

    def test_reports_name_only_the_users_calls_and_code(self):
        # An error caught and shown as the line's result, kept and shown on a later line,
        # printed by the user's code, or not caught at all: the same Stack, the user's calls.
        rc, out = run(stdin=b"f: func [] [g] g: func [] [1 / 0]\ntry [f]\ne: try [f] 1\ne\n"
                            b"print try [f]\nf\nz: [1\n]]\n")
        stacks = [l for l in out.splitlines() if l.startswith("*** Stack:")]
        self.assertEqual([l.split() for l in stacks], [["***", "Stack:", "f", "g"]] * 4 + [["***", "Stack:"]])
        # Typed text that does not load: Near is the text the lexer stopped at.
        self.assertIn('*** Syntax Error: (line 2) missing [ at ]\n*** Where: transcode\n'
                      '*** Near : "]"\n*** Stack: \n', out)
        self.assertEqual(rc, 0)

    def test_result_is_cut_to_the_width(self):
        rc, out = run(stdin=b"append/dup copy {} #\"x\" 200\n")
        line = [l for l in out.splitlines() if l.startswith("==")][0]
        # 80 columns: the text keeps 80 - 3 - 3 - 1 characters, then "..."
        self.assertEqual(line, '== {' + "x" * 72 + "...")
        self.assertLessEqual(len(line) - 3, 76)

    def test_quit_status_and_settings_file(self):
        home = tempfile.mkdtemp()
        rc, _ = run(stdin=b"print 2\n1 + 1\nquit/return 3\n", home=home)
        self.assertEqual(rc, 3)
        folder = os.path.join(home, ".tul", "Tul-Console")
        path = os.path.join(folder, "console-cfg.tul")
        self.assertEqual(os.stat(folder).st_mode & 0o777, 0o700)
        self.assertEqual(os.stat(path).st_mode & 0o777, 0o600)
        with open(path) as f:
            text = f.read()
        self.assertTrue(text.startswith('Tul [\n\tPurpose: "Tul Console Configuration File"\n]\n\n'))
        self.assertIn("buffer-lines: 10000", text)

    def test_extra_keys_survive_and_history_is_cut(self):
        home = tempfile.mkdtemp()
        folder = os.path.join(home, ".tul", "Tul-Console")
        os.makedirs(folder)
        lines = " ".join('"%d"' % i for i in range(150))
        with open(os.path.join(folder, "console-cfg.tul"), "w") as f:
            f.write('Tul []\n\nmine: 7 buffer-lines: 10000 history: [%s]' % lines)
        rc, out = run(stdin=b"system/console/history/1\nq\n", home=home)
        self.assertIn('== "0"', out)  # newest first
        with open(os.path.join(folder, "console-cfg.tul")) as f:
            text = f.read()
        self.assertIn("mine: 7", text)
        self.assertIn('history: ["0" "1"', text)
        self.assertIn('"99"]', text)  # the newest 100 stay

    def test_closed_pipe_ends_quietly(self):
        p = subprocess.run("%s | head -c 1" % TUL, shell=True, capture_output=True, timeout=60,
                           input=b"forever [print 1]\n", env=dict(os.environ, HOME=tempfile.mkdtemp()))
        self.assertEqual(p.stderr, b"")


class BootUnderTorture(unittest.TestCase):
    def test_library_and_console_boot_with_everything_moving(self):
        # Tortured runs of the other tests start their collector after the boot; this one
        # moves every buffer at every 7th allocation of the boot as well.
        env = dict(os.environ, HOME=tempfile.mkdtemp(), TUL_GC_TORTURE="7", TUL_GC_TORTURE_BOOT="1")
        p = subprocess.run([TUL], input=b"1 + 2 * 3\nsystem/version\n", capture_output=True,
                           timeout=280, env=env)
        self.assertEqual(p.returncode, 0)
        self.assertIn(b"== 9\n== 0.6.6\n", p.stdout)


class Scripts(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def script(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_statuses(self):
        for text, status, out in [
            ('Tul [Title: "t"]\nprint 1 + 1\n', 0, "2\n"),
            ("Tul []\n1 / 0\n", 254, "*** Math Error: attempt to divide by zero\n"),
            ("print 1\n", 1, "*** Error: Tul header not found!\n"),
            ("Tul [] [1 / 0]\n", 0, ""),
            # an error the script caught or made, left as its result: printed, no failure;
            # the same caught error one line earlier, and an error that escapes a try/all
            ("Tul []\nerr: try [1 / 0]\n", 0, "*** Math Error: attempt to divide by zero\n"),
            ("Tul []\nmake error! \"mine\"\n", 0, "*** User Error: mine\n"),
            ("Tul []\nerr: try [1 / 0]\n1\n", 0, ""),
            ("Tul []\ntry [1 / 0]\ndo make error! \"x\"\n", 254, "*** User Error: x\n"),
            ("Tul []\nthrow 1\n", 254, "*** Throw Error: no catch for throw: 1\n"),
            ("Tul []\nprint 1\n(\n", 254, "*** Syntax Error:"),
        ]:
            with self.subTest(text=text):
                rc, got = run([self.script("s.tul", text)], home=self.dir)
                self.assertEqual(rc, status)
                self.assertTrue(got.startswith(out), got)
                self.assertNotIn("--== Tul", got)

    def test_input_at_the_end_of_piped_input_is_none(self):
        path = self.script("s.tul", 'Tul []\nprint mold input\nprint mold input\n'
                                    'print mold ask "? "\nprint "end"\nquit/return 3\n')
        self.assertEqual(run([path], stdin=b"one\n", home=self.dir), (3, '"one"\nnone\nnone\nend\n'))

    def test_a_script_that_cannot_be_opened_fails(self):
        rc, out = run([os.path.join(self.dir, "nosuch.tul")], home=self.dir)
        self.assertEqual(rc, 254)
        self.assertIn("*** Access Error: cannot open:", out)
        # --catch: the error is shown and the console goes on
        rc, out = run(["--catch", "nosuch.tul"], stdin=b"print 1 + 1\n", home=self.dir, cwd=self.dir)
        self.assertEqual(rc, 0)
        self.assertTrue(out.endswith("\n2\n"), out)

    def test_catch_keeps_the_console(self):
        path = self.script("s.tul", 'Tul []\nprint "a"\n')
        rc, out = run(["--catch", path], stdin=b'print "after"\n', home=self.dir)
        self.assertEqual((rc, out), (0, "a\nafter\n"))

    def test_arguments_and_folder(self):
        sub = os.path.join(self.dir, "sub")
        os.mkdir(sub)
        self.script("sub/s.tul", "Tul []\nprint mold reduce [system/options/args system/script/args what-dir]\n")
        rc, out = run(["--catch", "sub/s.tul", "a", "b c"], home=self.dir, cwd=self.dir)
        self.assertEqual(out.splitlines()[0], '[["a" "b c"] {a "b c"} %%%s/]' % sub)

    def test_arguments_after_a_program_name_with_blanks_and_quotes(self):
        # The raw argument text starts after the program's own name, which ends at the first
        # blank outside double quotes; a quote inside an argument is quoted with a backslash.
        # The switches and the script's name (here also with quotes and blanks) are taken off.
        folder = os.path.join(self.dir, 'a "b c" d')
        os.mkdir(folder)
        program = os.path.join(folder, "t ul")
        os.symlink(TUL, program)
        for name in ("s.tul", 'my "s x.tul', 'b\\"s.tul'):
            with self.subTest(name=name):
                self.script(name, "Tul []\nprint mold reduce [system/options/args system/script/args]\n")
                p = subprocess.run([program, "--catch", name, "x y", "z", 'q"'], input=b"", capture_output=True,
                                   timeout=60, cwd=self.dir, env=dict(os.environ, HOME=self.dir))
                self.assertEqual(p.stdout.decode().splitlines()[0], '[["x y" "z" {q"}] {"x y" z "q\\""}]')

    def test_arguments_with_bytes_that_are_not_utf8(self):
        # An argument names what it names in the shell: a byte that is not UTF-8 is held as
        # U+DC80-U+DCFF, in the arguments and in the raw text alike, and goes back out as that
        # byte. The script's folder and name hold such bytes too.
        folder = os.path.join(self.dir.encode(), b"f\xe9")
        os.mkdir(folder)
        with open(os.path.join(folder, b"r\xff.tul"), "wb") as f:
            f.write(b"Tul []\nprint mold reduce [system/options/args system/script/args what-dir]\n"
                    b"print read to-tul-file first system/options/args\n"
                    b"write to-tul-file second system/options/args {out}\n")
        with open(os.path.join(folder, b"d\xe9.txt"), "wb") as f:
            f.write(b"DATA")
        p = subprocess.run([TUL, b"f\xe9/r\xff.tul", b"d\xe9.txt", b"o\xe9\xe9\xc3\xa9"], input=b"",
                           capture_output=True, timeout=60, cwd=self.dir, env=dict(os.environ, HOME=self.dir))
        lines = p.stdout.decode().splitlines()
        self.assertEqual(lines[0], '[["d^(DCE9).txt" "o^(DCE9)^(DCE9)\u00e9"] "d^(DCE9).txt o^(DCE9)^(DCE9)\u00e9" %%"%s/f^(DCE9)/"]'
                         % self.dir, p.stdout + p.stderr)
        self.assertEqual(lines[1], "DATA")
        with open(os.path.join(folder, b"o\xe9\xe9\xc3\xa9"), "rb") as f:
            self.assertEqual(f.read(), b"out")

    def test_dash_dash_ends_the_switches(self):
        self.script("--catch", "Tul []\nprint system/console/catch?\n")
        rc, out = run(["--", "--catch"], home=self.dir, cwd=self.dir)
        self.assertEqual((rc, out), (0, "false\n"))


class NoReadableWidth(unittest.TestCase):
    def test_results_show_at_80_columns(self):
        # Typed on a terminal whose output goes through a pipe (to keep a log), or on one that
        # reports 0x0: results are cut to 80 columns, not to nothing ("== ...").
        for kind in [dict(piped=True), dict(rows=0, columns=0)]:
            with self.subTest(**kind):
                c = pty_console.Console(**kind)
                try:
                    at = c.wait_for(b">> ", 0)
                    at = c.wait_for(b"== 3", c.type("1 + 2"))
                    at = c.wait_for(b"== 80x50", c.type("system/console/size"))
                    at = c.wait_for(b"== {" + b"x" * 72 + b"...", c.type('append/dup "" "x" 100'))
                    c.type("q")
                    self.assertEqual(c.status(), 0)
                finally:
                    c.close()


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class Terminal(TmuxPane, unittest.TestCase):
    """The editor in a real terminal: keys go in with send-keys, the screen comes back with
    capture-pane. Each test has its own tmux server (a private socket) and HOME."""

    def setUp(self):
        self.home = tempfile.mkdtemp()
        self.socket = os.path.join(self.home, "tmux.sock")
        self.rc = os.path.join(self.home, "rc")
        self.stty = os.path.join(self.home, "stty")
        # The shell outlives a Ctrl-C that reaches it with the console (a no-op trap, which the
        # console does not inherit).
        shell = ("trap : INT; stty -g > {s}.before; HOME={h} {tul}; echo $? > {rc}; stty -g > {s}.after; sleep 60"
                 .format(s=self.stty, h=self.home, tul=TUL, rc=self.rc))
        self.tmux("new-session", "-d", "-x", "100", "-y", "30", "sh", "-c", shell)
        self.wait_for(">>")


    def status(self, timeout=10):
        end = time.time() + timeout
        while time.time() < end:
            if os.path.exists(self.rc) and open(self.rc).read().strip():
                return int(open(self.rc).read())
            time.sleep(0.05)
        self.fail("the console did not end")

    def assert_terminal_restored(self):
        """`stty -g` after the console ended is what it was before it started."""
        after = self.stty + ".after"
        end = time.time() + 10
        while time.time() < end and not (os.path.exists(after) and open(after).read().endswith("\n")):
            time.sleep(0.05)
        with open(self.stty + ".before") as a, open(after) as b:
            self.assertEqual(a.read(), b.read())

    def test_editing(self):
        self.keys("1 + 2 * 3", "Enter")
        self.wait_for(">> 1 + 2 * 3\n== 9\n")
        self.keys("2 * 3", "Home", "1 + ", "Enter")
        self.wait_for("== 9\n>> 1 + 2 * 3\n== 9\n>>")
        self.keys("abcd", "Left", "Left", "BSpace", "End", "!", "C-a", "DC", "Enter")
        self.wait_for(">> cd!\n")
        self.keys("[1", "Escape")
        self.wait_for(">> [1\n(escape)\n>>")
        self.keys("Up", "Up", "Enter")
        self.wait_for("(escape)\n>> 1 + 2 * 3\n== 9\n>>")

    def test_history_and_quit(self):
        for line in ["print 1", "print 1", "Print 1", "q"]:
            self.keys(line, "Enter")
        self.assertEqual(self.status(), 0)
        with open(os.path.join(self.home, ".tul", "Tul-Console", "console-cfg.tul")) as f:
            self.assertIn('history: ["q" "Print 1" "print 1"]', f.read())
        self.assert_terminal_restored()

    def test_ctrl_c_on_a_line_ends_with_status_0(self):
        self.keys("1 + ", "C-c")
        self.assertEqual(self.status(), 0)
        self.assert_terminal_restored()

    def test_ctrl_c_halts_the_running_code_and_keeps_the_session(self):
        self.keys("zq: 5", "Enter")
        # a loop of calls, and loops the prepared code runs without any call
        loops = ["forever [zq + 1]", "n: 0 while [true] [n: n + 1]", "loop 2000000000 [zq: zq + 0]",
                 "until [zq: zq + 0 zq < 0]"]
        for loop in loops:
            with self.subTest(loop=loop):
                self.keys(loop, "Enter")
                time.sleep(0.5)
                self.keys("C-c")
                self.wait_for(loop + "\n^C(halted)\n>>")
        self.keys("zq", "Enter")
        self.wait_for("== 5\n>>")
        self.keys("q", "Enter")
        self.assertEqual(self.status(), 0)
        with open(os.path.join(self.home, ".tul", "Tul-Console", "console-cfg.tul")) as f:
            self.assertIn('"%s" "zq: 5"]' % loops[0], f.read())
        self.assert_terminal_restored()

    def test_ctrl_c_and_ctrl_d_drop_an_open_multi_line_input(self):
        self.keys("[1", "Enter", "2", "C-c")
        self.wait_for(">> [1\n[    2\n>>")
        self.keys("3 + 4", "Enter")
        self.wait_for(">> 3 + 4\n== 7\n>>")
        self.keys("(5", "Enter", "C-d")
        self.wait_for(">> (5\n(\n>>")
        self.keys("6)", "Enter")
        self.wait_for(">> 6)\n*** Syntax Error")

    def test_long_lines_wrap_and_a_long_result_is_cut(self):
        self.keys('"' + "y" * 150 + '"', "Enter")
        self.wait_for("yyy...")
        line = [l for l in self.screen().splitlines() if l.startswith("==")][0]
        self.assertEqual(len(line), 3 + 96)
        self.assertTrue(line.endswith("..."))

    @staticmethod
    def parent(pid):
        try:
            with open("/proc/%s/stat" % pid) as f:
                return f.read().rsplit(")", 1)[1].split()[1]
        except OSError:
            return None

    def test_terminal_restored_on_sigterm(self):
        pid = self.tmux("display-message", "-p", "#{pane_pid}").strip()
        children = [int(d) for d in os.listdir("/proc") if d.isdigit() and self.parent(d) == pid]
        self.assertTrue(children)
        os.kill(children[0], 15)
        self.status()
        self.assert_terminal_restored()


if __name__ == "__main__":
    unittest.main(verbosity=1)
