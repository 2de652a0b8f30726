#!/usr/bin/env python3
"""Reply header lines whose name is not a token are no headers: read/info's map leaves them out,
so it loads back from its mold. A raw server on 127.0.0.1 sends the exact bytes."""
import os
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

TUL = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/tul")

REPLY = (b"HTTP/1.1 200 OK\r\n"
         b"Content-Length: 2\r\n"
         b"X-Good_1.a~!&'*+`|: 1\r\n"
         b"Bad Name: 2\r\n"
         b"x(y): 3\r\n"
         b"[z]: 4\r\n"
         b" Lead: 5\r\n"
         b"Trail : 6\r\n"
         b"\"q\": 7\r\n"
         b"caf\xc3\xa9: 8\r\n"
         b"a@b: 9\r\n"
         b": 10\r\n"
         b"X-Last: 11\r\n"
         b"Connection: close\r\n"
         b"\r\nok")


def serve():
    srv = socket.socket()
    srv.bind(("127.0.0.1", 0))
    srv.listen(4)
    srv.settimeout(60)  # the server stops by itself once the tests are done

    def loop():
        try:
            while True:
                conn, _ = srv.accept()
                with conn:
                    data = b""
                    while b"\r\n\r\n" not in data:
                        chunk = conn.recv(4096)
                        if not chunk:
                            break
                        data += chunk
                    conn.sendall(REPLY)
        except OSError:
            pass

    threading.Thread(target=loop, daemon=True).start()
    return srv


class HeaderNames(unittest.TestCase):
    def test_names_that_are_no_token_are_skipped(self):
        srv = serve()
        try:
            with tempfile.TemporaryDirectory() as d:
                path = os.path.join(d, "case.tul")
                with open(path, "w") as f:
                    f.write("Tul []\nh: second read/info http://127.0.0.1:%d/\n"
                            "print mold sort collect [foreach k keys-of h [keep form k]]\n"
                            "print equal? h load mold h\n" % srv.getsockname()[1])
                p = subprocess.run([TUL, path], capture_output=True, timeout=60, cwd=d)
        finally:
            srv.close()
        self.assertEqual(p.stdout.decode().splitlines(),
                         ['["Connection" "Content-Length" "X-Good_1.a~!&\'*+`|" "X-Last"]', "true"])


if __name__ == "__main__":
    unittest.main(verbosity=1)
