#!/usr/bin/env python3
"""compress and decompress in scripts against the gzip tool and python's zlib (oracles): what
the natives write passes `gzip -t` and zlib's decoder; what gzip and zlib write, the natives
read back byte for byte."""
import os
import random
import subprocess
import sys
import tempfile
import unittest
import zlib

TUL = sys.argv.pop(1) if len(sys.argv) > 1 else "build/tul"


def run(body):
    f = tempfile.NamedTemporaryFile("w", suffix=".tul", delete=False, encoding="utf-8")
    f.write("Tul []\n" + body + "\n")
    f.close()
    try:
        p = subprocess.run([TUL, f.name], capture_output=True, timeout=240)
    finally:
        os.unlink(f.name)
    if p.returncode != 0:
        raise AssertionError(p.stdout.decode() + p.stderr.decode())
    return p.stdout.decode("utf-8").splitlines()


def lit(data):
    return "#{" + data.hex() + "}"


def inputs():
    rng = random.Random(24)
    text = "".join(f"{i}\n" for i in range(1, 100001)).encode()
    return {
        "empty": b"",
        "one": b"a",
        "text": text,
        "random": bytes(rng.randrange(256) for _ in range(70000)),
        "zeros": bytes(70000),
        "code": open(TUL, "rb").read()[4096:4096 + 70000],
    }


def gzip_tool(args, data):
    return subprocess.run(["gzip"] + args, input=data, capture_output=True, check=True).stdout


class Ours(unittest.TestCase):
    """Our output, at levels 1, 6 and 9, read by the gzip tool and by python's zlib."""

    def test_read_by_gzip_and_zlib(self):
        wbits = {"deflate": -15, "zlib": 15, "gzip": 31}
        for name, data in inputs().items():
            lines, order = [f"data: {lit(data)}"], []
            for method in wbits:
                for level in (1, 6, 9):
                    lines.append(f"print enbase/base compress/level data '{method} {level} 16")
                    order.append((method, level))
            out = run("\n".join(lines))
            self.assertEqual(len(out), len(order))
            for (method, level), hexed in zip(order, out):
                packed = bytes.fromhex(hexed)
                what = f"{name} {method} {level}"
                self.assertEqual(zlib.decompress(packed, wbits[method]), data, what)
                if method == "gzip":
                    gzip_tool(["-t"], packed)
                    self.assertEqual(gzip_tool(["-dc"], packed), data, what)


class Theirs(unittest.TestCase):
    """Streams of the gzip tool (-1 to -9) and of python's zlib (levels 0-9, each strategy,
    window bits 9-15) decoded by ours."""

    def test_decode(self):
        for name, data in inputs().items():
            streams = [(f"gzip -{l}", "gzip", gzip_tool([f"-{l}", "-c"], data))
                       for l in range(1, 10)]
            for level in range(10):
                streams.append((f"zlib {level}", "zlib", zlib.compress(data, level)))
            strategies = [zlib.Z_FILTERED, zlib.Z_HUFFMAN_ONLY, zlib.Z_RLE, zlib.Z_FIXED]
            for strategy in strategies:
                c = zlib.compressobj(6, zlib.DEFLATED, -15, 9, strategy)
                packed = c.compress(data) + c.flush()
                streams.append((f"raw strategy {strategy}", "deflate", packed))
            for bits in range(9, 16):
                c = zlib.compressobj(9, zlib.DEFLATED, bits)
                streams.append((f"window {bits}", "zlib", c.compress(data) + c.flush()))
            lines = [f"data: {lit(data)}"]
            lines += [f"print data = decompress {lit(s)} '{m}" for _, m, s in streams]
            out = run("\n".join(lines))
            self.assertEqual(len(out), len(streams))
            for (what, _, _), same in zip(streams, out):
                self.assertEqual(same, "true", f"{name}: {what}")



class Files(unittest.TestCase):
    """Files written and read by scripts: what the gzip tool and zlib make of ours, and back."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.text = "".join(f"{i}\n" for i in range(1, 100001)).encode()
        open(self.path("i"), "wb").write(self.text)

    def tearDown(self):
        self.dir.cleanup()

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def script(self, line):
        with open(self.path("s.tul"), "w") as f:
            f.write("Tul []\n" + line + "\n")
        subprocess.run([os.path.abspath(TUL), "s.tul"], cwd=self.dir.name, check=True)
        return open(self.path("o"), "rb").read()

    def test_ours_read_by_gzip_and_zlib(self):
        packed = self.script("write/binary %o compress/level read/binary %i 'gzip 9")
        subprocess.run(["gzip", "-t", self.path("o")], check=True)
        self.assertEqual(gzip_tool(["-dc"], packed), self.text)
        packed = self.script("write/binary %o compress/level read/binary %i 'deflate 1")
        self.assertEqual(zlib.decompress(packed, -15), self.text)

    def test_theirs_read_by_ours(self):
        open(self.path("g"), "wb").write(gzip_tool(["-1", "-c"], self.text))
        self.assertEqual(self.script("write/binary %o decompress read/binary %g 'gzip"), self.text)
        c = zlib.compressobj(9, zlib.DEFLATED, 15, 9, zlib.Z_HUFFMAN_ONLY)
        open(self.path("z"), "wb").write(c.compress(self.text) + c.flush())
        self.assertEqual(self.script("write/binary %o decompress read/binary %z 'zlib"), self.text)

    def test_random_input_is_stored(self):
        # At most 5 bytes per stored block of 16,384, plus 5.
        open(self.path("i"), "wb").write(random.Random(7).randbytes(1000000))
        packed = self.script("write/binary %o compress read/binary %i 'deflate")
        self.assertLessEqual(len(packed), 1000000 + 5 * (1000000 // 16384 + 1) + 5)

if __name__ == "__main__":
    unittest.main()
