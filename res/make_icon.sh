#!/bin/sh
# Draws the Quovix icon (a wide handheld with a lit screen and a record dot) at 16, 24, 32,
# 48 and 256 pixels (the sizes Windows shows at 100 to 200 %) and packs them into
# res/quovix.ico. Needs ImageMagick.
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
for s in 16 24 32 48; do convert "$tmp/256.png" -resize ${s}x${s} "$tmp/$s.png"; done
# The small frames as 32-bit bitmaps (what every Windows reads), the 256-pixel one as PNG (as
# Windows keeps it, a twentieth of the size).
for s in 16 24 32 48; do convert "$tmp/$s.png" "$tmp/$s.ico"; done
/usr/bin/python3 - "$tmp" <<'PACK'
import struct, sys
tmp = sys.argv[1]
frames = []
for s in (16, 24, 32, 48):
    ico = open(f"{tmp}/{s}.ico", "rb").read()
    size, offset = struct.unpack_from("<II", ico, 14)
    frames.append((s, ico[offset:offset + size]))
frames.append((256, open(f"{tmp}/256.png", "rb").read()))
out = struct.pack("<3H", 0, 1, len(frames))
offset = 6 + 16 * len(frames)
for s, data in frames:
    out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
open("quovix.ico", "wb").write(out + b"".join(d for _, d in frames))
PACK
cp "$tmp/256.png" ../docs/icon.png
rm -rf "$tmp"
