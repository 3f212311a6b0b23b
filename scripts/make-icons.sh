#!/usr/bin/env bash
# Draws the PNG sizes of the program's icon from install/zbg.svg into install/icons/ (committed:
# the window carries them as a resource and the package installs them). Run after changing the svg.
# Needs rsvg-convert (package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/.."

command -v rsvg-convert >/dev/null || { echo "make-icons: rsvg-convert missing (apt install librsvg2-bin)" >&2; exit 2; }
for size in 16 24 32 48 64 128 256; do
    rsvg-convert --width "$size" --height "$size" --format png --output "install/icons/zbg-$size.png" install/zbg.svg
done
echo "make-icons: install/icons/zbg-{16,24,32,48,64,128,256}.png drawn from install/zbg.svg"
