#!/bin/sh
# Sizes and CPU seconds of every level of the table on a file, beside the zstd tool's, for tuning
# the level table:  bench/zstd-tune.sh FILE [FIRST LAST]
# Build the tool first: cmake --build build --target zstd-enc-cli
f=$1; first=${2:-1}; last=${3:-19}
cli=${CLI:-build/bench/zstd-enc-cli}
t=$(mktemp)
for l in $(seq "$first" "$last"); do
  ours=$($cli "$l" "$f" - 2>&1 | awk '{print $2, $3}')
  size=$( { /usr/bin/time -o "$t" -f "%U %S" zstd --single-thread -q -"$l" -c "$f"; } | wc -c)
  echo "$l $ours $size $(cat "$t")" | awk '{printf "level %2d  ours %10d %7.2fs  zstd %10d %7.2fs  size %.3f  time %.2f\n",
    $1, $2, $3, $4, $5 + $6, $2 / $4, $3 / ($5 + $6 + 1e-9)}'
done
rm -f "$t"
