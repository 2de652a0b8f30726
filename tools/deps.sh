#!/bin/sh
# Installs the system packages the build needs. The one list lives here.
PKGS="g++ cmake ninja-build make libgtest-dev libgmock-dev libbenchmark-dev python3 ccache gzip zlib1g-dev zstd libzstd-dev libssl-dev tmux pkg-config libpng-dev libturbojpeg0-dev libgif-dev libtiff-dev netpbm pngcheck libtiff-tools giflib-tools libjpeg-turbo-progs file libcurl4-openssl-dev openssl libncurses-dev"
# One query for the whole list: `make run` asks it every time.
installed=" $(dpkg-query -W -f='${Package} ${Status}\n' $PKGS 2>/dev/null | awk '/install ok installed/ {printf "%s ", $1}')"
missing=""
for p in $PKGS; do
  case "$installed" in *" $p "*) ;; *) missing="$missing $p" ;; esac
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
