#!/usr/bin/env python3
"""Files against the operating system: folder listings, pipes and /proc files, sizes beyond what
a series holds, modification times and the environment. Each test works in a temporary folder."""
import os
import subprocess
import sys
import tempfile
import threading
import unittest

TUL = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/tul")


def tul_string(text):
    return '"' + text.replace("^", "^^").replace('"', '^"') + '"'


def run(body, cwd, env=None):
    path = os.path.join(cwd, "case.tul")
    with open(path, "w", encoding="utf-8") as f:
        f.write("Tul []\n" + body + "\n")
    p = subprocess.run([TUL, path], capture_output=True, timeout=120, cwd=cwd, env=env)
    os.unlink(path)
    return p.stdout.decode("utf-8", "replace").splitlines()


class Files(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def test_listing_matches_the_folder(self):
        for name in ["a.txt", ".hidden", "with space", "é"]:
            open(os.path.join(self.dir, name), "w").close()
        os.mkdir(os.path.join(self.dir, "sub"))
        os.symlink("sub", os.path.join(self.dir, "link-to-sub"))
        os.symlink("nowhere", os.path.join(self.dir, "dangling"))
        out = run('foreach f read %./ [print f] print size? %./ print size? %sub/', self.dir)
        expected = ["case.tul"]  # the script itself, removed once it has run
        for name in os.listdir(self.dir):
            full = os.path.join(self.dir, name)
            expected.append(name + "/" if os.path.isdir(full) else name)
        self.assertEqual(sorted(out[:-2]), sorted(expected))
        self.assertEqual(out[-2:], ["none", "none"])

    def test_names_that_are_not_utf8_stay_reachable(self):
        # Each byte that is no part of UTF-8 becomes one character of U+DC80-U+DCFF and goes back
        # out as the same byte: the listed file opens, is written, renamed and deleted.
        for name, body in [(b"f\xffg.txt", b"one"), (b"\xc3(\xed\xa0\x80.txt", b"two")]:
            with open(os.path.join(self.dir.encode(), name), "wb") as f:
                f.write(body)
        os.mkdir(os.path.join(self.dir.encode(), b"d\xfe"))
        out = run('foreach f sort read %./ [if find f ".txt" [print [length? f to integer! pick f 2 read f] '
                  'write f append read f "!"]] change-dir %"d^(DCFE)/" print what-dir = '
                  'rejoin [first split-path what-dir %"d^(DCFE)/"] rename %"../f^(DCFF)g.txt" %"../h^(DCFF).txt" '
                  'delete %"../^(DCC3)(^(DCED)^(DCA0)^(DC80).txt"', self.dir)
        self.assertEqual(out, ["7 56575 one", "9 40 two", "true"])
        self.assertEqual(sorted(os.listdir(self.dir.encode())), [b"d\xfe", b"h\xff.txt"])
        with open(os.path.join(self.dir.encode(), b"h\xff.txt"), "rb") as f:
            self.assertEqual(f.read(), b"one!")

    def test_listed_name_joins_and_converts_to_the_same_file(self):
        # A listed name with a byte that is no UTF-8 (here 0xFF, the character U+DCFF) reaches its
        # file through every join and conversion of names; none writes the character as others.
        os.mkdir(os.path.join(self.dir, "d"))
        with open(os.path.join(self.dir.encode(), b"d", b"a\xff"), "wb") as f:
            f.write(b"z")
        cases = [
            ("path", "exists? d/:f"),
            ("path is rejoin", "equal? d/:f rejoin [d f]"),
            ("paren path", "equal? d/(f) rejoin [d f]"),
            ("path read", '"z" = read d/:f'),
            ("size", "1 = size? d/:f"),
            ("append", "exists? append copy d f"),
            ("to-local-file", 'equal? to-local-file d/:f "d/a^(DCFF)"'),
            ("to-local-file/full", "#\"^(DCFF)\" = last to-local-file/full d/:f"),
            ("to-tul-file", "equal? to-tul-file to-local-file d/:f d/:f"),
            ("clean-path", "exists? clean-path d/:f"),
            ("clean-path/only", "equal? clean-path/only d/:f d/:f"),
            ("split-path", "equal? split-path d/:f reduce [d f]"),
            ("dirize", 'equal? dirize d/:f rejoin [d f "/"]'),
            ("suffix?", 'equal? suffix? rejoin [d f ".t^(DCFE)"] %".t^(DCFE)"'),
            ("to file!", "exists? to file! form d/:f"),
            ("mold and load", "exists? load mold d/:f"),
            ("percent-encoded literal", "exists? load {%d/a%ED%B3%BF}"),
            ("url path", 'equal? u/:f to url! rejoin ["http://h/x/" f]'),
            ("url mold and load", "equal? load mold u/:f u/:f"),
            ("url block", 'equal? to url! reduce [\'http "h" f] rejoin [http://h/ f]'),
        ]
        body = "d: %d/ f: first read d u: http://h/x\n" + "".join(
            'print [%s try [%s]]\n' % (tul_string(label), expr) for label, expr in cases)
        # Writing, renaming and deleting through the joined name touch the listed file.
        body += ('write d/:f "y" g: rejoin [f "2"] rename d/:f d/:g print read d/:g '
                 'delete d/:g print mold read d')
        out = run(body, self.dir)
        self.assertEqual(out, ["%s true" % label for label, _ in cases] + ["y", "[]"])
        # The acceptance form: each listed name joined by a path is the file rejoin reaches.
        with open(os.path.join(self.dir.encode(), b"d", b"a\xff"), "wb") as f:
            f.write(b"z")
        out = run("d: %d/\nforeach f read d [print [exists? d/:f equal? d/:f rejoin [d f]]]", self.dir)
        self.assertEqual(out, ["true true"])

    def test_read_lines_under_collector_torture(self):
        # Every allocation collects: a line left unrooted while the block of lines grows is lost
        # (lines 8, 16 and 32 were, each growth's next line standing twice).
        with open(os.path.join(self.dir, "f.txt"), "w") as f:
            f.write("".join("%d\n" % i for i in range(1, 41)))
        env = dict(os.environ, TUL_GC_TORTURE="1")
        out = run('print equal? read/lines %f.txt collect [repeat i 40 [keep form i]]', self.dir, env)
        self.assertEqual(out, ["true"])

    def test_folder_that_cannot_be_listed(self):
        out = run('e: try [read %missing/] print e/id', self.dir)
        self.assertEqual(out, ["cannot-open"])

    def test_pipe_is_read_once(self):
        fifo = os.path.join(self.dir, "fifo")
        os.mkfifo(fifo)
        data = b"line one\nline two\n" * 10000  # more than one chunk

        def writer():
            with open(fifo, "wb") as f:
                f.write(data)

        t = threading.Thread(target=writer)
        t.start()
        out = run('b: read/lines %fifo print length? b print pick b 20000', self.dir)
        t.join()
        self.assertEqual(out, ["20000", "line two"])

    def test_size_of_a_pipe_never_waits(self):
        os.mkfifo(os.path.join(self.dir, "fifo"))
        out = run('print size? %fifo print size? %missing', self.dir)
        self.assertEqual(out, ["0", "none"])

    def test_proc_file_reports_no_size_but_reads(self):
        out = run('s: read %/proc/self/status print 0 < length? s print either find s "Name:" ["found"] ["none"]', self.dir)
        self.assertEqual(out, ["true", "found"])

    def test_size_beyond_a_series_is_refused(self):
        big = os.path.join(self.dir, "big")
        with open(big, "wb") as f:
            f.truncate((4 << 30) + 3)  # sparse: 4 GB and 3 bytes
        out = run('print size? %big e: try [read %big] print e/id print read/part %big 2 '
                  'print length? read/binary/part %big 3', self.dir)
        self.assertEqual(out[0], str(float((4 << 30) + 3)).replace("e+", "e"), out)
        self.assertEqual(out[1:], ["cannot-open", "\x00\x00", "3"])

    def test_written_text_uses_line_feeds(self):
        run('write %t "a^/b" write/lines %u ["x" 2]', self.dir)
        with open(os.path.join(self.dir, "t"), "rb") as f:
            self.assertEqual(f.read(), b"a\nb")
        with open(os.path.join(self.dir, "u"), "rb") as f:
            self.assertEqual(f.read(), b"x\n2\n")

    def test_query_gives_the_modification_time_in_utc(self):
        path = os.path.join(self.dir, "t")
        open(path, "w").close()
        os.utime(path, (0, 1700000000))
        out = run('print mold try [query %t]', self.dir)
        if "not-done" in " ".join(out):
            self.skipTest("date! is not built in this build")
        d = subprocess.run(["date", "-u", "-r", path, "+%-d-%b-%Y/%-H:%M:%S"], capture_output=True)
        self.assertEqual(out[0].split("+")[0], d.stdout.decode().strip())

    def test_environment(self):
        env = dict(os.environ, TUL_PROBE="a=b c")
        out = run('print get-env "TUL_PROBE" print get-env \'TUL_PROBE '
                  'set-env "TUL_PROBE" none print get-env "TUL_PROBE"', self.dir, env)
        self.assertEqual(out, ["a=b c", "a=b c", "none"])


if __name__ == "__main__":
    unittest.main()
