#!/usr/bin/env python3
"""Text the program did not make itself never drives the terminal: the bytes written for
listings, error reports, the console's result line, the line editor's echo and the window
title hold control characters only in their visible form. And the console survives any bytes
typed or found in file names. The editor runs on a pseudo-terminal of the test's own, so the
bytes it writes are seen as they are."""
import fcntl
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

TUL = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/tul")

ESC = b"\x1b"
C1_CSI = "\u009b".encode()  # U+009B as UTF-8
MARKS_ON, MARKS_OFF = b"\x1b[?2004h", b"\x1b[?2004l"  # the terminal marks pastes, or not
PASTE, PASTED = b"\x1b[200~", b"\x1b[201~"  # a paste's marks


def marks_off_at(out, at):
    """Pastes are not marked at byte `at` of the output: the last mode set before it is off."""
    return out.rfind(MARKS_OFF, 0, at) > out.rfind(MARKS_ON, 0, at)


def run(source, cwd=None):
    """The console with `source` piped in; all it writes, as bytes."""
    home = tempfile.mkdtemp()
    p = subprocess.run([TUL], input=source.encode(), capture_output=True, timeout=60,
                       cwd=cwd or home, env=dict(os.environ, HOME=home))
    return p.stdout + p.stderr


class Piped(unittest.TestCase):
    def assert_no_raw_controls(self, out):
        self.assertNotIn(ESC, out)
        self.assertNotIn(b"\x07", out)
        self.assertNotIn(C1_CSI, out)

    def test_listings_show_file_names_escaped_and_cut_after(self):
        d = tempfile.mkdtemp()
        names = [b"x\x1b[2Jy", b"t\x1b]0;T\x07", b"c\xc2\x9bd", b"L" + b"\x1b]52;c;QQ==\x07" * 4 + b"end"]
        for n in names:
            open(os.path.join(d.encode(), n), "w").close()
        out = run("ls\nll\ndir\nlist-dir/col %. 2\n", cwd=d)
        self.assert_no_raw_controls(out)
        text = out.decode("utf-8", "replace")
        self.assertIn("x^[[2Jy", text)
        self.assertIn("t^[]0;T^G", text)
        self.assertIn("c^(9B)d", text)
        # a long name is cut after escaping: the cut form ends in "..." and holds no control
        self.assertRegex(text, r"L\^\[\]52;c;QQ==\^G.*\.\.\.")

    def test_syntax_error_reports_show_the_failing_text_escaped(self):
        d = tempfile.mkdtemp()
        with open(os.path.join(d, "data.txt"), "wb") as f:
            f.write(b"a: 1\nb: #(\x1b]0;T\x07 \xc2\x9b)\n")
        cases = [
            'load rejoin ["#(" #"^(1B)" "]0;T" #"^(07)" ")"]',
            "load %data.txt",
            'load "[a ^(9B)31m b"',
            'do make error! rejoin ["msg " #"^(1B)" "[2J"]',
            'f: func [x] [1 / 0 x] f rejoin ["a" #"^(1B)" "]0;T" #"^(07)"]',
            'print try [load rejoin ["#(" #"^(1B)" "]0;T" #"^(07)" ")"]]',
        ]
        out = run("\n".join(cases) + "\n", cwd=d)
        self.assert_no_raw_controls(out)
        text = out.decode("utf-8", "replace")
        self.assertEqual(text.count("*** Syntax Error"), 4, text)
        self.assertIn("^[]0;T^G", text)
        self.assertIn("^(9B)31m", text)
        self.assertIn("msg ^[[2J", text)
        # The report's own line breaks stay
        self.assertIn("\n*** Where: ", text)

    def test_result_line_shows_control_characters_escaped_for_every_type(self):
        cases = [
            'to tag! rejoin ["a" #"^(1B)" "]0;T" #"^(07)" "b"]',
            'to email! rejoin ["a" #"^(9B)" "@b"]',
            'to ref! rejoin ["a" #"^(1B)" "[2J"]',
            'to issue! rejoin ["i" #"^(1B)" "[2J"]',
            'to file! rejoin ["a" #"^(9B)" "b"]',
            'to url! rejoin ["http://a" #"^(1B)" "[2J"]',
            'reduce [to tag! rejoin ["x" #"^(1B)" "[31m"]]',
        ]
        out = run("\n".join(cases) + "\n")
        self.assert_no_raw_controls(out)
        text = out.decode("utf-8", "replace")
        for shown in ("== <a^[]0;T^Gb>", "== a^(9B)@b", "== @a^[[2J", "== #i^[[2J", "== [<x^[[31m>]"):
            self.assertIn(shown, text)
        self.assertIn("^(9B)b", text)

    def test_inspection_and_tracing_show_outside_data_escaped(self):
        # Data the console did not make: a tag and a doc string loaded from text, JSON keys.
        # The long tag puts an OSC across trace/raw's cut at 30 characters.
        d = tempfile.mkdtemp()
        with open(os.path.join(d, "lib.tul"), "wb") as f:
            f.write(b'Tul []\nf: func ["doc\xc2\x9d0;X" a [integer!] "arg\x1b[2J" /r "ref\x1b]0;R\x07"'
                    b' return: [integer!] "ret\x1b]52;c;QQ==\x07"] [<b\x1b]0;S\x07>]\n')
        lines = [
            't: load "<a^[]0;X^Gb>"',
            'u: load "<aaaaaaaaaaaaaaaaaaaaaaaa^[]0;Y^Gb>"',
            "m: load/as {{\"k\\u001b]0;X\\u0007\": 1}} (quote json)",
            "do %lib.tul",
            "? t", "?? t", "? m", "help f", "source f", 'what/with "qzq"',
            'qzqf: func ["in what^[]0;W^G"] [] what/with "qzq"',
            "trace [y: t]", "trace/all [y: t]", "trace/raw [y: u]",
            "debug [y: t]", "c", "debug [y: t]", ":t", "c",
            "profile [t]", "parse-trace reduce [t] [skip]",
        ]
        out = run("\n".join(lines) + "\n", cwd=d)
        self.assert_no_raw_controls(out)
        self.assertNotIn("\u009d".encode(), out)
        text = out.decode("utf-8", "replace")
        for shown in ("tag! value: <a^[]0;X^Gb>", "t: <a^[]0;X^Gb>", "k^[]0;X^G", "doc^(9D)0;X",
                      '"arg^[[2J."', "ref^[]0;R^G", "ret^[]52;c;QQ==^G", "[<b^[]0;S^G>]",
                      "in what^[]0;W^G", "=> <a^[]0;X^Gb>", "<" + "a" * 24 + "^...>",
                      "-----> ", "== <a^[]0;X^Gb>", "input: [<a^[]0;X^Gb>]"):
            self.assertIn(shown, text)
        # the trace's own lines after the cut value are all there
        self.assertIn("END -1 none none", text)

    def test_bidi_controls_show_as_escapes(self):
        d = tempfile.mkdtemp()
        open(os.path.join(d, "report\u202efdp.sh"), "w").close()
        out = run('x: "a^(202E)b^(2066)c^(061C)"\nx\nls\n? x\n', cwd=d)
        for c in "\u061c\u200e\u200f\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069":
            self.assertNotIn(c.encode(), out)
        text = out.decode()
        self.assertIn('== "a^(202E)b^(2066)c^(061C)"', text)
        self.assertIn("\treport^(202E)f", text)

    def test_invisible_characters_show_as_escapes(self):
        # A planted name differs from another by a character no terminal shows
        d = tempfile.mkdtemp()
        for n in ("deploy.sh", "deploy\u200b.sh", "x\ufeffy", "t\U000e0041g"):
            open(os.path.join(d, n), "w").close()
        out = run('x: rejoin ["deploy" to char! 8203 ".sh"]\nx\nls\nll\n'
                  'to file! rejoin ["a" to char! 173 "b" to char! 8232 "c" to char! 12644]\n', cwd=d)
        for c in "\u200b\ufeff\U000e0041\u00ad\u2028\u3164":
            self.assertNotIn(c.encode(), out)
        text = out.decode()
        self.assertIn('== "deploy^(200B).sh"', text)
        for shown in ("deploy^(200B).sh", "x^(FEFF)y", "t^(E0041)g"):
            self.assertEqual(text.count("\t" + shown), 2, shown)  # ls and ll
        self.assertIn("== %a^(AD)b^(2028)c^(3164)", text)

    def test_library_reports_show_loaded_data_escaped(self):
        # A tag read from a data file into a reactor's field: a failed reaction's report and
        # Near line, dump-reactions and the lexer's tracer show it escaped; a URL's password
        # is masked in the Near line as in the report above it
        d = tempfile.mkdtemp()
        with open(os.path.join(d, "data.txt"), "wb") as f:
            f.write(b"name: <a\x1b]0;X\x07b>\n")
        link = "o1: make reactor! [x: 1]\no2: make reactor! [x: none]\nreact/link func [a b][%s] [o1 o2]\n"
        scripts = {
            "fail": "d: load %data.txt\n" + link % "b/x: a/x + 1" + "o1/x: d/2\nprint {END}\n",
            "url": link % "b/x: a/x + 1" + "o1/x: https://ann:s3cr3t-pw@example.org/api\nprint {END}\n",
            "dump": "d: load %data.txt\n" + link % "b/x: a/x" + "o1/x: d/2\ndump-reactions\n",
            "lex": "transcode-trace read %data.txt\n",
        }
        out = {}
        for name, body in scripts.items():
            with open(os.path.join(d, name + ".tul"), "w") as f:
                f.write("Tul []\n" + body)
            p = subprocess.run([TUL, name + ".tul"], capture_output=True, timeout=60, cwd=d)
            out[name] = p.stdout + p.stderr
            self.assert_no_raw_controls(out[name])
        self.assertIn(b"*** Near: [func [a b][b/x: a/x + 1] make object! [x: <a^[]0;X^Gb>]", out["fail"])
        self.assertIn(b"END", out["fail"])
        self.assertNotIn(b"s3cr3t-pw", out["url"])
        self.assertIn(b"x: https://ann:***@example.org/api", out["url"])
        self.assertIn(b"Args:  [object [x: <a^[]0;X^Gb>] object [x: <a^[]0;X^Gb>]]", out["dump"])
        self.assertIn(b"LOAD     tag!         <a^[]0;X^Gb> 1", out["lex"])

    def test_library_tools_show_loaded_data_escaped(self):
        # clock's code and dump-face's text: cut after escaping, like the tracing tools
        out = run('t: to tag! rejoin ["a" #"^(1B)" "]0;X" #"^(07)" "b"]\nclock compose [(t)]\n'
                  'f: make face! [type: (quote base) text: rejoin ["x" #"^(1B)" "y" to char! 8203]]\n'
                  'dump-face f\n')
        self.assert_no_raw_controls(out)
        self.assertNotIn("\u200b".encode(), out)
        text = out.decode()
        self.assertRegex(text, r"s\t\[<a\^\[\]0;X\^Gb>\]")
        self.assertIn('Text: "x^[y^(200B)"', text)

    def test_settings_that_do_not_load_are_kept_aside(self):
        # A history line that older builds saved in a form the lexer refuses: the file does not
        # load. It is kept beside, said once, and quit saves a fresh one.
        home = tempfile.mkdtemp()
        folder = os.path.join(home, ".tul", "Tul-Console")
        os.makedirs(folder, mode=0o700)
        os.chmod(os.path.join(home, ".tul"), 0o700)
        path = os.path.join(folder, "console-cfg.tul")
        broken = (b'Tul [\n\tPurpose: "Tul Console Configuration File"\n]\n\n'
                  b'buffer-lines: 10000 history: ["length? read %caf\xed\xb3\xa9.txt" "1 + 1"]')
        with open(path, "wb") as f:
            f.write(broken)
        os.chmod(path, 0o600)

        def console(source):
            p = subprocess.run([TUL], input=source, capture_output=True, timeout=60, cwd=home,
                               env=dict(os.environ, HOME=home))
            return p.stdout.decode()

        out = console(b"1 + 2\n")
        self.assertEqual(out.count("*** The settings file did not load; it is kept as"), 1, out)
        self.assertIn("console-cfg.tul.bad", out)
        with open(path + ".bad", "rb") as f:
            self.assertEqual(f.read(), broken)
        # quit saved a fresh file; the next start reads it and says nothing
        out = console(b"system/console/history\n")
        self.assertNotIn("***", out)
        self.assertIn("== []", out)
        # a second bad file is kept under another name, never over the first
        with open(path, "wb") as f:
            f.write(b"Tul [] history: [")
        os.chmod(path, 0o600)
        out = console(b"")
        self.assertIn("console-cfg.tul.bad-2", out)
        with open(path + ".bad", "rb") as f:
            self.assertEqual(f.read(), broken)

    def test_print_writes_what_the_script_asked_for(self):
        out = run('print rejoin ["a" #"^(1B)" "[1mb"]\nprobe to tag! rejoin ["<" #"^(1B)"]\n')
        self.assertIn(b"a\x1b[1mb", out)


class Pty:
    """The console on a pseudo-terminal: bytes in, every byte written kept in self.out."""

    def __init__(self, home, cwd=None, controlling=False):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 100, 0, 0))
        # controlling: the pseudo-terminal is the console's own, so Ctrl-C can be a signal
        self.proc = subprocess.Popen([TUL], stdin=slave, stdout=slave, stderr=slave,
                                     cwd=cwd or home, env=dict(os.environ, HOME=home),
                                     start_new_session=True,
                                     preexec_fn=(lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
                                     if controlling else None)
        os.close(slave)
        self.out = b""

    def pump(self, timeout):
        r, _, _ = select.select([self.master], [], [], timeout)
        if not r:
            return False
        try:
            data = os.read(self.master, 65536)
        except OSError:  # the console has ended
            return None
        if not data:
            return None
        self.out += data
        return True

    def wait_for(self, text, since=0, timeout=15):
        end = time.time() + timeout
        while text not in self.out[since:]:
            if time.time() > end or self.pump(0.1) is None:
                raise AssertionError("not written: %r\n%r" % (text, self.out[since:]))
        return self.out.index(text, since) + len(text)

    def send(self, data):
        os.write(self.master, data)

    def send_in_pieces(self, data, size):
        """Writes pieces of at most size bytes 30 ms apart, as a terminal passes a paste on,
        reading what the console writes meanwhile (its echo would fill the terminal and stop it
        reading)."""
        os.set_blocking(self.master, False)
        try:
            while data:
                if select.select([], [self.master], [], 0.1)[1]:
                    try:
                        data = data[os.write(self.master, data[:size]):]
                    except BlockingIOError:
                        pass
                end = time.time() + 0.03
                while time.time() < end and self.pump(0.005) is not None:
                    pass
        finally:
            os.set_blocking(self.master, True)

    def prompt(self, since, text=b""):
        """Waits for the next edit (raw mode on: keys sent now are not echoed by the terminal
        driver, and Ctrl-C is a key)."""
        return self.wait_for(b"\n\r\x1b[J>> " + text, since)

    def status(self, timeout=15):
        end = time.time() + timeout
        while self.proc.poll() is None and time.time() < end:
            self.pump(0.1)
        status = self.proc.wait(timeout=5)
        while self.pump(0.2):  # what it wrote last
            pass
        return status

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        os.close(self.master)


class Terminal(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp()
        self.pty = None

    def tearDown(self):
        if self.pty:
            self.pty.close()

    def start(self, cwd=None, controlling=False):
        self.pty = Pty(self.home, cwd, controlling)
        return self.pty.wait_for(b">> ")

    def settings(self):
        with open(os.path.join(self.home, ".tul", "Tul-Console", "console-cfg.tul"), "rb") as f:
            return f.read()

    def quit(self):
        self.pty.send(b"q\r")
        self.assertEqual(self.pty.status(), 0)

    def test_title_is_filtered(self):
        at = self.start()
        self.assertIn(b"\x1b]0;Tul Console\x07", self.pty.out)
        self.pty.send(b'system/console/init rejoin ["a" #"^(07)" #"^(1B)" "]2;x" #"^(9B)"]\r')
        end = self.pty.wait_for(b"\x1b]0;", at)
        self.pty.wait_for(b">> ", end)
        self.assertIn(b"\x1b]0;a^G^[]2;x^(9B)\x07", self.pty.out)
        self.quit()

    def test_echo_of_recalled_history_and_typed_controls_is_escaped(self):
        folder = os.path.join(self.home, ".tul", "Tul-Console")
        os.makedirs(folder, mode=0o700)
        os.chmod(os.path.join(self.home, ".tul"), 0o700)
        path = os.path.join(folder, "console-cfg.tul")
        with open(path, "w") as f:
            f.write('Tul [\n\tPurpose: "Tul Console Configuration File"\n]\n\n'
                    'buffer-lines: 10000 history: ["x: {a^[]0;T^Gb}"]')
        os.chmod(path, 0o600)
        at = self.start()
        self.pty.send(b"\x1b[A")
        end = self.pty.wait_for(b"x: {a^[]0;T^Gb}", at)
        self.pty.send(b"\r")
        end = self.pty.prompt(self.pty.wait_for(b'== "a^[]0;T^Gb"', end))
        self.pty.send("n: length? {c\u009bd}".encode())
        end = self.pty.wait_for(b"{c^(9B)d}", end)
        self.pty.send(b"\r")
        end = self.pty.wait_for(b"== 3", end)
        tail = self.pty.out[at:]
        self.assertNotIn(b"\x1b]", tail)
        self.assertNotIn(b"\x07", tail)
        self.assertNotIn(C1_CSI, tail)
        self.quit()

    def test_bytes_that_are_not_utf8_become_their_latin1_characters(self):
        at = self.start()
        # a lead and no continuation; a lone FF (no lead of four); Meta as the eighth bit;
        # a stray continuation byte; an overlong form
        self.pty.send(b'"1\xc3x2\xff345\xe1c6\x807\xc0\xaf8"\r')
        self.pty.wait_for('== "1\u00c3x2\u00ff345\u00e1c6^(80)7\u00c0\u00af8"'.encode(), at)
        self.quit()
        self.assertIn('"1\u00c3x2\u00ff345'.encode(), self.settings())

    def test_editing_keys_modified_split_and_ignored(self):
        at = self.start()
        # Ctrl-Left is Left; a sequence cut between two writes is still one key; Insert, Page Up,
        # F5 and Alt-q do nothing.
        self.pty.send(b'"ab"\x1b[1;5D\x1b[')
        time.sleep(0.02)
        self.pty.send(b"D\x1b[2~\x1b[5~\x1b[15~\x1bqX\r")
        self.pty.wait_for(b'== "aXb"', at)
        self.quit()

    def test_keys_typed_as_a_view_ends_reach_the_prompt(self):
        at = self.start(controlling=True)
        self.pty.send(b"view make face! [type: 'window size: 10x2]\r")
        at = self.pty.wait_for(b"\x1b[6n", at)
        # Ctrl-C ends the view; the terminal (this test) has answered none of the cursor position
        # queries, so the UI waits for them on its way out (the cursor shown again is its last
        # word). Keys typed then, in one write with the replies and a late mouse report, are the
        # console's.
        self.pty.send(b"\x03")
        end = self.pty.wait_for(b"\x1b[?25h", at)
        asked = self.pty.out[:end].count(b"\x1b[6n")
        self.pty.send(b"1 +\x1b[<35;3;2M 1" + b"\x1b[5;1R" * asked + b"\r")
        end = self.pty.wait_for(b"== 2", end)
        self.assertNotIn(b"5;1R", self.pty.out[at:])
        self.quit()

    def test_a_pasted_line_is_written_once(self):
        at = self.start()
        # Typed at the end of the line, each character is written alone; keys already waiting
        # are all taken before one redraw. The whole paste costs its own length, not its length
        # at every key.
        text = "abc\u00e9\u4e2d" * 400
        body = text.encode()
        self.pty.send(b'length? "' + body + b'"\r')
        end = self.pty.wait_for(b"== 2000", at)
        self.assertLess(end - at, 2 * len(body) + 2000)
        at = self.pty.prompt(end)
        # Pasted in the middle of a line: one redraw for the keys that came together.
        self.pty.send(b'length? ""\x1b[D' + body + b"\r")
        end = self.pty.wait_for(b"== 2000", at)
        self.assertLess(end - at, 3 * len(body) + 2000)
        at = self.pty.prompt(end)
        # Marked as a paste, in lines: its line breaks cost a few bytes each, not a redraw each.
        lines = "\n".join(text[i:i + 100] for i in range(0, len(text), 100)).encode()
        self.pty.send(PASTE + b"length? {" + lines + b"}" + PASTED + b"\r")
        end = self.pty.wait_for(b"== %d" % (2000 + lines.count(b"\n")), at)
        self.assertLess(end - at, 3 * len(lines) + 2000)
        self.quit()

    def test_a_pasted_line_break_runs_nothing_until_enter(self):
        at = self.start()
        self.pty.wait_for(MARKS_ON, at)
        # Ctrl-C, Ctrl-D, Backspace, an arrow and a Tab inside a paste neither end nor edit the
        # line; its line breaks (CR or LF) join the input as further lines, shown under the first.
        self.pty.send(PASTE + b'print "P-ONE"\x03\x04\x7f\x1b[A\rprint\t"P-TWO"\n[1' + PASTED)
        shown = self.pty.wait_for(b'print "P-ONE"\r\r\n   print    "P-TWO"\r\r\n   [1', at)
        time.sleep(0.5)
        self.assertNotIn(b"\nP-ONE", self.pty.out)
        self.assertIsNone(self.pty.proc.poll())
        # Enter runs what was pasted; the brackets it left open continue the input as usual
        self.pty.send(b"\r")
        at = self.pty.wait_for(b"[    ", shown)
        self.pty.send(b"]\r")
        end = self.pty.wait_for(b"P-ONE\r\nP-TWO\r\n== [1]", at)
        # The paste marks went off before the code ran, and its history entry holds both lines
        self.assertTrue(marks_off_at(self.pty.out, self.pty.out.index(b"P-ONE\r\n", at)))
        at = self.pty.prompt(end)
        self.pty.send(b"\x1b[A\x1b[A\r")
        self.pty.send(b"]\r")
        end = self.pty.wait_for(b"P-ONE\r\nP-TWO\r\n", at)
        self.quit()
        self.assertIn(b'"]" {print "P-ONE"^/print^-"P-TWO"^/[1}', self.settings())

    def test_a_pasted_line_break_is_one_whichever_bytes_make_it(self):
        at = self.start()
        self.pty.wait_for(MARKS_ON, at)
        # CR LF, a lone CR and a lone LF are one line break each; LF CR and CR CR LF are two. The
        # pieces are written apart, so a CR LF cut between them is still one.
        rows = [([b"a\r\nb"], 3), ([b"a\rb"], 3), ([b"a\nb"], 3), ([b"a\r\n\r\nb"], 4),
                ([b"a\n\rb"], 4), ([b"a\r\r\nb"], 4), ([b"a\r", b"\nb"], 3), ([b"a\r", b"\rb"], 4)]
        for pieces, length in rows:
            with self.subTest(pieces=pieces):
                self.pty.send(PASTE + b"length? {" + pieces[0])
                for piece in pieces[1:]:
                    time.sleep(0.2)
                    self.pty.send(piece)
                self.pty.send(b"}" + PASTED + b"\r")
                at = self.pty.prompt(self.pty.wait_for(b"== %d\r" % length, at))
        # What ask answers, and a typed LF (Ctrl-J) is Enter as before
        self.pty.send(b'probe ask "?"\r')
        at = self.pty.wait_for(b"\x1b[J?", at)
        self.pty.send(PASTE + b"a\r\nb" + PASTED + b"\r")
        at = self.pty.prompt(self.pty.wait_for(b'"a^/b"', at))
        self.pty.send(b"1 + 2\n")
        self.pty.wait_for(b"== 3", at)
        self.quit()

    def test_a_paste_of_many_lines_in_pieces_is_drawn_once(self):
        at = self.start()
        self.pty.wait_for(MARKS_ON, at)
        # A row the first line fills exactly (97 columns after the prompt), and a line break that
        # comes in the next piece: only the indent of the next line is written, on the row the
        # cursor already went to, as a whole redraw would draw it.
        self.pty.send(PASTE + b"[" + b"x" * 96)
        at = self.pty.wait_for(b"x" * 96 + b"\r\r\n", at)
        time.sleep(0.3)
        self.pty.send(b"\nyy")
        end = self.pty.wait_for(b"yy", at)
        self.assertEqual(self.pty.out[at:end], b"   yy")
        self.pty.send(b"]" + PASTED + b"\r")
        at = self.pty.prompt(self.pty.wait_for(b"== [", end))
        # 2,000 lines of 100 bytes in the pieces a terminal passes on, the editor catching up
        # between them: each piece is written once, not every line so far again.
        lines = b"".join(b"; line %04d " % i + b"x" * 88 + b"\n" for i in range(2000))
        self.pty.send_in_pieces(PASTE + lines + b"1 + 2" + PASTED + b"\r", 4096)
        end = self.pty.wait_for(b"== 3", at, timeout=60)
        self.assertLess(end - at, 2 * len(lines))
        # Pasted before the line's end, it needs the line redrawn: once, when the paste ends.
        at = self.pty.prompt(end)
        self.pty.send(b"length? {}\x1b[D")
        self.pty.send_in_pieces(PASTE + lines + PASTED + b"\r", 4096)
        end = self.pty.wait_for(b"== %d" % len(lines), at, timeout=60)
        self.assertLess(end - at, 2 * len(lines))
        self.quit()

    def test_a_paste_whose_end_mark_never_comes(self):
        at = self.start()
        self.pty.send(PASTE + b'print "U-ONE"\rprint "U-TWO"')
        at = self.pty.wait_for(b'   print "U-TWO"', at)
        # It ends once no byte came for a second: the text stays in the line, not run, and keys
        # are keys again (a stray end mark gives nothing).
        time.sleep(2.5)
        self.assertNotIn(b"\nU-ONE", self.pty.out)
        self.pty.send(PASTED + b"\r")
        self.pty.wait_for(b"U-ONE\r\nU-TWO\r\n", at)
        self.quit()

    def test_pastes_are_marked_only_while_an_edit_waits(self):
        at = self.start()
        self.pty.wait_for(MARKS_ON, at)
        # off before the code runs and before a child starts; on again at the next prompt
        self.pty.send(b'print "RUN" call/console "echo CHILD"\r')
        at = self.pty.prompt(self.pty.wait_for(b"\nCHILD", at))
        out = self.pty.out
        self.assertTrue(marks_off_at(out, out.index(b"\nRUN")))
        self.assertTrue(marks_off_at(out, out.index(b"\nCHILD")))
        self.pty.wait_for(MARKS_ON, at)
        self.quit()
        self.assertTrue(marks_off_at(self.pty.out, len(self.pty.out)))
        # and off on every way out: the end of input, a signal that ends the process, a fault
        for name, end in [("Ctrl-D", lambda: self.pty.send(b"\x04")),
                          ("SIGTERM", lambda: self.pty.proc.send_signal(signal.SIGTERM)),
                          ("SIGHUP", lambda: self.pty.proc.send_signal(signal.SIGHUP)),
                          ("SIGSEGV", lambda: self.pty.proc.send_signal(signal.SIGSEGV))]:
            with self.subTest(way=name):
                self.pty.close()
                at = self.start()
                self.pty.wait_for(MARKS_ON, at)
                end()
                self.pty.status()
                self.assertTrue(marks_off_at(self.pty.out, len(self.pty.out)))

    @unittest.skipUnless(shutil.which("script"), "script is not installed")
    def test_a_paste_runs_nothing_until_enter_under_script(self):
        line = (r"""(sleep 1; printf '\033[200~print "P-ONE"\rprint "P-TWO"\033[201~'; sleep 1; """
                r"""printf '\003'; sleep 0.5) | script -qfc "$TUL" /dev/null > o.txt; echo "$(tr -d '\r' """
                r"""< o.txt | grep -ac '^P-ONE') $(grep -aq $'\x1b\\[?2004h' o.txt && echo marked """
                r"""|| echo unmarked)""" '"')
        p = subprocess.run(["bash", "-c", line], capture_output=True, timeout=60, cwd=self.home,
                           env=dict(os.environ, HOME=self.home, TUL=TUL))
        self.assertEqual(p.stdout.decode().strip(), "0 marked")

    def test_terminal_replies_are_never_typed(self):
        at = first = self.start()
        # A colour (ended by BEL), a DECRQSS answer and a title report (ended by ST), APC, PM and
        # SOS strings, one cut between two writes: none of them is typed, the keys around are.
        self.pty.send(b"1 + \x1b]11;rgb:1e1e/1e1e/1e1e\x07\x1bP1$r0m\x1b\\\x1b]ldelete %x\x1b\\"
                      b"\x1b_Gi=1;OK\x1b\\\x1b^pm\x07\x1bXsos\x07\x1b]11;rgb:00")
        time.sleep(0.01)
        self.pty.send(b"00/0000/0000\x07" b"2\r")
        at = self.pty.prompt(self.pty.wait_for(b"== 3", at))
        # One that never ends gives nothing once no byte came for a while; typing goes on.
        self.pty.send(b"3 * \x1b]11;rgb:00")
        time.sleep(0.2)
        self.pty.send(b"2\r")
        end = self.pty.wait_for(b"== 6", at)
        for part in (b"rgb", b"$r", b"delete", b"OK", b"pm", b"sos"):
            self.assertNotIn(part, self.pty.out[first:end])
        self.quit()

    def test_ui_keys_reports_and_characters_cut_between_writes(self):
        at = self.start()
        self.pty.send(b"log: copy [] view make face! [type: 'window size: 20x5 flags: [fullscreen] "
                      b"actors: object [on-key: func [f e] [append log e/key] "
                      b"on-click: func [f e] [append log e/offset]]] print mold log\r")
        at = self.pty.wait_for(b"\x1b[?1049h", at)
        time.sleep(0.2)
        # Each cut at every point, its pieces a few milliseconds apart (as links that cut writes
        # deliver them); a click is a press and a release.
        pieces = ["\u20ac".encode(), b"\x1b[<0;3;2M", b"\x1b[D"]
        for whole in pieces:
            for cut in range(1, len(whole)):
                self.pty.send(whole[:cut])
                time.sleep(0.003)
                self.pty.send(whole[cut:])
                if whole.startswith(b"\x1b[<"):
                    self.pty.send(b"\x1b[<0;3;2m")
                time.sleep(0.05)
        # A reply ended by BEL, and the other strings, then keys; an ESC alone is Escape after
        # the wait (which closes the window).
        self.pty.send(b"\x1b]11;rgb:1e1e/1e1e/1e1e\x07a\x1b_x\x1b\\\x1b^y\x07\x1bXz\x07b")
        time.sleep(0.05)
        self.pty.send(b"\x1b")
        clicks = b" 2x1" * 7
        self.pty.wait_for(b'[#"\xe2\x82\xac" #"\xe2\x82\xac" 2x1' + clicks + b' left left #"a" #"b"]', at)
        self.quit()

    def test_completion_keeps_names_that_are_not_utf8(self):
        d = os.path.join(self.home, "w")
        os.mkdir(d)
        with open(os.path.join(d.encode(), b"caf\xe9.txt"), "w") as f:
            f.write("hello")
        at = self.start(cwd=d)
        self.pty.send(b"length? read %ca\t")
        # The name is completed in the form that loads back as the same name: the character
        # that stands for its byte as an escape, in quotes
        at = self.pty.wait_for(b'%"caf^(DCE9).txt"', at)
        self.pty.send(b"\r")
        at = self.pty.prompt(self.pty.wait_for(b"== 5", at))
        # several candidates, one of them undecodable: listed, and the console goes on
        open(os.path.join(d.encode(), b"cab.txt"), "w").close()
        self.pty.send(b"%ca\t")
        at = self.pty.wait_for(b"cab.txt", at)
        self.pty.wait_for(b"caf^(DCE9).txt", at)
        self.pty.prompt(at, b"%ca")
        self.pty.send(b"\x03")  # the pre-filled line dropped: Ctrl-C ends the console
        self.assertEqual(self.pty.status(), 0)
        self.assertIn(b'length? read %"caf^^(DCE9).txt"', self.settings())
        # The saved history loads at the next start: the line is recalled and runs again
        self.pty.close()
        at = self.start(cwd=d)
        self.pty.send(b"\x1b[A\r")
        self.pty.wait_for(b"== 5", at)
        self.quit()

    def test_invisible_characters_are_echoed_and_listed_as_escapes(self):
        d = os.path.join(self.home, "w")
        os.mkdir(d)
        for n in ("deploy.sh", "deploy\u200b.sh"):
            open(os.path.join(d, n), "w").close()
        at = self.start(cwd=d)
        # The echo shows the escapes, and the caret counts their columns: three keys left
        # from the end stand before "b", at 3 + 5 + 7
        self.pty.send('x: "a\u200bb\U000e0041"'.encode())
        at = self.pty.wait_for(b'x: "a^(200B)b^(E0041)"', at)
        self.pty.send(b"\x1b[D\x1b[D\x1b[D")
        at = self.pty.wait_for(b"\r\x1b[15C", at)
        self.pty.send(b"Z\r")
        at = self.pty.prompt(self.pty.wait_for(b'== "a^(200B)Zb^(E0041)"', at))
        # Tab lists the two names apart; the caret after the list counts the escape's columns
        self.pty.send(b"%dep\t")
        at = self.pty.wait_for(b">> deploy.sh deploy^(200B).sh \r\x1b[30C", at)
        # The list ends its edit and a new one starts with the line: Ctrl-C is a key only then.
        self.pty.prompt(at, b"%deploy")
        self.pty.send(b"\x03")
        self.assertEqual(self.pty.status(), 0)
        self.assertNotIn("\u200b".encode(), self.pty.out)
        self.assertNotIn("\U000e0041".encode(), self.pty.out)


if __name__ == "__main__":
    unittest.main(verbosity=1)
