#!/usr/bin/env python3
"""The folders and files Tul keeps for the user (console settings, the remote-file cache) when
the home folder is one others can write: private modes, planted symbolic links and files of
another user refused, folders others can write refused. Cases with a second user run Tul as
nobody and need root; they are skipped otherwise."""
import ctypes
import http.server
import os
import pwd
import shutil
import stat
import subprocess
import sys
import tempfile
import threading
import unittest

TUL = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/tul")
ROOT = os.geteuid() == 0

# Swaps two names atomically (renameat2 RENAME_EXCHANGE) as fast as it can, until the stop file
# appears or its time is up, and leaves them as it found them; prints how many swaps it made.
SWAPPER = r"""
import ctypes, os, sys, time
libc = ctypes.CDLL(None, use_errno=True)
a, b, stop, limit = sys.argv[1].encode(), sys.argv[2].encode(), sys.argv[3], float(sys.argv[4])
end = time.monotonic() + limit
n = 0
while not os.path.exists(stop) and time.monotonic() < end:
    if libc.renameat2(-100, a, -100, b, 2) != 0:
        sys.exit("renameat2: " + os.strerror(ctypes.get_errno()))
    n += 1
if n % 2:
    libc.renameat2(-100, a, -100, b, 2)
print(n)
"""


def exchange_supported(folder):
    a, b = os.path.join(folder, "x-a"), os.path.join(folder, "x-b")
    os.mkdir(a)
    os.symlink(folder, b)
    libc = ctypes.CDLL(None, use_errno=True)
    ok = hasattr(libc, "renameat2") and libc.renameat2(-100, a.encode(), -100, b.encode(), 2) == 0
    if ok:
        os.rmdir(b)
        os.remove(a)
    else:
        os.rmdir(a)
        os.remove(b)
    return ok


def snapshot(folder):
    """Every name under the folder with its kind and content."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(folder):
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    out[os.path.relpath(path, folder)] = f.read()
            else:
                out[os.path.relpath(path, folder)] = None
    return out


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        body = b'Tul [] print "served"'
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class PrivateFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.srv = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=cls.srv.serve_forever, daemon=True).start()
        cls.url = "http://127.0.0.1:%d/script" % cls.srv.server_address[1]

    @classmethod
    def tearDownClass(cls):
        cls.srv.shutdown()
        cls.srv.server_close()

    def setUp(self):
        # A home others can write, as /tmp is.
        self.home = tempfile.mkdtemp()
        os.chmod(self.home, 0o1777)
        self.addCleanup(shutil.rmtree, self.home, True)
        self.cfg_dir = os.path.join(self.home, ".tul", "Tul-Console")
        self.cfg = os.path.join(self.cfg_dir, "console-cfg.tul")

    def tul(self, stdin=b"", script=None, as_nobody=False, home=None):
        args = [TUL]
        if script is not None:
            path = os.path.join(self.home, "case.tul")
            with open(path, "w") as f:
                f.write("Tul []\n" + script.replace("URL", self.url) + "\n")
            os.chmod(path, 0o644)
            args.append(path)
        if as_nobody:
            args = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] + args
        env = dict(os.environ, HOME=home or self.home)
        p = subprocess.run(args, input=stdin, capture_output=True, timeout=60, cwd=self.home, env=env)
        return p.stdout.decode("utf-8", "replace")

    def cache_entry(self):
        out = self.tul(script="print path-thru URL").strip()
        return os.path.join(self.home, out[len(self.home) + 1:] if out.startswith(self.home) else out)

    def plant(self, path, text, owner=None):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        if owner is not None:
            os.chown(path, owner, owner)

    def test_modes_are_private(self):
        self.tul(stdin=b"1 + 1\nq\n")
        entry = self.cache_entry()
        self.assertIn("served", self.tul(script="do-thru URL"))
        tul = os.path.join(self.home, ".tul")
        for folder in (tul, self.cfg_dir, os.path.join(tul, "cache"), os.path.dirname(entry)):
            self.assertEqual(stat.S_IMODE(os.lstat(folder).st_mode), 0o700, folder)
        for f in (self.cfg, entry):
            self.assertEqual(stat.S_IMODE(os.lstat(f).st_mode), 0o600, f)
        self.assertEqual(sorted(os.listdir(os.path.dirname(entry))), [os.path.basename(entry)])

    def test_planted_symlinks_are_not_followed(self):
        entry = self.cache_entry()
        victim = os.path.join(self.home, "victim")
        for link, run in ((self.cfg, lambda: self.tul(stdin=b"1 + 1\nq\n")),
                          (entry, lambda: self.tul(script="do-thru URL"))):
            with open(victim, "w") as f:
                f.write('Tul [] print "planted"')
            os.makedirs(os.path.dirname(link), exist_ok=True)
            if os.path.lexists(link):
                os.remove(link)
            os.symlink(victim, link)
            out = run()
            self.assertNotIn("planted", out)
            with open(victim) as f:
                self.assertEqual(f.read(), 'Tul [] print "planted"', link)
            # The link was replaced by a file of the user's own.
            self.assertTrue(stat.S_ISREG(os.lstat(link).st_mode), link)

    def test_folders_others_can_write_are_refused(self):
        self.plant(self.cfg, 'Tul []\nbuffer-lines: 10000 history: ["planted"]')
        for folder in (os.path.join(self.home, ".tul"), self.cfg_dir):
            os.chmod(folder, 0o777)
        out = self.tul(stdin=b"system/console/history\n1 + 2\nq\n")
        self.assertIn("== 3", out)  # the console runs
        self.assertNotIn("planted", out)
        with open(self.cfg) as f:
            self.assertNotIn("1 + 2", f.read())
        out = self.tul(script="e: try [read-thru URL] print e/id print e/arg1")
        self.assertEqual(out.splitlines(), ["cannot-open", "%s/.tul/ (writable by other users)" % self.home])
        # A folder of the cache that is a symbolic link, even to a private folder, is refused.
        os.chmod(os.path.join(self.home, ".tul"), 0o700)
        elsewhere = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, elsewhere, True)
        os.symlink(elsewhere, os.path.join(self.home, ".tul", "cache"))
        out = self.tul(script="e: try [read-thru URL] print e/id print e/arg1")
        self.assertEqual(out.splitlines(), ["cannot-open", "%s/.tul/cache/ (a symbolic link)" % self.home])
        self.assertEqual(os.listdir(elsewhere), [])

    def test_entries_taken_only_as_read_thru_would(self):
        entry = self.cache_entry()
        # A hard link to another of the user's files is no entry: exists-thru? says so too.
        other = os.path.join(self.home, "other")
        with open(other, "w") as f:
            f.write('Tul [] print "planted"')
        os.link(other, entry)
        out = self.tul(script="print exists-thru? URL do-thru URL print exists-thru? URL")
        self.assertEqual(out.splitlines(), ["false", "served", "true"])
        with open(other) as f:
            self.assertEqual(f.read(), 'Tul [] print "planted"')
        os.remove(entry)
        os.symlink(other, entry)
        self.assertEqual(self.tul(script="print exists-thru? URL").strip(), "false")

    def test_folders_swapped_for_links_while_tul_runs(self):
        # .tul/ is swapped with a link to a folder outside the home, as fast as a child process
        # can, while one Tul process uses the cache in a loop and consoles start, type a line and
        # quit. The folder behind the link holds a planted entry and planted settings, and is
        # the user's own: only refusing the link keeps them out.
        if not exchange_supported(self.home):
            self.skipTest("no atomic exchange of names here")
        entry = self.cache_entry()
        self.assertIn("served", self.tul(script="do-thru URL"))
        self.tul(stdin=b"1 + 1\nq\n")
        elsewhere = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, elsewhere, True)
        tul_dir = os.path.join(self.home, ".tul")
        self.plant(os.path.join(elsewhere, os.path.relpath(entry, tul_dir)), 'Tul [] print "planted"')
        self.plant(os.path.join(elsewhere, "Tul-Console", "console-cfg.tul"),
                   'Tul []\nbuffer-lines: 10000 history: ["planted"]')
        for dirpath, _, _ in os.walk(elsewhere):
            os.chmod(dirpath, 0o700)
        before = snapshot(elsewhere)
        link = os.path.join(self.home, ".tul-link")
        os.symlink(elsewhere, link)
        stop = os.path.join(self.home, "stop")
        swapper = subprocess.Popen([sys.executable, "-c", SWAPPER, tul_dir, link, stop, "30"],
                                   stdout=subprocess.PIPE, text=True)
        try:
            script = os.path.join(self.home, "loop.tul")
            with open(script, "w") as f:
                f.write(("Tul []\ntaken: 0 refused: 0 loop 300 [\n"
                         " either error? r: try [read-thru URL] [refused: refused + 1]"
                         " [if find r {planted} [taken: taken + 1]]\n"
                         " try [do-thru URL] try [exists-thru? URL] try [load-thru URL]\n"
                         "]\nprint [{taken} taken {refused} refused]\n").replace("URL", self.url))
            loop = subprocess.Popen([TUL, script], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, cwd=self.home,
                                    env=dict(os.environ, HOME=self.home))
            consoles = []
            for i in range(25):
                line = ("print %d" % (1000 + i)).encode()
                consoles.append(self.tul(stdin=b"system/console/history\n" + line + b"\nwait 0.01\nq\n"))
            out = loop.communicate(timeout=120)[0].decode("utf-8", "replace")
        finally:
            open(stop, "w").close()
            swaps = int(swapper.communicate(timeout=60)[0])
        self.assertGreater(swaps, 100)
        self.assertTrue(os.path.isdir(tul_dir) and not os.path.islink(tul_dir))
        # The planted entry never ran, the planted history was never read.
        self.assertNotIn("planted", out)
        self.assertRegex(out, r"taken 0 refused \d+")
        for text in consoles:
            self.assertNotIn("planted", text)
        # Nothing was written behind the link, outside the home.
        self.assertEqual(snapshot(elsewhere), before)

    @unittest.skipUnless(ROOT, "needs a second user")
    def test_another_users_files_are_not_taken(self):
        nobody = pwd.getpwnam("nobody").pw_uid
        # A cache entry of another user is fetched again, not run.
        entry = self.cache_entry()
        self.plant(entry, 'Tul [] print "planted"', owner=nobody)
        out = self.tul(script="do-thru URL")
        self.assertEqual(out.splitlines(), ["served"])
        self.assertEqual(os.lstat(entry).st_uid, 0)
        # Settings planted by another user in a home that user could write: Tul as nobody
        # neither reads them nor writes its typed lines to them.
        shutil.rmtree(os.path.join(self.home, ".tul"))
        self.plant(self.cfg, 'Tul []\nbuffer-lines: 10000 history: ["planted"]')
        for folder in (os.path.join(self.home, ".tul"), self.cfg_dir):
            os.chmod(folder, 0o700)
        os.chmod(self.cfg, 0o666)
        out = self.tul(stdin=b"system/console/history\n1 + 2\nq\n", as_nobody=True)
        self.assertIn("== 3", out)
        self.assertNotIn("planted", out)
        with open(self.cfg) as f:
            self.assertNotIn("1 + 2", f.read())

    @unittest.skipUnless(ROOT, "needs a second user")
    def test_a_relative_home_is_not_taken(self):
        # nobody's home in the password database does not exist: nothing is made anywhere.
        out = self.tul(script="print system/options/cache", as_nobody=True, home="rel")
        self.assertEqual(out.strip()[:1], "/")
        self.assertFalse(os.path.exists(os.path.join(self.home, "rel")))
        self.assertFalse(os.path.exists(os.path.join(self.home, ".tul")))


if __name__ == "__main__":
    unittest.main()
