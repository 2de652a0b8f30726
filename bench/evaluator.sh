#!/bin/sh
# The evaluator's benchmarks: instructions per unit (callgrind, start-up subtracted) for the
# three call and loop programs, and CPU milliseconds (user + system, best of RUNS) of every program
# here with tul, /usr/bin/python3 and lua5.4. Needs bench/deps.sh's packages.
#
#   bench/evaluator.sh [RUNS]        TUL=path/to/tul to time another build
cd "$(dirname "$0")/.." || exit 1
./bench/deps.sh || exit 1
TUL=${TUL:-build/tul}
RUNS=${1:-5}
PY=/usr/bin/python3
LUA=lua5.4
empty=$(mktemp -d)
trap 'rm -rf "$empty"' EXIT
echo 'Tul []' > "$empty/empty.tul"
: > "$empty/empty.py"
: > "$empty/empty.lua"

# Instructions of one run (callgrind's total).
instr() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
# The best of RUNS CPU times in milliseconds (user + system, from the child's resource usage).
best() {
    /usr/bin/python3 - "$RUNS" "$@" <<'EOF'
import resource, subprocess, sys
runs, cmd = int(sys.argv[1]), sys.argv[2:]
best = None
for _ in range(runs):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(cmd, stdout=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    t = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    best = t if best is None else min(best, t)
print(f"{best * 1000:.1f}")
EOF
}

echo "instructions per unit (start-up subtracted)"
printf '%-34s %8s %8s %8s\n' "" tul python3 lua5.4
e_tul=$(instr "$TUL" "$empty/empty.tul")
e_py=$(instr $PY "$empty/empty.py")
e_lua=$(instr $LUA "$empty/empty.lua")
# program, units, what one unit is
for spec in "fib 635621 recursive-fib-call" "while-loop 10000000 while-iteration" \
            "early-return 3000000 call-with-early-return"; do
    set -- $spec
    t=$(instr "$TUL" "bench/$1.tul")
    p=$(instr $PY "bench/$1.py")
    l=$(instr $LUA "bench/$1.lua")
    printf '%-34s %8d %8d %8d\n' "$1 ($3)" $(( (t - e_tul) / $2 )) $(( (p - e_py) / $2 )) $(( (l - e_lua) / $2 ))
done

echo
echo "CPU milliseconds, best of $RUNS"
printf '%-16s %8s %8s %8s %10s\n' "" tul python3 lua5.4 "py/tul"
for n in fib while-loop early-return sort string-append map-read; do
    t=$(best "$TUL" "bench/$n.tul")
    p=$(best $PY "bench/$n.py")
    l=-
    [ -f "bench/$n.lua" ] && l=$(best $LUA "bench/$n.lua")
    r=$(echo "$p $t" | awk '{ if ($2 > 0) printf "%.2f", $1 / $2; else print "-" }')
    printf '%-16s %8s %8s %8s %10s\n' "$n" "$t" "$p" "$l" "$r"
done
# Start-up: an empty script.
t=$(best "$TUL" "$empty/empty.tul")
p=$(best $PY "$empty/empty.py")
l=$(best $LUA "$empty/empty.lua")
printf '%-16s %8s %8s %8s %10s\n' "empty script" "$t" "$p" "$l" \
    "$(echo "$p $t" | awk '{ if ($2 > 0) printf "%.2f", $1 / $2; else print "-" }')"
echo "(lua5.4/tul on the empty script: $(echo "$l $t" | awk '{ if ($2 > 0) printf "%.2f", $1 / $2; else print "-" }'))"

