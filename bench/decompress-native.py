#!/usr/bin/python3
"""`decompress 'zlib` in a script against python3's zlib.decompress, on the level-6 zlib stream
of the corpus: CPU seconds per call, best of RUNS.

The script holds the stream as a binary literal; one run loads it only, the other also
decompresses it LOOPS times, and the difference over LOOPS is the figure.

    /usr/bin/python3 bench/decompress-native.py TUL CORPUS [RUNS] [LOOPS]
"""
import os
import resource
import subprocess
import sys
import tempfile
import time
import zlib


def child_cpu(cmd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def main():
    tul, corpus = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    loops = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    data = open(corpus, "rb").read()
    z = zlib.compress(data, 6)
    literal = "#{" + z.hex() + "}"
    with tempfile.TemporaryDirectory() as d:
        scripts = []
        for n in (0, loops):
            path = os.path.join(d, f"decompress-{n}.tul")
            with open(path, "w") as f:
                f.write(f"Tul []\ndata: {literal}\nloop {n} [x: decompress data 'zlib]\n")
            scripts.append(path)
        load = min(child_cpu([tul, scripts[0]]) for _ in range(runs))
        full = min(child_cpu([tul, scripts[1]]) for _ in range(runs))
    ours = (full - load) / loops
    theirs = None
    for _ in range(runs):
        t0 = time.process_time()
        zlib.decompress(z)
        t = time.process_time() - t0
        theirs = t if theirs is None else min(theirs, t)
    print("what                      ours s   zlib s   time")
    print("decompress 'zlib        %8.3f %8.3f %6.2fx" % (ours, theirs, ours / theirs))


if __name__ == "__main__":
    main()
