import hashlib, os, time, zlib
d = open(os.environ["TUL_BENCH_FILE"], "rb").read()
methods = {"crc32": zlib.crc32, "adler32": zlib.adler32}
for m in ["md5", "sha1", "sha256", "sha384", "sha512"]:
    methods[m] = (lambda name: lambda b: hashlib.new(name, b).digest())(m)
for m, f in methods.items():
    best = None
    for _ in range(3):
        t = time.perf_counter()
        f(d)
        s = time.perf_counter() - t
        best = s if best is None or s < best else best
    print(m, best)
