#!/usr/bin/env bash
# Draws the program icon (a foot pedal under three indicator lamps) with ImageMagick and writes
# resources/zelvo.ico (16, 24, 32, 48, 64 and 256 px, 32-bit) and resources/icons/zelvo-<size>.png.
# The outputs are committed; run this again only to change the drawing.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/resources"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Master drawing at 1024 px; every size is scaled down from it.
convert -size 1024x1024 xc:none \
  -fill '#1a6c77' -draw 'roundrectangle 48,48 976,976 200,200' \
  -fill '#0e3a41' -draw 'roundrectangle 168,760 856,872 56,56' \
  -fill '#0e3a41' -draw 'circle 262,716 262,632' \
  -fill '#f4f6f7' -draw 'polygon 230,640 842,478 888,640 278,800' \
  -fill '#f4f6f7' -draw 'circle 256,720 256,636' \
  -fill '#b9c6ca' -draw 'polygon 278,800 888,640 892,676 290,836' \
  -fill '#1a6c77' -draw 'circle 256,720 256,692' \
  -fill '#8fe388' -draw 'circle 332,276 332,200' \
  -fill '#ffd166' -draw 'circle 512,276 512,200' \
  -fill '#8fe388' -draw 'circle 692,276 692,200' \
  "$work/master.png"

sizes=(256 64 48 32 24 16)
layers=()
for size in "${sizes[@]}"; do
  convert "$work/master.png" -filter Lanczos -resize "${size}x${size}" -depth 8 "PNG32:$work/zelvo-$size.png"
  layers+=("$work/zelvo-$size.png")
done

mkdir -p "$out/icons"
for size in 256 64 48 32 16; do
  cp "$work/zelvo-$size.png" "$out/icons/zelvo-$size.png"
done
# One layer per size, all 32-bit with alpha; the 256 px layer is stored as PNG, the others as bitmaps.
convert "${layers[@]}" -depth 8 "$out/zelvo.ico"
identify "$out/zelvo.ico"
