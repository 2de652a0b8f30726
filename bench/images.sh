#!/bin/sh
# Decoding and encoding a 4000x3000 photo as PNG and JPEG: the image codecs in a script against
# netpbm (pngtopam, pnmtopng) and libjpeg's tools (djpeg, cjpeg) on the same files, best of RUNS CPU
# seconds (user + system) each (tul's start-up, an empty script, subtracted), and the peak memory (maximum
# resident set) of each program. Run from the project root after `make build`.
set -e
RUNS=${1:-3}
TUL=${TUL:-$(pwd)/build/tul}
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
cd "$DIR"
/usr/bin/python3 "$OLDPWD/bench/make-photo.py" > photo.ppm
pnmtopng photo.ppm > photo.png
cjpeg -quality 90 -sample 1x1 photo.ppm > photo.jpg
printf 'Tul []\n' > empty.tul
printf 'Tul []\nsystem/codecs/png/decode %%photo.png\n' > dec-png.tul
printf 'Tul []\nsystem/codecs/png/decode %%photo.jpg\n' > dec-jpg.tul
printf 'Tul []\ni: system/codecs/png/decode %%photo.png\nwrite %%out.png system/codecs/png/encode i none\n' > enc-png.tul
printf 'Tul []\ni: system/codecs/png/decode %%photo.png\nwrite %%out.jpg system/codecs/jpeg/encode i none\n' > enc-jpg.tul

# best wall seconds and peak KB of a command line, over RUNS runs
measure() {
  best=""; peak=0
  i=0
  while [ $i -lt "$RUNS" ]; do
    /usr/bin/time -f "%U %S %M" -o t.txt sh -c "$1" > /dev/null
    read u sy kb < t.txt; s=$(echo "$u + $sy" | bc)
    if [ -z "$best" ] || [ "$(echo "$s < $best" | bc)" = 1 ]; then best=$s; fi
    [ "$kb" -gt "$peak" ] && peak=$kb
    i=$((i + 1))
  done
  echo "$best $peak"
}
base=$(measure "$TUL empty.tul" | cut -d' ' -f1)
pixels_mb=$((4000 * 3000 * 4 / 1048576))
echo "pixels: ${pixels_mb} MB as BGRA; tul start-up ${base} s (subtracted from tul's times)"
printf '%-16s %10s %10s %12s %12s\n' task "tul s" "tool s" "tul peak MB" "tool peak MB"
row() {
  t=$(measure "$TUL $2"); o=$(measure "$3")
  ts=$(echo "${t% *} - $base" | bc); tm=$((${t#* } / 1024)); os=${o% *}; om=$((${o#* } / 1024))
  printf '%-16s %10s %10s %12s %12s\n' "$1" "$ts" "$os" "$tm" "$om"
}
row "png decode" dec-png.tul "pngtopam photo.png"
row "jpeg decode" dec-jpg.tul "djpeg photo.jpg"
# encoders: tul's figure includes decoding its PNG input, so the PNG decode time is subtracted
t=$(measure "$TUL enc-png.tul"); o=$(measure "pnmtopng photo.ppm")
d=$(measure "$TUL dec-png.tul")
printf '%-16s %10s %10s %12s %12s\n' "png encode" "$(echo "${t% *} - ${d% *}" | bc)" "${o% *}" "$((${t#* } / 1024))" "$((${o#* } / 1024))"
t=$(measure "$TUL enc-jpg.tul"); o=$(measure "cjpeg -quality 90 -sample 1x1 photo.ppm")
printf '%-16s %10s %10s %12s %12s\n' "jpeg encode" "$(echo "${t% *} - ${d% *}" | bc)" "${o% *}" "$((${t#* } / 1024))" "$((${o#* } / 1024))"
ls -l photo.png out.png photo.jpg out.jpg | awk '{print $5, $9}'
