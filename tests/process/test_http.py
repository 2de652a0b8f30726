#!/usr/bin/env python3
"""read and write of http URLs against a python3 server on 127.0.0.1 started here: bodies as
text, binary and lines, /info with its header map, the methods, headers and bodies sent, and
the connection failures."""
import hashlib
import http.server
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import unittest

TUL = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/tul")
# Large enough that the reply's pages are faulted in ahead of the copying; no byte repeats at a
# power-of-two distance, so a piece landing at the wrong place shows.
HUGE = bytes((i * 7 + i // 251) % 256 for i in range(12_000_003))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    seen = []  # (method, path, headers as a list of pairs, body)

    def log_message(self, *args):
        pass

    def reply(self, status, body, extra=()):
        self.send_response(status)
        for k, v in extra:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def handle_any(self):
        n = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(n) if n else b""
        Handler.seen.append((self.command, self.path, list(self.headers.items()), body))
        if self.path == "/lines":
            self.reply(200, "".join("%d\n" % i for i in range(1, 41)).encode())
        elif self.path == "/text":
            self.reply(200, "héllo\r\nwörld\n".encode())
        elif self.path == "/bin":
            self.reply(200, bytes(range(256)))
        elif self.path == "/cookies":
            self.reply(200, b"ok", [("Set-Cookie", "a=1"), ("Set-Cookie", "b=2"), ("X-A", "1"),
                                    ("X-Odd", "  spaced  ")])
        elif self.path == "/moved":
            self.reply(302, b"", [("Location", "/text"), ("X-First", "1")])
        elif self.path.startswith("/to/"):  # a redirect to the URL after "/to/"
            self.reply(int(self.headers.get("X-Status") or 302), b"moved away",
                       [("Location", self.path[4:])])
        elif self.path == "/see-other":
            self.reply(303, b"", [("Location", "/text")])
        elif self.path == "/liar":  # announces far more than it sends, then closes
            self.send_response(200)
            self.send_header("Content-Length", "2000000000")
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"x" * 66)
            self.close_connection = True
        elif self.path == "/big":
            self.reply(200, b"x" * (3 << 20))
        elif self.path == "/huge":
            self.reply(200, HUGE)
        else:
            self.reply(404, b"no such page")

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = handle_any


def serve(tls=None):
    srv = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    if tls:
        srv.socket = tls.wrap_socket(srv.socket, server_side=True)
    threading.Thread(target=srv.serve_forever, daemon=True).start()
    return srv


def run(body, cwd, env=None):
    path = os.path.join(cwd, "case.tul")
    with open(path, "w", encoding="utf-8") as f:
        f.write("Tul []\n" + body + "\n")
    p = subprocess.run([TUL, path], capture_output=True, timeout=120, cwd=cwd, env=env)
    return p.stdout.decode("utf-8", "replace").splitlines()


class Http(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.srv = serve()
        cls.base = "http://127.0.0.1:%d" % cls.srv.server_address[1]
        cls.tmp = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.srv.shutdown()
        cls.srv.server_close()
        cls.tmp.cleanup()

    def tul(self, body):
        Handler.seen.clear()
        return run(body.replace("URL", self.base), self.tmp.name)

    def test_bodies(self):
        out = self.tul('print mold read URL/text print mold read/lines URL/text '
                       'b: read/binary URL/bin print length? b print b/256 '
                       'print mold read URL/moved print length? read/binary URL/big')
        self.assertEqual(out, ['"héllo^/wörld^/"', '["héllo" "wörld"]', "256", "255",
                               '"héllo^/wörld^/"', str(3 << 20)])
        self.assertEqual(Handler.seen[0][0], "GET")

    def test_lines_under_collector_torture(self):
        # The body's lines go the way of a file's: each kept while the block of lines grows,
        # with a collection at every allocation.
        body = 'ls: collect [repeat i 40 [keep form i]] print equal? read/lines URL/lines ls ' \
               'print equal? third read/info/lines URL/lines ls'
        out = run(body.replace("URL", self.base), self.tmp.name, dict(os.environ, TUL_GC_TORTURE="1"))
        self.assertEqual(out, ["true", "true"])

    def test_large_bodies_arrive_whole(self):
        out = self.tul("b: read/binary URL/huge print length? b print enbase/base checksum b 'sha256 16 "
                       "t: read URL/huge print length? t")
        self.assertEqual(out[0], str(len(HUGE)))
        self.assertEqual(out[1].lower(), hashlib.sha256(HUGE).hexdigest())
        self.assertEqual(out[2], str(len(HUGE.decode("latin-1"))))

    def test_info_and_headers(self):
        out = self.tul('r: read/info URL/cookies print r/1 print mold r/3 h: r/2 print type? h '
                       "print mold select h 'set-cookie print mold h/X-A "
                       'print mold h/X-Odd print mold pick read/info URL/nope 1 '
                       'print mold pick read/info URL/nope 3')
        self.assertEqual(out, ["200", '"ok"', "map", '["a=1" "b=2"]', '"1"', '"spaced"', "404",
                               '"no such page"'])

    def test_post_with_the_default_headers(self):
        out = self.tul('print mold write URL/echo "a=1"')
        method, _, headers, body = Handler.seen[0]
        self.assertEqual((method, body), ("POST", b"a=1"))
        names = [k for k, _ in headers]
        self.assertEqual(dict(headers)["Content-Type"], "application/x-www-form-urlencoded")
        self.assertEqual(dict(headers)["Accept-Charset"], "UTF-8")
        self.assertEqual(dict(headers)["User-Agent"], "Mozilla/5.0 (Windows NT 6.1; Win64; x64)")
        self.assertEqual(sorted(names), ["Accept-Charset", "Content-Length", "Content-Type", "Host",
                                         "User-Agent"])
        self.assertEqual(out, ['"no such page"'])

    def test_method_block(self):
        self.tul('write URL/d [delete [X-A: "1" X-B 2] "d"] '
                 'write URL/g [get [X-C: "3"] "ignored"] write URL/b [put [] #{0001}] '
                 'write URL/e []')
        (m1, p1, h1, b1), (m2, _, h2, b2), (m3, _, _, b3), (m4, _, h4, b4) = Handler.seen
        self.assertEqual((m1, p1, b1), ("DELETE", "/d", b"d"))
        self.assertEqual(sorted(k for k, _ in h1), ["Content-Length", "Host", "X-A", "X-B"])
        self.assertEqual(dict(h1)["X-B"], "2")
        self.assertEqual((m2, b2, dict(h2).get("Content-Length")), ("GET", b"", None))
        self.assertEqual((m3, b3), ("PUT", b"\x00\x01"))
        self.assertEqual((m4, b4), ("GET", b""))

    def test_refused_arguments(self):
        out = self.tul('foreach d [[post [] [1 2]] ["x"] [post "h"] [post [] 3] '
                       '[post [X-A "a^/B: 1"] "d"]] [e: try [write URL/x d] print e/id] '
                       'e: try [read/seek URL/text 1] print e/id')
        self.assertEqual(out, ["invalid-arg"] * 5 + ["not-done"])
        self.assertEqual(Handler.seen, [])

    def test_no_connect(self):
        # Port 1 refuses; .invalid never resolves (RFC 6761).
        out = self.tul('foreach u [http://127.0.0.1:1/ http://no-such-host.invalid/] ['
                       'e: try [read u] print e/id print e/arg1 print type? e/arg2]')
        self.assertEqual(out, ["no-connect", "http://127.0.0.1:1/", "string",
                               "no-connect", "http://no-such-host.invalid/", "string"])

    def tls_server(self):
        d = self.tmp.name
        key, crt = os.path.join(d, "k.pem"), os.path.join(d, "c.pem")
        r = subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                            key, "-out", crt, "-days", "1", "-subj", "/CN=127.0.0.1",
                            "-addext", "subjectAltName=IP:127.0.0.1"], capture_output=True)
        if r.returncode != 0:
            self.skipTest("openssl cannot make a certificate")
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(crt, key)
        srv = serve(ctx)
        self.addCleanup(srv.server_close)
        self.addCleanup(srv.shutdown)
        return "https://127.0.0.1:%d" % srv.server_address[1], crt

    def test_self_signed_certificate_is_refused(self):
        base, _ = self.tls_server()
        out = run('e: try [read %s/text] print e/id' % base, self.tmp.name)
        self.assertEqual(out, ["no-connect"])

    def test_redirects(self):
        # Caller headers reach the first origin and its own redirects, never another origin;
        # 303 turns a POST into a GET without its body.
        other = serve()
        self.addCleanup(other.server_close)
        self.addCleanup(other.shutdown)
        elsewhere = "http://localhost:%d" % other.server_address[1]
        out = self.tul('print mold write URL/to/URL/text [get [X-Api-Key: "k1"]] '
                       'print mold write URL/to/%s/text [get [X-Api-Key: "k2"]] '
                       'print mold write URL/see-other [post [X-Api-Key: "k3"] "body"]' % elsewhere)
        self.assertEqual(out, ['"héllo^/wörld^/"'] * 3)
        keys = [(m, p, dict(h).get("X-Api-Key"), b) for m, p, h, b in Handler.seen]
        self.assertEqual(keys, [("GET", "/to/%s/text" % self.base, "k1", b""), ("GET", "/text", "k1", b""),
                                ("GET", "/to/%s/text" % elsewhere, "k2", b""), ("GET", "/text", None, b""),
                                ("POST", "/see-other", "k3", b"body"), ("GET", "/text", "k3", b"")])

    def test_https_redirect_to_http_is_refused(self):
        base, crt = self.tls_server()
        Handler.seen.clear()
        env = dict(os.environ, CURL_CA_BUNDLE=crt)
        path = os.path.join(self.tmp.name, "redirect.tul")
        with open(path, "w") as f:
            f.write("Tul []\nprint read %s/text\n"
                    "foreach s [302 308] [e: try [write %s/to/%s/text compose/deep [get [X-Status: (s)]]] "
                    "print e/id]\n" % (base, base, self.base))
        p = subprocess.run([TUL, path], capture_output=True, timeout=60, env=env)
        out = p.stdout.decode("utf-8", "replace").splitlines()
        self.assertEqual(out, ["héllo", "wörld", "", "no-connect", "no-connect"])
        # Three requests over TLS; the plain server behind the redirects saw none.
        self.assertEqual([p for _, p, _, _ in Handler.seen], ["/text", "/to/%s/text" % self.base,
                                                              "/to/%s/text" % self.base])

    def test_errors_hide_the_urls_password(self):
        out = self.tul('e: try [read http://bob:hunter2@127.0.0.1:1/x] print e/arg1 print form e')
        self.assertEqual(out[0], "http://bob:***@127.0.0.1:1/x")
        self.assertNotIn("hunter2", "\n".join(out))
        self.assertIn("Near : read http://bob:***@127.0.0.1:1/x", "\n".join(out))

    def test_announced_length_is_not_taken_on_trust(self):
        # 66 bytes announcing 2 GB: neither sink reserves (and touches) room for the announcement.
        for refinement in ("", "/binary"):
            path = os.path.join(self.tmp.name, "liar.tul")
            with open(path, "w") as f:
                f.write("Tul []\nprint mold try [read%s %s/liar]\n" % (refinement, self.base))
            p = subprocess.Popen([TUL, path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            with p.stdout:
                out = p.stdout.read().decode()
            _, _, usage = os.wait4(p.pid, 0)
            p.returncode = 0
            self.assertIn("no-connect", out)
            self.assertLess(usage.ru_maxrss, 400 * 1024, refinement)  # kilobytes


if __name__ == "__main__":
    unittest.main()
