#!/bin/sh
# Our deflate coders against python3's zlib on the 100 MB corpus: CPU seconds (best of RUNS) and
# sizes, with the ratios ours / zlib. Builds the corpus and the bench program when missing.
#   bench/deflate-compare.sh [RUNS]
cd "$(dirname "$0")/.." || exit 1
RUNS=${1:-3}
OUT=build/bench
[ -f $OUT/corpus.bin ] || /usr/bin/python3 bench/make-corpus.py $OUT/corpus.bin || exit 1
cmake --build build --target bench-deflate >/dev/null || exit 1
/usr/bin/python3 bench/deflate-zlib.py $OUT/corpus.bin $OUT "$RUNS" > $OUT/deflate-zlib.txt || exit 1
$OUT/bench-deflate $OUT/corpus.bin $OUT/corpus.zlib6 $OUT/corpus.gz6 "$RUNS" > $OUT/deflate-ours.txt || exit 1
# For the native rows zlib's figure is a plain zlib.decompress / gzip.decompress: it has no
# measuring pass.
echo "what                     ours s   zlib s   time   ours bytes  zlib bytes  size"
join $OUT/deflate-ours.txt $OUT/deflate-zlib.txt |
    awk '{ printf "%-22s %8.3f %8.3f %6.2fx %11d %11d %6.4f\n", $1, $2, $4, $2 / $4, $3, $5, $3 / $5 }'
