#!/usr/bin/env python3
"""call, browse and the clipboard against real programs: word splitting compared with
python3's shlex, large data through pipes in both directions, unwaited children reaped, and
stub xdg-open, wl-copy/wl-paste and xclip programs put first on PATH."""
import os
import shlex
import stat
import subprocess
import sys
import tempfile
import time
import unittest

TUL = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/tul")


def tul_text(s):
    """A Tul string literal for s (braces, with ^ escapes)."""
    return "{" + s.replace("^", "^^").replace("{", "^{").replace("}", "^}") + "}"


class Call(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def run_tul(self, body, env=None, timeout=120):
        path = os.path.join(self.dir, "case.tul")
        with open(path, "w", encoding="utf-8") as f:
            f.write("Tul []\n" + body + "\n")
        p = subprocess.run([TUL, path], capture_output=True, timeout=timeout, cwd=self.dir,
                           env=env)
        return p.stdout.decode("utf-8", "replace").splitlines()

    def stub(self, name, script):
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + script + "\n")
        os.chmod(path, stat.S_IRWXU)

    def env(self, **extra):
        env = dict(os.environ, PATH=self.dir + ":" + os.environ["PATH"])
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        env.update(extra)
        return env

    def test_words_split_as_sh_splits_them(self):
        # Each argument arrives on its own line, wrapped in <>.
        self.stub("args", 'for a in "$@"; do printf "<%s>\\n" "$a"; done')
        table = [
            "args a b  c",
            "args 'a b' \"c d\"",
            "args a\\ b c\\\\d",
            "args 'it''s' \"x\\\"y\" \"back\\\\slash\"",
            "args '' \"\" x",
            "args a'b'c\"d\"e",
            "args 'a\"b' \"c'd\"",
            "args \\'q \\\"r",
            "args \"tab\there\" ' lead' 'trail '",
            "args *.txt ~ a|b c>d e;f",
            "args \"keep \\n and \\t\"",
            "args é 'ü ö'",
        ]
        body = " ".join("o: copy {} call/output %s o prin o print {--}" % tul_text(c)
                        for c in table)
        out = self.run_tul(body, env=self.env())
        got, cur = [], []
        for line in out:
            if line == "--":
                got.append(cur)
                cur = []
            else:
                cur.append(line[1:-1])
        self.assertEqual(got, [shlex.split(c)[1:] for c in table])

    def test_ten_megabytes_through_cat(self):
        body = ('b: #{} i: 0 d: copy #{} loop 40960 [append d #{00FF7F80}] '
                'loop 64 [append b d] print length? b '
                'o: copy #{} call/input/output "cat" b o print length? o print equal? o b')
        self.assertEqual(self.run_tul(body), [str(10 << 20), str(10 << 20), "true"])

    def test_busy_error_stream_while_input_is_written(self):
        # The child writes 4 MB of errors before it reads its input: served together, no deadlock.
        body = ('d: copy "" loop 100000 [append d "0123456789"] o: copy "" e: copy "" '
                'call/shell/input/output/error "head -c 4000000 /dev/zero >&2; cat" d o e '
                'print length? o print length? e')
        self.assertEqual(self.run_tul(body, timeout=60), ["1000000", "4000000"])

    def test_unwaited_child_is_reaped(self):
        # Timed from the child's own life, not from start-up (slow in the sanitizer build).
        body = 'p: call "sleep 2" print p wait 4 print "done"'
        path = os.path.join(self.dir, "case.tul")
        with open(path, "w") as f:
            f.write("Tul []\n" + body + "\n")
        proc = subprocess.Popen([TUL, path], stdout=subprocess.PIPE, cwd=self.dir)

        def state_of(pid):
            try:
                with open("/proc/%d/stat" % pid) as f:
                    return f.read().rsplit(")", 1)[1].split()[0]
            except FileNotFoundError:
                return "gone"
        pid = int(proc.stdout.readline())
        self.assertNotIn(state_of(pid), ("gone", "Z"))  # answered before the child ended
        time.sleep(2.8)  # the child has ended; the script is still in its wait
        state = state_of(pid)
        proc.communicate(timeout=30)
        self.assertEqual(state, "gone")

    def test_browse_hands_the_target_to_xdg_open(self):
        got = os.path.join(self.dir, "got")
        self.stub("xdg-open", 'echo "$1" >> %s' % got)
        # A relative file goes by its absolute path: "-x.html" is no option to the opener.
        self.run_tul('browse http://a/b?c=d&e browse %%%s/x.html change-dir %%%s/ browse %%-x.html '
                     'wait 0.5' % (self.dir, self.dir), env=self.env())
        with open(got) as f:
            self.assertEqual(sorted(f.read().splitlines()),
                             sorted(["http://a/b?c=d&e", self.dir + "/x.html", self.dir + "/-x.html"]))

    def test_browse_without_an_opener_is_quiet(self):
        env = self.env(PATH=self.dir)
        self.assertEqual(self.run_tul('print mold browse http://a/', env=env), ["unset"])

    def test_store_without_a_display(self):
        # No helper may run: PATH holds none.
        out = self.run_tul('print mold read-clipboard print write-clipboard "a^/b" '
                           'print mold read-clipboard print write-clipboard [%a %"b c" "d"] '
                           'print mold read-clipboard print write-clipboard none '
                           'print mold read-clipboard e: try [write-clipboard 1] print e/id '
                           'e: try [write-clipboard [%a 1]] print e/id print mold read-clipboard',
                           env=self.env(PATH=self.dir))
        self.assertEqual(out, ["none", "true", '"a^/b"', "true", '[%a %"b c" %d]', "true", "none",
                               "invalid-arg", "invalid-arg", "none"])

    def test_wayland_mirror(self):
        clip, types = os.path.join(self.dir, "clip"), os.path.join(self.dir, "types")
        self.stub("wl-copy", 'echo "$*" >> %s; cat > %s' % (types, clip))
        self.stub("wl-paste", 'cat %s' % clip)
        out = self.run_tul('print write-clipboard "a^/é" print mold read-clipboard '
                           'print write-clipboard [%a %"b c"]',
                           env=self.env(WAYLAND_DISPLAY="x"))
        self.assertEqual(out, ["true", '"a^/é"', "true"])
        with open(types) as f:
            self.assertEqual(f.read().splitlines(), ["--type text/plain;charset=utf-8",
                                                     "--type text/uri-list"])
        with open(clip, "rb") as f:
            d = self.dir
            self.assertEqual(f.read(), ("file://%s/a\r\nfile://%s/b%%20c\r\n" % (d, d)).encode())

    def test_images_through_the_display_tool(self):
        # Written as image/png; read back as PNG when text and file lists are refused.
        clip, types = os.path.join(self.dir, "clip"), os.path.join(self.dir, "types")
        self.stub("wl-copy", 'echo "$*" >> %s; cat > %s' % (types, clip))
        self.stub("wl-paste", 'case "$*" in *image/png*) cat %s;; *) exit 1;; esac' % clip)
        out = self.run_tul('i: make image! [2x1 #{FF000000FF00} #{0080}] print write-clipboard i '
                           'j: read-clipboard print mold reduce [j/size j/rgb j/alpha]',
                           env=self.env(WAYLAND_DISPLAY="x"))
        self.assertEqual(out, ["true", "[2x1 #{FF000000FF00} #{0080}]"])
        with open(types) as f:
            self.assertEqual(f.read().splitlines(), ["--type image/png"])
        with open(clip, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

    def test_uri_list_read_back(self):
        self.stub("wl-paste", 'case "$*" in *uri-list*) printf "# c\\r\\nfile:///x/a%%20b\\r\\n'
                              'file://host/y\\r\\nhttp://z/\\r\\n";; *) exit 1;; esac')
        out = self.run_tul('print mold read-clipboard', env=self.env(WAYLAND_DISPLAY="x"))
        self.assertEqual(out, ['[%"/x/a b" %/y]'])

    def test_x11_mirror_and_failing_helper(self):
        clip = os.path.join(self.dir, "clip")
        self.stub("xclip", 'case "$*" in *-i*) cat > %s;; *) cat %s;; esac' % (clip, clip))
        out = self.run_tul('print write-clipboard "hey" print mold read-clipboard',
                           env=self.env(DISPLAY=":9"))
        self.assertEqual(out, ["true", '"hey"'])
        self.stub("xclip", "exit 1")
        out = self.run_tul('print write-clipboard "x" print mold read-clipboard',
                           env=self.env(DISPLAY=":9"))
        self.assertEqual(out, ["false", "none"])
        out = self.run_tul('print write-clipboard "x" print mold read-clipboard',
                           env=self.env(DISPLAY=":9", PATH="/nonexistent"))
        self.assertEqual(out, ["false", "false"])


if __name__ == "__main__":
    unittest.main()
