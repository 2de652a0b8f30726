#!/bin/sh
# The Zstandard decoder against `zstd -d -c` (to /dev/null) on the corpus compressed by the tool
# at levels 3 and 19: wall time, best of five. Builds the corpus (bench/make-corpus.py) and the
# bench program when missing.   bench/zstd-decode.sh [CORPUS]
set -e
cd "$(dirname "$0")/.."
OUT=build/bench
corpus=${1:-$OUT/corpus.bin}
[ -f "$corpus" ] || /usr/bin/python3 bench/make-corpus.py "$corpus"
cmake --build build --target bench-zstd_decode >/dev/null
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
best() {  # milliseconds
    b=999999
    for i in 1 2 3 4 5; do
        s=$(date +%s%N)
        "$@" >/dev/null
        t=$(( ($(date +%s%N) - s) / 100000 ))
        [ "$t" -lt "$b" ] && b=$t
    done
    echo "$b" | awk '{printf "%.1f", $1 / 10}'
}
for level in 3 19; do
    zstd -q -f -T0 -$level "$corpus" -o "$dir/c.zst"
    echo "zstd -$level: zstd -d -c best of 5: $(best zstd -q -d -c "$dir/c.zst") ms"
    $OUT/bench-zstd_decode "$dir/c.zst" "$corpus"
done
