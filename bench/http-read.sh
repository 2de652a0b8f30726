#!/bin/sh
# 100 MB by read/binary over loopback against curl, both from one python3 http.server. The runs
# alternate (the server and the machine's load are the same for both); the medians close.
# Usage: bench/http-read.sh [RUNS]   (from the project folder; build/tul must exist)
set -e
runs=${1:-5}
tul=$(pwd)/build/tul
dir=$(mktemp -d)
trap 'kill $server 2>/dev/null; rm -rf "$dir"' EXIT
head -c 104857600 /dev/urandom > "$dir/big"
port=$(/usr/bin/python3 -c 'import socket;s=socket.socket();s.bind(("127.0.0.1",0));print(s.getsockname()[1])')
(cd "$dir" && exec /usr/bin/python3 -m http.server "$port" --bind 127.0.0.1 >/dev/null 2>&1) &
server=$!
for i in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
# The time around the read alone, in seconds (start-up excluded, as curl's time_total does).
printf 'Tul []\nt: now/precise b: read/binary http://127.0.0.1:%s/big\nd: difference now/precise t\nprint [length? b (to integer! d * 1000000) / 1000000.0]\n' "$port" > "$dir/r.tul"
for i in $(seq "$runs"); do
    printf 'tul %s\n' "$("$tul" "$dir/r.tul")"
    curl -s -o /dev/null -w "curl %{size_download} %{time_total}\n" "http://127.0.0.1:$port/big"
    curl -s -o "$dir/copy" -w "curl-to-file %{size_download} %{time_total}\n" "http://127.0.0.1:$port/big"
done | tee "$dir/times"
for who in tul curl curl-to-file; do
    awk -v w="$who" '$1 == w {print $3}' "$dir/times" | sort -n |
        awk -v w="$who" '{a[NR] = $1} END {printf "%s median %s s (min %s, max %s)\n", w, a[int((NR + 1) / 2)], a[1], a[NR]}'
done
