#!/usr/bin/env python3
"""Writes a 4000x3000 photo-like PPM (smooth shapes, gradients and a little noise) to stdout, for
bench/images.sh: the same picture on every run."""
import random
import sys

W, H = 4000, 3000
rng = random.Random(29)
noise = bytes(rng.randrange(8) for _ in range(4096))
rows = []
for y in range(H):
    row = bytearray(W * 3)
    for x in range(W):
        n = noise[(x * 7 + y * 13) & 4095]
        d = ((x - 2600) ** 2 + (y - 1200) ** 2) >> 14
        row[x * 3] = (x * 255 // W + n + (120 if d < 40 else 0)) & 255
        row[x * 3 + 1] = (y * 255 // H + n) & 255
        row[x * 3 + 2] = (128 + (x ^ y) // 64 % 64 + n) & 255
    rows.append(bytes(row))
sys.stdout.buffer.write(b"P6\n%d %d\n255\n" % (W, H) + b"".join(rows))
