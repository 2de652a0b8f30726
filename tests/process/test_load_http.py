#!/usr/bin/env python3
"""load, do and the remote-file cache against a python3 server on 127.0.0.1: a codec chosen by
the reply's Content-Type, none for a 404, a served script run by do, and read-thru answering
from its cache the second time."""
import http.server
import os
import struct
import subprocess
import sys
import tempfile
import threading
import unittest
import zlib

TUL = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/tul")


def png_1x1():
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    ihdr = struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
            + chunk(b"IDAT", zlib.compress(b"\x00\xff\x00\x00")) + chunk(b"IEND", b""))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    hits = {}

    def log_message(self, *args):
        pass

    def do_GET(self):
        Handler.hits[self.path] = Handler.hits.get(self.path, 0) + 1
        pages = {
            "/pic": ("image/png", png_1x1()),
            "/data": ("application/json; charset=utf-8", b'{"a": [1, 2]}'),
            "/script": ("text/plain", b'Tul [] print "ran" 6 * 7'),
            "/text": ("text/plain", b"fresh"),
        }
        status, (kind, body) = (200, pages[self.path]) if self.path in pages else (404, ("text/plain", b"none"))
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class LoadHttp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.srv = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=cls.srv.serve_forever, daemon=True).start()
        cls.base = "http://127.0.0.1:%d" % cls.srv.server_address[1]

    @classmethod
    def tearDownClass(cls):
        cls.srv.shutdown()

    def run_tul(self, body):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "case.tul")
            with open(path, "w", encoding="utf-8") as f:
                f.write("Tul []\n" + body.replace("BASE", self.base) + "\n")
            env = dict(os.environ, HOME=tmp)
            p = subprocess.run([TUL, path], capture_output=True, timeout=120, cwd=tmp, env=env)
            return p.stdout.decode("utf-8", "replace").splitlines()

    def test_load_by_content_type(self):
        out = self.run_tul("print mold type? load BASE/pic\nprint mold/flat load BASE/data\n"
                           "print mold load BASE/missing")
        self.assertEqual(out, ["image!", '#[a: [1 2]]', "none"])

    def test_do_url(self):
        self.assertEqual(self.run_tul("print do BASE/script"), ["ran", "42"])

    def test_read_thru_uses_its_cache(self):
        Handler.hits.pop("/text", None)
        out = self.run_tul("print read-thru BASE/text print read-thru BASE/text\n"
                           "print exists-thru? BASE/text print do-thru BASE/script")
        self.assertEqual(out, ["fresh", "fresh", "true", "ran", "42"])
        self.assertEqual(Handler.hits.get("/text"), 1)

    def test_read_thru_update_reaches_the_server(self):
        Handler.hits.pop("/text", None)
        out = self.run_tul("read-thru BASE/text print read-thru/update BASE/text")
        self.assertEqual(out, ["fresh"])
        self.assertEqual(Handler.hits.get("/text"), 2)


if __name__ == "__main__":
    unittest.main()
