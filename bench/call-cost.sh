#!/bin/sh
# Instructions a call (callgrind) for the common call shapes: a function of two arguments, one
# called with a refinement, and try/catch/attempt around a block that does not fail. Each shape
# runs 12,000 and 2,000 times; the difference over 10,000, less the same for the loop's body
# alone, is the shape's cost. With TUL_PREPARE=0 in the environment the general evaluator runs
# the loops' bodies; otherwise prepared code does (from the loop's second pass).
#
#   bench/call-cost.sh [TUL]
cd "$(dirname "$0")/.." || exit 1
TUL=${1:-build/tul}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

instr() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$TUL" "$1" 2>&1 >/dev/null |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
# shape name, then the loop body
run() {
    name=$1; body=$2
    for n in 2000 12000; do
        cat > "$dir/$n.tul" <<TUL
Tul []
x: 1
f: func [a b] [a]
g: func [a /r b] [a]
loop $n [$body]
TUL
    done
    a=$(instr "$dir/2000.tul"); b=$(instr "$dir/12000.tul")
    echo "$name $(( (b - a) / 10000 ))"
}
base=$(run base "x" | cut -d' ' -f2)
printf '%-30s %8s\n' shape "instr/call"
for spec in "f-1-2|f 1 2" "g/r-1-2|g/r 1 2" "g-1|g 1" "try|try [x]" "try/all|try/all [x]" \
            "catch|catch [x]" "catch/name|catch/name [x] 'w" "attempt|attempt [x]" \
            "try/all-catch/name|try/all [catch/name [x] 'w]"; do
    name=${spec%%|*}; body=${spec#*|}
    c=$(run "$name" "$body" | cut -d' ' -f2)
    printf '%-30s %8s\n' "$name" $((c - base))
done
