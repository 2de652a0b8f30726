#!/bin/sh
# The Zstandard encoder against the zstd tool on the 100 MB corpus, at levels 1, 3, 9 and 19:
# sizes and CPU seconds (user + system of the whole process, the corpus in the page cache, the
# frame written to a pipe), best of RUNS (default 3).  bench/zstd-bench.sh [CORPUS]
set -e
cd "$(dirname "$0")/.."
corpus=${1:-build/bench/corpus.bin}
runs=${RUNS:-3}
[ -f "$corpus" ] || /usr/bin/python3 bench/make-corpus.py "$corpus"
cmake --build build --target zstd-enc-cli >/dev/null
t=$(mktemp)
# Runs the command $runs times; prints the best CPU seconds and the size of its output.
best() {
  b=""
  for i in $(seq "$runs"); do
    size=$( { /usr/bin/time -o "$t" -f "%U %S" "$@"; } | wc -c)
    s=$(awk '{print $1 + $2}' "$t")
    b=$(echo "$b $s" | awk '{print (NF == 1 || $2 < $1) ? $NF : $1}')
  done
  echo "$b $size"
}
for l in ${LEVELS:-1 3 9 19}; do
  tool=$(best zstd --single-thread -q -"$l" -c "$corpus")
  ours=$(best sh -c "build/bench/zstd-enc-cli $l '$corpus' /dev/stdout 2>/dev/null")
  echo "$l $ours $tool" | awk '{printf "level %2d  ours %10d B %7.2f s  zstd %10d B %7.2f s  size ratio %.3f  time ratio %.2f\n", $1, $3, $2, $5, $4, $3 / $5, $2 / $4}'
done
rm -f "$t"
