#!/usr/bin/env bash
# Draws the demo game's pictures with ImageMagick. The committed PNGs were made by this script.
set -euo pipefail
out="$(dirname "$0")/../demo/data"
mkdir -p "$out"

# A night sky with scattered stars over a dark city line.
convert -size 1280x720 gradient:'#05060f-#1b2350' \
  \( -seed 11 -size 1280x720 xc:black +noise Random -channel G -separate +channel \
     -threshold 99.6% -blur 0x0.6 \) -compose screen -composite \
  -fill '#0b0d18' -draw 'polygon 0,720 0,560 80,560 80,500 160,500 160,600 260,600 260,450 340,450 340,580 460,580 460,520 560,520 560,620 700,620 700,470 780,470 780,560 900,560 900,510 1010,510 1010,600 1120,600 1120,480 1200,480 1200,590 1280,590 1280,720' \
  -depth 8 PNG24:"$out/demo_night.png"

# A lantern in four frames side by side (its flame flickers), with its alpha channel.
frames=()
for i in 0 1 2 3; do
  h=$((40 + (i % 2) * 8 + (i / 2) * 4))
  frames+=( \( -size 96x160 xc:none -fill '#3a2a1a' -draw 'rectangle 20,20 76,32' -draw 'rectangle 20,140 76,150' \
               -fill '#ffcc55' -draw "ellipse 48,$((100 - h / 4)) 14,$((h / 2)) 0,360" \
               -fill '#fff2b0' -draw "ellipse 48,$((104 - h / 8)) 6,$((h / 4)) 0,360" \
               -stroke '#3a2a1a' -strokewidth 4 -fill none -draw 'rectangle 24,32 72,140' \) )
done
convert "${frames[@]}" +append +repage -depth 8 PNG32:"$out/demo_lantern.png"

# A soft glow drawn in the additive mode.
convert -size 320x320 radial-gradient:'#806020-#000000' -depth 8 PNG24:"$out/demo_glow.png"

# Three cards that change places.
for c in red:#c0392b green:#27ae60 blue:#2e86de; do
  name=${c%%:*}; colour=${c#*:}
  convert -size 220x300 xc:'#f4f1e8' -fill "$colour" -draw 'roundrectangle 12,12 207,287 14,14' \
    -fill '#f4f1e8' -draw 'circle 110,150 110,100' -depth 8 PNG24:"$out/demo_card_$name.png"
done
