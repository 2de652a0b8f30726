#!/usr/bin/python3
"""Writes the compression benchmark corpus: 100,000,000 bytes made of four sections, in order:
50% text (Python, Perl, documentation and C header sources installed on this machine), 40%
machine code (shared libraries and programs), 5% seeded pseudo-random bytes and 5% zeros.

The files are taken in sorted path order, so the corpus is the same on machines with the same
packages; the SHA-256 it prints identifies it. Shared by the deflate and Zstandard benchmarks.

    /usr/bin/python3 bench/make-corpus.py [OUTPUT]     (default build/bench/corpus.bin)
"""
import glob
import hashlib
import os
import random
import sys

TOTAL = 100_000_000
TEXT, CODE, RANDOM = TOTAL // 2, TOTAL * 2 // 5, TOTAL // 20
ZEROS = TOTAL - TEXT - CODE - RANDOM

TEXT_SOURCES = [
    ("/usr/lib/python3.11", ("*.py",)),
    ("/usr/share/perl", ("*.pm", "*.pl", "*.pod")),
    ("/usr/share/doc", ("copyright", "*.txt", "README*")),
    ("/usr/include", ("*.h",)),
]
CODE_SOURCES = ["/usr/lib/x86_64-linux-gnu", "/usr/bin", "/usr/lib"]


def files_under(root, patterns):
    found = set()
    for pattern in patterns:
        found.update(glob.glob(os.path.join(root, "**", pattern), recursive=True))
    return sorted(f for f in found if os.path.isfile(f) and not os.path.islink(f))


def gather(paths, want, accept):
    out = bytearray()
    for path in paths:
        if len(out) >= want:
            break
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError:
            continue
        if accept(data):
            out += data
    if len(out) < want:
        sys.exit("not enough input for the corpus: %d of %d bytes" % (len(out), want))
    return bytes(out[:want])


def is_text(data):
    if b"\0" in data:
        return False
    try:
        data.decode("utf-8")
        return True
    except UnicodeDecodeError:
        return False


def main():
    out_path = sys.argv[1] if len(sys.argv) > 1 else "build/bench/corpus.bin"
    text_files = [f for root, pats in TEXT_SOURCES for f in files_under(root, pats)]
    code_files = []
    for root in CODE_SOURCES:
        code_files += sorted(f for f in glob.glob(os.path.join(root, "*"))
                             if os.path.isfile(f) and not os.path.islink(f))
    text = gather(text_files, TEXT, is_text)
    code = gather(code_files, CODE, lambda d: d[:4] == b"\x7fELF")
    noise = random.Random(20240614).randbytes(RANDOM)
    corpus = text + code + noise + bytes(ZEROS)
    os.makedirs(os.path.dirname(out_path) or ".", exist_ok=True)
    with open(out_path, "wb") as f:
        f.write(corpus)
    print("%s: %d bytes, sha256 %s" % (out_path, len(corpus), hashlib.sha256(corpus).hexdigest()))


if __name__ == "__main__":
    main()
