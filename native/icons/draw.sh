#!/usr/bin/env bash
# Draws the program's icons. Run by hand when the picture changes; the results are committed,
# so building never needs ImageMagick.
#   large sizes: "pv>" in the mono face, the prompt of the terminal page
#   small sizes: the prompt's chevron and a cursor, which stay readable at 16 pixels
set -euo pipefail
cd "$(dirname "$0")"
convert=/usr/bin/convert # the real ImageMagick 6, not a wrapper earlier in PATH
[ -x "$convert" ] || convert=convert
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

bg='#171717'
fg='#f26a2e'
# Masters at 1024 pixels; every size is a downscale, so edges stay smooth.
"$convert" -size 1024x1024 xc:none -fill "$bg" -draw "roundrectangle 32,32 991,991 192,192" \
    -font DejaVu-Sans-Mono-Bold -pointsize 416 -fill "$fg" -annotate +112+640 'pv' \
    -fill none -stroke "$fg" -strokewidth 88 \
    -draw "stroke-linecap round stroke-linejoin round polyline 680,376 864,512 680,648" \
    PNG32:"$tmp/large.png"
"$convert" -size 1024x1024 xc:none -fill "$bg" -draw "roundrectangle 32,32 991,991 192,192" \
    -fill none -stroke "$fg" -strokewidth 128 \
    -draw "stroke-linecap round stroke-linejoin round polyline 272,304 496,512 272,720" \
    -stroke none -fill "$fg" -draw "roundrectangle 560,664 800,776 24,24" \
    PNG32:"$tmp/small.png"

png() { # master size output
    "$convert" "$1" -resize "$2x$2" -strip -define png:exclude-chunks=date,time PNG32:"$3"
}
for s in 16 24 32; do png "$tmp/small.png" $s ${s}x${s}.png; done
for s in 48 64 128 256; do png "$tmp/large.png" $s ${s}x${s}.png; done
# Packaging names; 32x32.png above is one of them.
cp 256x256.png 128x128@2x.png
png "$tmp/large.png" 512 icon.png
"$convert" 16x16.png 24x24.png 32x32.png 48x48.png 64x64.png 256x256.png icon.ico
