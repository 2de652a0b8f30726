#!/bin/sh
# The benchmarks' own requirements (not the build's): valgrind for instruction counts, Lua 5.4
# as the second reference interpreter, hyperfine for start-up times. /usr/bin/python3 comes with the build's packages.
PKGS="valgrind lua5.4 hyperfine"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq && apt-get install -y -qq $missing
else
  echo "missing packages:$missing"
  echo "run: sudo apt-get install -y$missing"
  exit 1
fi
