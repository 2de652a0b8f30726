#!/usr/bin/env python3
"""checksum against python's zlib, hashlib and hmac (oracles) over random data of 0 to 100,000
bytes and keys of 0 to 200 bytes, and against sha256sum over a file."""
import hashlib
import hmac
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest
import zlib

TUL = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/tul")
DIGESTS = ["md5", "sha1", "sha256", "sha384", "sha512"]


def signed(v):
    return v - (1 << 32) if v >= 1 << 31 else v


def tcp(data):
    s = sum((data[i] << 8) | (data[i + 1] if i + 1 < len(data) else 0) for i in range(0, len(data), 2))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF


def run(folder, body):
    path = os.path.join(folder, "t.tul")
    with open(path, "w", encoding="utf-8") as f:
        f.write("Tul []\n" + body + "\n")
    p = subprocess.run([TUL, path], capture_output=True, timeout=240, cwd=folder)
    if p.returncode != 0:
        raise AssertionError(p.stdout.decode() + p.stderr.decode())
    return p.stdout.decode("utf-8").splitlines()


class Oracle(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.folder)

    def test_every_method_and_hmac(self):
        rng = random.Random(107)
        sizes = [0, 1, 2, 3, 63, 64, 65, 127, 128, 129, 3854, 3855, 5553, 65536, 100000]
        sizes += [rng.randrange(100001) for _ in range(5)]
        key_sizes = [0, 1, 20, 63, 64, 65, 127, 128, 129, 200]
        cases = []
        for i, n in enumerate(sizes):
            data = rng.randbytes(n) if i % 3 else bytes([0xFF]) * n  # all-ones stresses the sums
            key = rng.randbytes(key_sizes[i % len(key_sizes)])
            with open(os.path.join(self.folder, f"d{i}"), "wb") as f:
                f.write(data)
            with open(os.path.join(self.folder, f"k{i}"), "wb") as f:
                f.write(key)
            cases.append((data, key))
        out = run(self.folder, f"""
repeat i {len(cases)} [
    d: read/binary to file! append copy "d" i - 1
    k: read/binary to file! append copy "k" i - 1
    print [checksum d 'crc32 checksum d 'adler32 checksum d 'tcp]
    foreach m [{' '.join(DIGESTS)}] [
        print [enbase/base checksum d m 16 enbase/base checksum/with d m k 16]
    ]
]""")
        lines = iter(out)
        for data, key in cases:
            want = f"{signed(zlib.crc32(data))} {signed(zlib.adler32(data))} {tcp(data)}"
            self.assertEqual(next(lines), want, len(data))
            for m in DIGESTS:
                plain = hashlib.new(m, data).hexdigest().upper()
                keyed = hmac.new(key, data, m).hexdigest().upper()
                self.assertEqual(next(lines), f"{plain} {keyed}", (m, len(data), len(key)))

    def test_file_against_sha256sum(self):
        path = os.path.join(self.folder, "f")
        with open(path, "wb") as f:
            f.write(random.Random(5).randbytes(300001))
        tool = subprocess.run(["sha256sum", path], capture_output=True, check=True).stdout.split()[0]
        out = run(self.folder, "print enbase/base checksum %f 'sha256 16")
        self.assertEqual(out, [tool.decode().upper()])

    def test_refused_digest_raises_not_here(self):
        # A library configuration that loads only the base provider has no digests at all.
        conf = os.path.join(self.folder, "openssl.cnf")
        with open(conf, "w") as f:
            f.write("openssl_conf = init\n[init]\nproviders = p\n[p]\nbase = b\n[b]\nactivate = 1\n")
        path = os.path.join(self.folder, "t.tul")
        with open(path, "w") as f:
            f.write("Tul []\nforeach m [MD5 sha256] [e: try [checksum/with \"abc\" m \"k\"] print [e/id e/arg1]]\n"
                    "e: try [checksum \"abc\" 'sha1] print e/id\nprint checksum \"abc\" 'crc32\n")
        env = dict(os.environ, OPENSSL_CONF=conf)
        p = subprocess.run([TUL, path], capture_output=True, timeout=60, env=env)
        self.assertEqual(p.stdout.decode().splitlines(), ["not-here MD5", "not-here sha256", "not-here", "891568578"],
                         p.stderr.decode())


if __name__ == "__main__":
    unittest.main()
