#!/usr/bin/env python3
"""The debugging tools in the console: the debugger and the profiler driven by piped lines, the
raw dumper on a script, and the debugger and the guided trace in a real terminal (tmux on a
private socket, HOME a temporary folder)."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from tmux_pane import TmuxPane

TUL = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/tul")


def console(text, home=None):
    home = home or tempfile.mkdtemp()
    p = subprocess.run([TUL], input=text.encode(), capture_output=True, timeout=60, cwd=home,
                       env=dict(os.environ, HOME=home))
    return p.stdout.decode("utf-8", "replace")


def rows(out):
    """The profiler's report rows as (rank, name, count, seconds)."""
    found = []
    for line in out.splitlines():
        m = re.match(r"#(\d+) +(\S+) +\| (\d+) +\| (\S+)", line)
        if m:
            t = m.group(4)
            secs = 0.0 if t == "0" else sum(float(x) * 60 ** i for i, x in enumerate(reversed(t.split(":"))))
            found.append((int(m.group(1)), m.group(2), int(m.group(3)), secs))
    return found


# The acceptance cases that run the console: shell lines with `tul` on the PATH, and a
# line their output must hold.
ACCEPTANCE = [
    ("printf 'trace/raw [1 + 2]\\n' | tul | grep -c '^INIT -1 none none '", "1"),
    ("printf 'trace/raw [1 + 2]\\n' | tul | grep -c '^END -1 none none '", "1"),
    ("printf 'debug [1 + 2]\\nfoo\\nc\\n' | tul", "-----> EVAL 1"),
    ("printf 'debug [1 + 2]\\nfoo\\nc\\n' | tul", "Input: 1 + 2"),
    ("printf 'debug [1 + 2]\\nfoo\\nc\\n' | tul", "-empty stack-"),
    ("printf 'debug [1 + 2]\\nfoo\\nc\\n' | tul", "Unknown command!"),
    ("printf 'a: 5 debug [a + 1]\\n:a\\nc\\n' | tul", "== 5"),
    ("printf 'debug/later [a: 1 @stop b: 2]\\nc\\n' | tul | grep -m1 '^----->'", "-----> EVAL @stop"),
    ("printf 'debug/later [1 / 0]\\n\\n' | tul | grep -c '^-----> ERROR '", "1"),
    ("printf 'profile [loop 3 [append [] 1]]\\n' | tul", "== [1 1 1]"),
    ("printf 'profile [loop 3 [append [] 1]]\\n' | tul | grep '^#1' | tr -d ' ' | cut -d'|' -f1,2",
     "#1append|3"),
    ("printf 'profile [loop 3 [append [] 1]]\\n' | tul | grep '^#2' | tr -d ' ' | cut -d'|' -f1,2",
     "#2loop|1"),
    ("printf \"profile/by [append [] 1 loop 3 [negate 1]] 'name\\n\" | tul | grep '^#1' | tr -d ' ' | cut -d'|' -f1,2",
     "#1append|1"),
    ("printf 'profile [do reduce [does [1] does [2]]]\\n' | tul | grep -c '<anon[12]>'", "2"),
    ("printf 'profile [probe 1]\\n' | tul | grep -c '^#'", "1"),
    ("printf 'system/tools/options/profile/types: none f: does [1] profile [f]\\n' | tul | grep -c -e '^#' -e 'Error'",
     "0"),
]


class Acceptance(unittest.TestCase):
    def test_cases(self):
        env = dict(os.environ, PATH=os.path.dirname(TUL) + ":" + os.environ["PATH"])
        for line, out in ACCEPTANCE:
            with self.subTest(line=line):
                home = tempfile.mkdtemp()
                p = subprocess.run(["bash", "-c", line], capture_output=True, timeout=60, cwd=home,
                                   env=dict(env, HOME=home))
                lines = [l.rstrip() for l in p.stdout.decode("utf-8", "replace").splitlines()]
                self.assertIn(out, lines)


class PipedDebugger(unittest.TestCase):
    def test_first_stop_and_commands(self):
        out = console("debug [1 + 2]\nfoo\n\nc\n")
        self.assertIn("-----> EVAL 1\nInput: 1 + 2\n\n-empty stack-\nUnknown command!\n"
                      "-----> PUSH 1\nInput: + 2\n\nStack: 1\n\n", out)
        # c runs to the end without stopping again
        self.assertEqual(out.count("----->"), 2)

    def test_watch_stack_switch_and_values(self):
        out = console("a: 5 b: 6 debug [a + b]\nw a b\n-s\n\n+s\n-w a\n\n\nc\n")
        stops = out.split("----->")[1:]
        self.assertNotIn("Watch:", stops[0])
        self.assertIn("Watch: a: 5\nWatch: b: 6\n", stops[1])  # after w a b, and -s: no stack
        self.assertNotIn("Stack:", stops[1])
        self.assertIn("Watch: b: 6\n", stops[2])                # after -w a
        self.assertNotIn("Watch: a:", stops[2])
        self.assertIn("\n-empty stack-\n", stops[2])           # +s brought it back
        self.assertIn("Stack: +", stops[3])

    def test_call_line_names_the_function_and_its_type(self):
        out = console("debug [append [] 1]\n" + "\n" * 7 + "c\n")
        self.assertIn("-----> CALL append (action!)\n", out)

    def test_set_stop_shows_the_word(self):
        out = console("debug [x: 1]\n" + "\n" * 5 + "c\n")
        self.assertIn("-----> SET x 1\n", out)

    def test_an_error_stops_once_then_ends_the_run(self):
        out = console("debug/later [1 / 0]\n\nprint 7\n")
        self.assertEqual(out.count("-----> ERROR "), 1)
        self.assertIn("*** Math Error: attempt to divide by zero", out)
        self.assertIn("\n7\n", out)
        # the options are kept when the run ends with an error: active? is off again
        out = console("try [debug/later [1 / 0]]\n\nsystem/tools/options/debug/active?\n")
        self.assertIn("== false", out)

    def test_quit_halts(self):
        out = console("debug [1 + 2 print 9]\nq\nprint 8\n")
        self.assertIn("(halted)", out)
        self.assertNotIn("\n9\n", out)
        self.assertIn("\n8\n", out)

    def test_help_and_parents(self):
        out = console("f: func [x] [x + 1] debug [f 1]\n\n\n\n\n\np\nhelp\nc\n")
        self.assertIn("Call: f\n", out)
        self.assertIn("\t`help` or `?`: print a list of debugger's commands.\n", out)

    def test_a_bad_command_ends_the_run_with_its_error(self):
        out = console("debug [1 + 2]\n[\nprint 3\n")
        self.assertIn("*** Syntax Error", out)
        self.assertIn("\n3\n", out)


class PipedProfiler(unittest.TestCase):
    def test_report_lines(self):
        out = console("profile [loop 3 [append [] 1]]\n")
        self.assertIn("== [1 1 1] \n\n#1   append           | 3          | ", out)
        self.assertEqual([(r[0], r[1], r[2]) for r in rows(out)], [(1, "append", 3), (2, "loop", 1)])

    def test_unset_result_prints_no_result_line(self):
        out = console("profile [print 1]\n")
        self.assertNotIn("\n==", out)
        self.assertEqual([r[1] for r in rows(out)], ["print"])

    def test_sort_orders(self):
        out = console("profile/by [append [] 1 loop 3 [negate 1]] 'name\n")
        self.assertEqual([r[1] for r in rows(out)], ["append", "loop", "negate"])
        out = console("profile/by [wait 0.05 loop 3 [negate 1]] 'time\n")
        self.assertEqual(rows(out)[0][1], "wait")

    def test_anonymous_calls_count_on_across_runs(self):
        out = console("profile [do reduce [does [1] does [2]]]\nprofile [do reduce [does [1]]]\n")
        names = [r[1] for r in rows(out)]
        for n in ("<anon1>", "<anon2>", "<anon3>"):
            self.assertIn(n, names)

    # Each return closes its own call (the mended fault): an uncounted call in the middle of
    # a counted one, calls left by an error, and no counted call at all.
    def test_uncounted_call_leaves_the_duration_alone(self):
        out = console("f: func [] [wait 0.05 block? [] wait 0.05]\nprofile [f]\n"
                      "system/tools/options/profile/types: make typeset! [function!]\n"
                      "g: func [] [wait 0.05 append [] 1 wait 0.05]\nprofile [g]\n")
        f = [r for r in rows(out) if r[1] in ("f", "g")]
        self.assertEqual(len(f), 2)
        for r in f:
            self.assertGreaterEqual(r[3], 0.1)

    def test_calls_left_by_an_error(self):
        out = console("g: does [try [1 / 0] wait 0.05]\nprofile [g g]\n")
        r = {x[1]: x for x in rows(out)}
        self.assertEqual(r["g"][2], 2)
        self.assertGreaterEqual(r["g"][3], 0.1)
        self.assertEqual(r["/"][3], 0.0)
        self.assertGreaterEqual(r["wait"][3], 0.1)

    def test_nothing_counted(self):
        out = console("system/tools/options/profile/types: none f: does [1] profile [f]\n")
        self.assertEqual(rows(out), [])
        self.assertNotIn("Error", out)


class RawTraceOfAScript(unittest.TestCase):
    def test_script_runs_under_the_dumper(self):
        home = tempfile.mkdtemp()
        with open(os.path.join(home, "s.tul"), "w") as f:
            f.write("Tul []\nx: 40 + 2\n")
        out = console("trace/raw %s.tul\n", home)
        self.assertRegex(out, r"\nSET \d+ x: 42 \d+x\d+\n")
        self.assertIn("== 42", out)


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class Terminal(TmuxPane, unittest.TestCase):
    """The tools in a 100-column terminal: keys with send-keys, the screen with capture-pane."""

    def setUp(self):
        self.home = tempfile.mkdtemp()
        self.socket = os.path.join(self.home, "tmux.sock")
        shell = "HOME={h} {tul}; sleep 60".format(h=self.home, tul=TUL)
        self.tmux("new-session", "-d", "-x", "100", "-y", "40", "sh", "-c", shell)
        self.wait_for(">>")


    def test_guided_trace_uses_the_terminal_width(self):
        self.keys("trace [1 + 2]", "Enter")
        self.wait_for("== 3")
        line = [l for l in self.screen().splitlines() if "=> 3" in l][0]
        self.assertEqual(line.index(" => 3"), 46)
        self.assertTrue(line.startswith("  1 + 2 "))

    def test_debugger_session(self):
        self.keys("debug [a: 1 b: 2]", "Enter")
        self.wait_for("debug>")
        self.assertTrue(self.screen().rstrip().endswith("debug>"))
        self.assertIn("-----> EVAL a:\nInput: a: 1 b: 2\n\n-empty stack-\ndebug>", self.screen())
        self.keys("-s", "Enter")
        self.wait_for("debug> -s\ndebug>")
        self.keys("Enter")
        self.wait_for("-----> PUSH a:\nInput: 1 b: 2\ndebug>")
        self.keys("+s", "Enter", "w a b", "Enter", "Enter")
        self.wait_for("-----> EVAL 1\nInput: 1 b: 2\nWatch: a: ")
        self.assertIn("\nWatch: b: ", self.screen())
        self.assertIn("\nStack: a:\n", self.screen())
        self.keys("c", "Enter")
        self.wait_for("\n>> ")
        # the lines typed at debug> left the history: Up shows the debug line itself
        self.keys("Up")
        self.wait_for(">> debug [a: 1 b: 2]")
        # run it again and quit at the first stop: halted, and a fresh prompt
        self.keys("Enter")
        self.wait_for("debug> c\n>> debug [a: 1 b: 2]\n-----> EVAL a:")
        self.keys("q", "Enter")
        self.wait_for("debug> q\n(halted)\n>>")
        self.assertTrue(self.screen().rstrip().endswith("(halted)\n>>"))
        self.keys("Up")
        self.wait_for("(halted)\n>> debug [a: 1 b: 2]")


if __name__ == "__main__":
    unittest.main(verbosity=1)
