#!/bin/sh
# checksum over 100 MB of random bytes against python3's zlib and hashlib, best of three per
# method, in seconds. TUL=path overrides build/tul.
cd "$(dirname "$0")/.." || exit 1
TUL=${TUL:-build/tul}
TUL_BENCH_FILE=${TUL_BENCH_FILE:-/tmp/tul-bench-checksum-100mb}
export TUL_BENCH_FILE
[ -f "$TUL_BENCH_FILE" ] || /usr/bin/python3 -c "import os, sys; open(sys.argv[1], 'wb').write(os.urandom(100 * 1000 * 1000))" "$TUL_BENCH_FILE"
echo "tul:"
"$TUL" bench/checksum.tul
echo "python3:"
/usr/bin/python3 bench/checksum.py
