#!/bin/sh
# Installs the system packages the build needs. The one list lives here.
PKGS="g++ cmake ninja-build make libgtest-dev libgmock-dev libbenchmark-dev python3 ccache gzip zlib1g-dev zstd libzstd-dev libssl-dev tmux pkg-config libpng-dev libturbojpeg0-dev libgif-dev libtiff-dev netpbm pngcheck libtiff-tools giflib-tools libjpeg-turbo-progs file libcurl4-openssl-dev openssl"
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
