#!/bin/sh
# Our Zstandard coder beside libzstd on whole buffers (build/bench/zstd-vs-lib), by instructions
# (callgrind: user-mode instructions of the whole process, the same for every run) and by CPU
# time (user + system, best of RUNS, default 3, the two sides interleaved, pinned to CPU, default
# 2). Every output is checked: ours and libzstd's decodes give the same bytes, and each side's
# compressed frame is decoded by the other side to the input.
#   bench/zstd-compare.sh FILE...      (inputs; each is compressed by the zstd tool for decoding)
set -e
cd "$(dirname "$0")/.."
cmake --build build --target zstd-vs-lib >/dev/null
B=$PWD/build/bench/zstd-vs-lib
runs=${RUNS:-3}
cpu=${CPU:-2}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
ir() {  # instructions of one run
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
        awk '/Collected/ {print $4}'
}
sec() { taskset -c "$cpu" "$B" "$@" "$runs" | awk '{print $3}'; }
sum() { "$B" "$@" | awk '{print $5 " " $8}'; }
line() {  # what, then the arguments after ours/lib
    what=$1; shift
    a=$(ir "$B" ours "$@"); b=$(ir "$B" lib "$@")
    ta=$(sec ours "$@"); tb=$(sec lib "$@")
    printf '%-24s' "$what"
    echo "$a $b $ta $tb" | awk '{printf " Ir %11d / %11d = %.2f   CPU %.3f / %.3f s = %.2f\n", $1, $2, $1 / $2, $3, $4, $3 / $4}'
}
for f in "$@"; do
    name=$(basename "$f")
    zstd -q -f -3 --single-thread "$f" -o "$dir/s.zst"                  # with the content size
    zstd -q -3 --single-thread -c < "$f" > "$dir/p.zst"                   # without
    for fr in s p; do
        [ "$(sum ours d "$dir/$fr.zst")" = "$(sum lib d "$dir/$fr.zst")" ] || { echo "$name: decodes differ"; exit 1; }
    done
    line "$name: d, size" d "$dir/s.zst"
    line "$name: d, no size" d "$dir/p.zst"
    line "$name: d/size" ds "$dir/s.zst"
    for l in ${LEVELS:-1 3 9}; do
        OUT=$dir/o.zst "$B" ours c$l "$f" >/dev/null
        OUT=$dir/l.zst "$B" lib c$l "$f" >/dev/null
        zstd -q -d -c "$dir/o.zst" | cmp -s - "$f" || { echo "$name: level $l: the tool decodes ours wrongly"; exit 1; }
        OUT=$dir/x "$B" ours d "$dir/l.zst" >/dev/null
        cmp -s "$dir/x" "$f" || { echo "$name: level $l: we decode libzstd's frame wrongly"; exit 1; }
        so=$(stat -c %s "$dir/o.zst"); sl=$(stat -c %s "$dir/l.zst")
        line "$name: c$l" c$l "$f"
        echo "$so $sl" | awk '{printf "%-24s size %d / %d = %.4f\n", "", $1, $2, $1 / $2}'
    done
done
