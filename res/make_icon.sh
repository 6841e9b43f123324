#!/bin/sh
# Draws the Quovix icon (a wide handheld with a lit screen and a record dot) at 16, 32,
# 48 and 256 pixels and packs them into res/quovix.ico. Needs ImageMagick.
set -e
cd "$(dirname "$0")"
tmp=$(mktemp -d)
convert -size 256x256 xc:none \
  -fill '#20252e' -draw 'roundrectangle 8,60 248,196 56,56' \
  -fill '#3a4250' -draw 'roundrectangle 18,70 238,186 46,46' \
  -fill '#58d6ff' -draw 'rectangle 66,84 190,172' \
  -fill '#0f6f9a' -draw 'polygon 110,104 110,152 150,128' \
  -fill '#ff4a4a' -draw 'circle 214,128 214,114' \
  -fill '#c8ccd4' -draw 'circle 40,118 40,110' -draw 'circle 40,140 40,132' \
  "$tmp/256.png"
for s in 16 32 48; do convert "$tmp/256.png" -resize ${s}x${s} "$tmp/$s.png"; done
convert "$tmp/16.png" "$tmp/32.png" "$tmp/48.png" "$tmp/256.png" quovix.ico
cp "$tmp/256.png" ../docs/icon.png
rm -rf "$tmp"
