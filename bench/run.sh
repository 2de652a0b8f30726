#!/bin/sh
# Times every bench/*.tul with build/tul (or $TUL) and its .py twin with /usr/bin/python3.
cd "$(dirname "$0")/.." || exit 1
TUL=${TUL:-build/tul}
for t in bench/*.tul; do
    n=${t%.tul}
    s=$( { /usr/bin/time -f %e "$TUL" "$t" >/dev/null; } 2>&1 | tail -1)
    line="$(basename "$n"): tul ${s}s"
    if [ -f "$n.py" ]; then
        p=$( { /usr/bin/time -f %e /usr/bin/python3 "$n.py" >/dev/null; } 2>&1 | tail -1)
        line="$line, python3 ${p}s"
    fi
    echo "$line"
done
