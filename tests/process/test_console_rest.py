#!/usr/bin/env python3
"""The console's completion, help and shell commands for real: piped input, and the line editor
in a terminal (tmux on a private socket, HOME a temporary folder)."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from tmux_pane import TmuxPane

TUL = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/tul")


def run(stdin, cwd=None):
    home = tempfile.mkdtemp()
    p = subprocess.run([TUL], input=stdin, capture_output=True, timeout=60, cwd=cwd or home,
                       env=dict(os.environ, HOME=home))
    return p.stdout.decode("utf-8", "replace")


def listing_folder():
    d = tempfile.mkdtemp()
    os.mkdir(os.path.join(d, "c"))
    for name in ["a.txt", "bb.txt", "a-very-long-file-name.txt"]:
        open(os.path.join(d, name), "w").close()
    return d


# The acceptance cases that run tul in a shell: the line and what it must print.
ACCEPTANCE = [
    ("cd \"$(mktemp -d)\" && printf 'help\\n' | HOME=$PWD timeout 20 tul | tr '\\t' '|' | grep -c '^|Use HELP or ? to view built-in docs for functions, values $'",
     "1"),
    ("cd \"$(mktemp -d)\" && printf 'b: append/dup copy [] 1 200 help b\\n' | HOME=$PWD timeout 20 tul | grep '^B is a block! value' | awk '{print length($0), substr($0, length($0) - 2)}'",
     "79 ..."),
    ("cd \"$(mktemp -d)\" && printf 'about\\n' | HOME=$PWD timeout 20 tul | grep -c '^Tul [0-9.]* for Linux built '",
     "1"),
    ("h=$(mktemp -d) && d=$(mktemp -d) && mkdir $d/sub && cd $d && printf 'cd sub\\ncd ..\\npwd\\n' | HOME=$h timeout 20 tul | grep -c \"^%$d/\\$\"",
     "1"),
]


class Acceptance(unittest.TestCase):
    def test_cases(self):
        env = dict(os.environ, PATH=os.path.dirname(TUL) + ":" + os.environ["PATH"])
        for line, out in ACCEPTANCE:
            with self.subTest(line=line):
                p = subprocess.run(["bash", "-c", line], capture_output=True, timeout=60, env=env)
                self.assertEqual(p.stdout.decode("utf-8", "replace").strip(), out)


class Piped(unittest.TestCase):
    """80 columns on piped input."""

    def lines(self, out):
        return [l.rstrip(" ") for l in out.replace("\t", "|").splitlines()
                if l.startswith("|")]

    def test_ls_in_columns_sorted_and_cut(self):
        out = run(b"ls\ndir\nll\n", cwd=listing_folder())
        rows = self.lines(out)
        wide = ["|a-very-long-fi...  |a.txt              |bb.txt", "|c/"]
        self.assertEqual(rows[:2], wide)
        self.assertEqual(rows[2:4], wide)
        self.assertEqual(rows[4:], ["|a-very-long-file-name.txt", "|a.txt", "|bb.txt", "|c/"])
        # Each field is the width then one space: 18 + 1 for ls, 66 + 1 for ll.
        raw = [l for l in out.splitlines() if l.startswith("\t")]
        self.assertEqual(raw[0], "\ta-very-long-fi...  \ta.txt" + " " * 14 + "\tbb.txt" + " " * 13)
        self.assertEqual(len(raw[4]), 1 + 66 + 1)
        self.assertNotIn("\n==", out)

    def test_listing_forms(self):
        d = listing_folder()
        sub = os.path.join(d, "c")
        for name in ["x1", "x2", "x3"]:
            open(os.path.join(sub, name), "w").close()
        out = run(b"ls c\nlist-dir/col %c 2\nls %c/\nls\n", cwd=d)
        rows = self.lines(out)
        self.assertEqual(rows[0], "|x1" + " " * 17 + "|x2" + " " * 17 + "|x3")
        # Two columns: the width is 67 / 2 - 2, cut toward zero.
        self.assertEqual(rows[1], "|x1" + " " * 30 + "|x2")
        self.assertEqual(rows[2], "|x3")
        self.assertEqual(rows[3], rows[0])

    def test_empty_folder_and_errors(self):
        self.assertEqual(self.lines(run(b"ls\n", cwd=tempfile.mkdtemp())), [])
        out = run(b"ls nosuch\nlist-dir 12\n")
        self.assertIn("*** Access Error: cannot open:", out)
        self.assertIn("*** Script Error: list-dir does not allow integer! for its dir argument", out)

    def test_cd_and_pwd(self):
        d = tempfile.mkdtemp()
        os.makedirs(os.path.join(d, "sub", "deeper"))
        out = run(b"cd sub/deeper\npwd\ncd %..\npwd\ncd ..\npwd\n", cwd=d)
        printed = [l for l in out.splitlines() if l.startswith("%")]
        self.assertEqual(printed, ["%%%s/sub/deeper/" % d, "%%%s/sub/" % d, "%%%s/" % d])

    def test_expand_prints_and_returns(self):
        out = run(b"expand [#if true [a] b]\n")
        self.assertIn("[a b]\n== [a b]\n", out)

    def test_help_usage_text(self):
        out = run(b"help\n")
        start = out.index("\n\tUse HELP")
        text = out[start:]
        self.assertTrue(text.startswith(
            "\n\tUse HELP or ? to view built-in docs for functions, values \n"
            "\tfor contexts, or all values of a given datatype:\n\n\t\thelp append\n"))
        self.assertIn("\t\tquit   - Leave the Tul console\n\t\n", text)

    def test_q_quits(self):
        home = tempfile.mkdtemp()
        p = subprocess.run([TUL], input=b"q\nprint 1\n", capture_output=True, timeout=60,
                           env=dict(os.environ, HOME=home))
        self.assertEqual(p.returncode, 0)
        self.assertNotIn(b"1\n", p.stdout.split(b"information.")[1])


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class Terminal(TmuxPane, unittest.TestCase):
    """Tab in a real terminal: keys go in with send-keys, the screen comes back with
    capture-pane. Each test has its own tmux server (a private socket) and HOME."""

    def start(self, width=80, height=24, cwd=None, user=None):
        self.home = tempfile.mkdtemp()
        self.socket = os.path.join(self.home, "tmux.sock")
        command = "HOME=%s %s" % (self.home, TUL)
        if user:
            os.chmod(self.home, 0o777)
            command = ("setpriv --reuid=%s --regid=%s --clear-groups env HOME=%s %s"
                       % (user, user if user != "nobody" else "nogroup", self.home, TUL))
        self.tmux("new-session", "-d", "-x", str(width), "-y", str(height),
                  "-c", cwd or self.home, "sh", "-c", command + "; sleep 60")
        self.wait_for(">>")

    def cursor(self):
        return tuple(int(n) for n in self.tmux("display-message", "-p", "#{cursor_x} #{cursor_y}").split())


    def test_paths_and_words(self):
        self.start()
        self.keys("append/o", "Tab")
        self.wait_for(">> append/only")
        self.keys("C-a", "C-k", "system/con", "Tab")
        self.wait_for(">> system/console")
        self.keys("C-a", "C-k", "zqa1: 1 zqa2: 2", "Enter")
        self.wait_for("== 2")
        self.keys("zq", "Tab")
        self.wait_for(">> zqa1 zqa2\n>> zqa")
        # The next prompt holds the common part with the caret after it.
        self.assertEqual(self.cursor()[0], len(">> zqa"))
        self.keys("2", "Enter")
        self.wait_for(">> zqa2\n== 2")

    def test_word_inside_a_block_keeps_the_rest(self):
        self.start()
        self.keys("zqxword: 1", "Enter")
        self.wait_for("== 1")
        self.keys("[zqxw]", "Left", "Tab", "Enter")
        self.wait_for("== [zqxword]")

    def test_files(self):
        work = tempfile.mkdtemp()
        os.mkdir(os.path.join(work, "sub"))
        for name in ["alpha.txt", "beta.txt"]:
            open(os.path.join(work, "sub", name), "w").close()
        self.start(cwd=work)
        self.keys("%sub/a", "Tab")
        self.wait_for(">> %sub/alpha.txt")
        self.keys("C-a", "C-k", "%sub/", "Tab")
        self.wait_for(">> alpha.txt beta.txt\n>> %sub/")

    def test_file_names_that_need_quotes(self):
        work = tempfile.mkdtemp()
        for d in ["dir one", "dir two"]:
            os.mkdir(os.path.join(work, d))
        open(os.path.join(work, "dir one", "x 1.txt"), "w").close()
        open(os.path.join(work, "dir one", "x2.txt"), "w").close()
        self.start(cwd=work)
        # several: the common part with its quote open, the names listed quoted
        self.keys("%di", "Tab")
        self.wait_for('>> "dir one/" "dir two/"\n>> %"dir')
        self.assertEqual(self.cursor()[0], len('>> %"dir '))
        self.keys("o", "Tab")
        self.wait_for('>> %"dir one/"')
        self.keys("BSpace", "Tab")
        self.wait_for('>> "x 1.txt" x2.txt\n>> %"dir one/x')
        self.keys(" ", "Tab")
        self.wait_for('>> %"dir one/x 1.txt"')
        self.keys("Enter")
        self.wait_for('== %"dir one/x 1.txt"')

    def test_caret_after_a_wide_character_wrapped_from_the_last_column(self):
        self.start(width=80)
        # 3 + 76 columns leave one: the wide character starts the next row
        self.keys("x" * 76 + "\u4e2d" + "a")
        self.wait_for("\u4e2da")
        self.assertEqual(self.cursor()[0], 3)
        self.keys("Left")
        time.sleep(0.3)
        self.assertEqual(self.cursor()[0], 2)
        self.keys("Left")
        time.sleep(0.3)
        self.assertEqual(self.cursor()[0], 0)

    def test_keys_typed_one_at_a_time_at_the_end_wrap_as_the_line_redrawn(self):
        self.start(width=20)
        top = self.cursor()[1]  # the prompt's row

        def rows():
            return self.screen().splitlines()[top:top + 4]

        # Each written alone: a row filled exactly, a wide character that would start in the
        # last column, a tab, a character shown escaped.
        for k in list("abcdefghijklmnopq") + ["x"] * 19 + ["\u4e2d", "Tab", "\u0085", "z"]:
            self.keys(k)
        self.wait_for("^(85)z")
        typed = rows()
        self.assertEqual(typed, [">> abcdefghijklmnopq", "x" * 19, "\u4e2d    ^(85)z", ""])
        self.assertEqual(self.cursor(), (12, top + 2))
        self.keys("Home")
        time.sleep(0.3)
        self.assertEqual(self.cursor(), (3, top))
        # The whole line redrawn (a character deleted and typed again) is the same.
        self.keys("End", "BSpace")
        time.sleep(0.3)
        self.keys("z")
        time.sleep(0.3)
        self.assertEqual(rows(), typed)
        self.assertEqual(self.cursor(), (12, top + 2))

    def test_tab_without_candidates_inserts_a_tab(self):
        self.start()
        x, y = self.cursor()
        self.keys("Tab")
        time.sleep(0.3)
        self.assertEqual(self.cursor(), (x + 4, y))
        self.keys("C-a", "C-k", "print %zz-no-such-folder/", "Tab", "x")
        self.wait_for(">> print %zz-no-such-folder/    x")

    def test_ls_in_a_wide_pane(self):
        work = tempfile.mkdtemp()
        for name in ["f1", "f2", "f3", "f4", "f5"]:
            open(os.path.join(work, name), "w").close()
        self.start(width=120, cwd=work)
        self.keys("ls", "Enter")
        self.wait_for("f5")
        rows = [l.split() for l in self.screen().splitlines() if l.strip().startswith("f")]
        self.assertEqual(rows, [["f1", "f2", "f3", "f4"], ["f5"]])

    @unittest.skipUnless(shutil.which("setpriv"), "setpriv is not installed")
    def test_error_while_completing_keeps_the_line(self):
        # A folder without read permission makes `read` fail inside completion; as root every
        # folder can be read, so the console runs as nobody (the check needs root to switch).
        if os.geteuid() != 0:
            self.skipTest("switching to nobody needs root; a non-root run cannot make the fault")
        home = tempfile.mkdtemp()
        os.chmod(home, 0o777)
        probe = subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                "env", "HOME=" + home, TUL], input=b"print 1\n",
                               capture_output=True, timeout=60, cwd=home)
        if b"1\n" not in probe.stdout:
            self.skipTest("nobody cannot run the program here (its folder is not readable)")
        work = tempfile.mkdtemp()
        os.chmod(work, 0o755)
        locked = os.path.join(work, "locked")
        os.mkdir(locked)
        os.chmod(locked, 0)
        self.start(cwd=work, user="nobody")
        self.keys("print %locked/", "Tab", "x")
        self.wait_for(">> print %locked/    x")
        self.keys("Escape")
        self.wait_for("(escape)")
        self.keys("read %locked/", "Enter")
        self.wait_for("*** Access Error: cannot open: %locked/")


if __name__ == "__main__":
    unittest.main(verbosity=1)
