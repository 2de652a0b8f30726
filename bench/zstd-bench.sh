#!/bin/sh
# The Zstandard encoder against the zstd tool on the 100 MB corpus, at levels 1, 3, 9 and 19:
# sizes and CPU seconds (user + system, whole processes, the corpus in the page cache), best of
# RUNS (default 3).  bench/zstd-bench.sh [CORPUS]
set -e
cd "$(dirname "$0")/.."
corpus=${1:-build/bench/corpus.bin}
runs=${RUNS:-3}
[ -f "$corpus" ] || /usr/bin/python3 bench/make-corpus.py "$corpus"
cmake --build build --target zstd-enc-cli >/dev/null
t=$(mktemp)
best() {  # best CPU time of $runs runs of the command; its output size in $size
  b=""
  for i in $(seq "$runs"); do
    size=$( { /usr/bin/time -o "$t" -f "%U %S" "$@"; } | wc -c)
    s=$(awk '{print $1 + $2}' "$t")
    b=$(echo "$b $s" | awk '{print ($1 == "" || $2 < $1) ? $2 : $1}')
  done
  echo "$b"
}
for l in 1 3 9 19; do
  tool_time=$(best zstd --single-thread -q -"$l" -c "$corpus"); tool_size=$size
  ours_time=$(best sh -c "build/bench/zstd-enc-cli $l '$corpus' /dev/stdout 2>/dev/null"); ours_size=$size
  echo "$l $ours_size $ours_time $tool_size $tool_time" | awk '{printf "level %2d  ours %10d B %7.2f s  zstd %10d B %7.2f s  size ratio %.3f  time ratio %.2f\n", $1, $2, $3, $4, $5, $2 / $4, $3 / $5}'
done
rm -f "$t"
