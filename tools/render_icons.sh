#!/usr/bin/env bash
# Renders the built-in pictures and the program's icon from resources/svg/ into resources/png/,
# and the pack files' icon for the desktop into dist/icons/.
# A developer tool: the build embeds the committed PNGs and needs no renderer. Run it after
# changing a drawing, look at the result, and commit the SVG and the PNG together.
# Needs rsvg-convert (Debian: librsvg2-bin) and, for the logo's lettering, Liberation Sans Bold
# (Debian: fonts-liberation).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
svg="$root/resources/svg"
png="$root/resources/png"
desktop="$root/dist/icons"

if ! command -v rsvg-convert >/dev/null; then
  echo "render_icons: rsvg-convert is missing (apt-get install librsvg2-bin)" >&2
  exit 1
fi
# Without the font the lettering would silently come out in another face.
if ! fc-match -f '%{file}\n' 'Liberation Sans:bold' | grep -q 'LiberationSans-Bold'; then
  echo "render_icons: Liberation Sans Bold is missing (apt-get install fonts-liberation)" >&2
  exit 1
fi

render() { # source drawing, side in pixels, output name[, output folder]
  rsvg-convert --width "$2" --height "$2" --format png --output "${4:-$png}/$3.png" "$svg/$1.svg"
}

mkdir -p "$png" "$desktop"
render logo 128 logo
for name in new build quit properties add delete help about web; do
  render "$name" 32 "$name"
done
# The small icon sizes have drawings of their own, so that their lines fall on whole pixels.
# 24 is the desktop's menu size only; the program does not carry it.
render icon-16 16 icon-16
render icon-32 24 icon-24
render icon-32 32 icon-32
for side in 48 64 128 256; do
  render icon-64 "$side" "icon-$side"
done
# A pack file in the file manager: the box with the floppy disk, at the desktop's sizes.
for side in 16 24 32 48 64 128 256; do
  render build "$side" "pack-$side" "$desktop"
done
echo "render_icons: wrote $(ls "$png"/*.png | wc -l) pictures to $png, $(ls "$desktop"/*.png | wc -l) to $desktop"
