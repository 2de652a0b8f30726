#!/bin/sh
# Tulbin figures: start-up of `tul` on an empty script from the boot image and from the
# sources' text (hyperfine, bench/deps.sh installs it), the share of decoding in the image's
# start-up (callgrind instructions), and saving and loading ~50 MB of rows against python3's
# pickle and marshal (bench/tulbin-save-load.tul and .py).
set -e
cd "$(dirname "$0")/.."
B=${BUILD:-build}
cmake --build "$B" --target tul tul-from-sources >/dev/null
empty=$(mktemp --suffix=.tul)
echo 'Tul []' > "$empty"
hyperfine -N --warmup 20 --runs ${RUNS:-200} "$B/tul $empty" "$B/tul-from-sources $empty"
out=$(mktemp)
valgrind --tool=callgrind --callgrind-out-file="$out" "$B/tul" "$empty" 2>/dev/null
callgrind_annotate --inclusive=yes "$out" 2>/dev/null |
    grep -E "PROGRAM TOTALS|next_boot_value|decode_one|boot::run_top_level" | sed 's/ \[.*//'
rm -f "$out" "$empty"
"$B/tul" bench/tulbin-save-load.tul
/usr/bin/python3 bench/tulbin-save-load.py
