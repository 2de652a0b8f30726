#!/bin/sh
# replace/all, split and rejoin (bench/core-text.tul) against python3's str.replace, str.split
# and "".join (core-text.py): the best of 5 runs of each, in seconds, and the ratio.
cd "$(dirname "$0")/.." || exit 1
TUL=${TUL:-build/tul}
"$TUL" bench/core-text.tul >/tmp/core-text-tul.$$ || exit 1
/usr/bin/python3 bench/core-text.py >/tmp/core-text-py.$$ || exit 1
paste -d " " /tmp/core-text-tul.$$ /tmp/core-text-py.$$ |
    awk '{ printf "%-12s tul %.4f s  python3 %.4f s  ratio %.2f  (lengths %s %s)\n", $1, $2, $5, $2 / $5, $3, $6 }'
rm -f /tmp/core-text-tul.$$ /tmp/core-text-py.$$
