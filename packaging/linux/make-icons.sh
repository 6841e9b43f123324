#!/bin/sh
# Writes the program's own icon (res/quovix.ico) as PNG files for the desktop's hicolor
# theme: OUT_DIR/<size>x<size>/apps/quovix.png for every size the icon holds.
#   make-icons.sh ICO OUT_DIR   (run by the build; needs ImageMagick)
set -e
ico=$1 out=$2
i=0
for size in $(identify -format '%w:%h ' "$ico"); do
  w=${size%:*} h=${size#*:}
  [ "$w" = "$h" ] || { echo "make-icons.sh: $ico frame $i is ${w}x$h, not square" >&2; exit 1; }
  mkdir -p "$out/${w}x$h/apps"
  convert "$ico[$i]" -strip "PNG32:$out/${w}x$h/apps/quovix.png"
  i=$((i + 1))
done
[ "$i" -gt 0 ] || { echo "make-icons.sh: no frames in $ico" >&2; exit 1; }
