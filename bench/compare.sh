#!/bin/sh
# The best of five runs (user + system CPU seconds) of each benchmark with tul and python3: the
# machine's load makes single wall-clock timings unreliable.
cd "$(dirname "$0")/.." || exit 1
TUL=${TUL:-build/tul}
best() {
    b=999
    for i in 1 2 3 4 5; do
        t=$( { /usr/bin/time -f '%U %S' "$@" >/dev/null; } 2>&1 | tail -1 | awk '{print $1 + $2}')
        b=$(echo "$t $b" | awk '{print ($1 < $2) ? $1 : $2}')
    done
    echo "$b"
}
for t in bench/*.tul; do
    n=${t%.tul}
    line="$(basename "$n"): tul $(best "$TUL" "$t")s"
    [ -f "$n.py" ] && line="$line, python3 $(best /usr/bin/python3 "$n.py")s"
    echo "$line"
done
