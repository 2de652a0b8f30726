#!/usr/bin/env python3
"""enbase and debase against python's base64 and binascii on random data (an oracle test)."""
import base64
import binascii
import os
import random
import subprocess
import sys
import tempfile
import unittest

TUL = sys.argv.pop(1) if len(sys.argv) > 1 else "build/tul"


def run(body):
    f = tempfile.NamedTemporaryFile("w", suffix=".tul", delete=False, encoding="utf-8")
    f.write("Tul []\n" + body + "\n")
    f.close()
    try:
        p = subprocess.run([TUL, f.name], capture_output=True, timeout=120)
    finally:
        os.unlink(f.name)
    if p.returncode != 0:
        raise AssertionError(p.stdout.decode() + p.stderr.decode())
    return p.stdout.decode("utf-8").splitlines()


class BaseCodecs(unittest.TestCase):
    def setUp(self):
        rng = random.Random(20240615)
        # Every length around the group sizes, then longer runs.
        self.samples = [bytes(rng.randrange(256) for _ in range(n)) for n in list(range(0, 40)) + [255, 1000, 4097]]

    def test_encoding_agrees(self):
        lines = []
        for data in self.samples:
            lit = "#{" + data.hex() + "}"
            lines.append(f"print enbase {lit} print enbase/base {lit} 16 print enbase/base {lit} 2")
        out = run("\n".join(lines))
        self.assertEqual(len(out), 3 * len(self.samples))
        for i, data in enumerate(self.samples):
            self.assertEqual(out[3 * i], base64.b64encode(data).decode(), data.hex())
            self.assertEqual(out[3 * i + 1], binascii.hexlify(data).decode().upper())
            self.assertEqual(out[3 * i + 2], "".join(f"{b:08b}" for b in data))

    def test_decoding_agrees(self):
        lines = []
        for data in self.samples:
            b64 = base64.b64encode(data).decode()
            # Line breaks every 76 characters, as MIME writes them, are skipped.
            wrapped = "^/".join(b64[k:k + 76] for k in range(0, len(b64), 76))
            hexed = binascii.hexlify(data).decode()
            lines.append(f'print mold/flat debase "{wrapped}" print mold/flat debase/base "{hexed}" 16')
        out = run("\n".join(lines))
        for i, data in enumerate(self.samples):
            want = "#{" + data.hex().upper() + "}"
            self.assertEqual(out[2 * i], want)
            self.assertEqual(out[2 * i + 1], want)


if __name__ == "__main__":
    unittest.main()
