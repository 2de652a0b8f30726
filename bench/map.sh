#!/bin/sh
# The map! bench: one million integer keys put, then selected, against a python3 dict.
# Runs each side RUNS times (default 5) and prints the best fill and read times in seconds and
# the largest peak memory (KB). TUL=path overrides build/tul.
cd "$(dirname "$0")/.." || exit 1
TUL=${TUL:-build/tul}
RUNS=${RUNS:-5}
run() {  # name command...
    name=$1
    shift
    out=$(mktemp)
    i=0
    while [ $i -lt "$RUNS" ]; do
        /usr/bin/time -f "mem %M" "$@" >>"$out" 2>&1
        i=$((i + 1))
    done
    awk -v name="$name" '
        $1 == "mem" { if ($2 > mem) mem = $2; next }
        NF == 2 { if (fill == "" || $1 < fill) fill = $1; if (read == "" || $2 < read) read = $2 }
        END { printf "%s: fill %.3f s, read %.3f s, peak %d KB\n", name, fill, read, mem }' "$out"
    rm -f "$out"
}
run tul "$TUL" bench/map-phases.tul
run python3 /usr/bin/python3 bench/map-phases.py
