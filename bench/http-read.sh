#!/bin/sh
# 100 MB by read/binary over loopback against curl, both from one python3 http.server.
# Usage: bench/http-read.sh [RUNS]   (from the project folder; build/tul must exist)
set -e
runs=${1:-3}
tul=$(pwd)/build/tul
dir=$(mktemp -d)
trap 'kill $server 2>/dev/null; rm -rf "$dir"' EXIT
head -c 104857600 /dev/urandom > "$dir/big"
port=$(/usr/bin/python3 -c 'import socket;s=socket.socket();s.bind(("127.0.0.1",0));print(s.getsockname()[1])')
(cd "$dir" && exec /usr/bin/python3 -m http.server "$port" --bind 127.0.0.1 >/dev/null 2>&1) &
server=$!
for i in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
printf 'Tul []\nt: now/precise b: read/binary http://127.0.0.1:%s/big\nprint [length? b difference now/precise t]\n' "$port" > "$dir/r.tul"
for i in $(seq "$runs"); do
    printf 'tul:  '; "$tul" "$dir/r.tul"
    printf "curl: "; curl -s -o /dev/null -w "%{size_download} %{time_total}\n" "http://127.0.0.1:$port/big"
    printf "curl to a file: "; curl -s -o "$dir/copy" -w "%{size_download} %{time_total}\n" "http://127.0.0.1:$port/big"
done
