#!/usr/bin/python3
"""Writes the compression bench corpus: 100 MB (or the size given in MB) in 1 MB pieces, half
text, 40% machine code, 5% seeded random bytes and 5% zeros, the pieces in a seeded order.

The text is an order-2 word chain trained on the project's own documents and the machine's
licence texts, so it reads like prose without repeating; the machine code is the machine's
programs and libraries, in name order. Usage: bench/zstd-corpus.py OUT [MB]"""
import glob
import os
import random
import sys

MB = 1 << 20


def text_source(rng):
    here = os.path.dirname(os.path.abspath(__file__))
    files = sorted(glob.glob(os.path.join(here, '..', 'docs', '*.md')) +
                   glob.glob(os.path.join(here, '..', 'README.md')) +
                   glob.glob('/usr/share/common-licenses/*'))
    words = []
    for f in files:
        try:
            words += open(f, encoding='utf-8', errors='replace').read().split(' ')
        except OSError:
            pass
    chain = {}
    for a, b, c in zip(words, words[1:], words[2:]):
        chain.setdefault((a, b), []).append(c)
    keys = list(chain)
    state = rng.choice(keys)
    while True:
        out = []
        size = 0
        while size < MB:
            nexts = chain.get(state)
            if not nexts:
                state = rng.choice(keys)
                continue
            w = rng.choice(nexts)
            out.append(w)
            size += len(w) + 1
            state = (state[1], w)
        yield (' '.join(out)).encode('utf-8', errors='replace')[:MB]


def code_source():
    while True:
        files = sorted(glob.glob('/usr/bin/*') + glob.glob('/usr/lib/x86_64-linux-gnu/*.so*'))
        buf = b''
        for f in files:
            if not os.path.isfile(f) or os.path.islink(f):
                continue
            with open(f, 'rb') as h:
                if h.read(4) != b'\x7fELF':
                    continue
                buf += b'\x7fELF' + h.read()
            while len(buf) >= MB:
                yield buf[:MB]
                buf = buf[MB:]


def main():
    out = sys.argv[1]
    total = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    rng = random.Random(2024)
    kinds = (['text'] * (total // 2) + ['code'] * (total * 2 // 5) + ['random'] * (total // 20))
    kinds += ['zero'] * (total - len(kinds))
    rng.shuffle(kinds)
    text, code = text_source(rng), code_source()
    with open(out, 'wb') as f:
        for k in kinds:
            if k == 'text':
                f.write(next(text))
            elif k == 'code':
                f.write(next(code))
            elif k == 'random':
                f.write(rng.randbytes(MB))
            else:
                f.write(bytes(MB))


main()
