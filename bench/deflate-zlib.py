#!/usr/bin/python3
"""The zlib side of bench/deflate-compare.sh: times python3's zlib and gzip modules on the corpus
(CPU seconds, best of RUNS) and writes the level-6 zlib and gzip streams both sides decode.

    /usr/bin/python3 bench/deflate-zlib.py CORPUS OUTDIR [RUNS]
"""
import gzip
import os
import sys
import time
import zlib


def best_of(runs, f):
    best = None
    for _ in range(runs):
        t0 = time.process_time()
        result = f()
        t = time.process_time() - t0
        best = t if best is None else min(best, t)
    return best, result


def main():
    corpus_path, out_dir = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    data = open(corpus_path, "rb").read()
    n = len(data)
    for level in (1, 6, 9):
        t, z = best_of(runs, lambda: zlib.compress(data, level))
        print("zlib-compress-%d %.3f %d" % (level, t, len(z)))
        if level == 6:
            z6 = z
    g6 = gzip.compress(data, 6, mtime=0)
    open(os.path.join(out_dir, "corpus.zlib6"), "wb").write(z6)
    open(os.path.join(out_dir, "corpus.gz6"), "wb").write(g6)
    t, _ = best_of(runs, lambda: zlib.decompress(z6, bufsize=n))
    print("zlib-decompress-exact %.3f %d" % (t, n))
    t, _ = best_of(runs, lambda: gzip.decompress(g6))
    print("gzip-decompress-native %.3f %d" % (t, n))
    t, _ = best_of(runs, lambda: zlib.decompress(z6))
    print("zlib-decompress-native %.3f %d" % (t, n))


if __name__ == "__main__":
    main()
