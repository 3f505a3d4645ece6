#!/usr/bin/env bash
# Draws the hello game's pictures with ImageMagick. The committed PNGs were made by this script;
# run it again to change them. Everything here is drawn from scratch: no outside art.
set -euo pipefail
out="$(dirname "$0")/../hello/data"
mkdir -p "$out"

# The background: an evening sky over two hills, with a low sun.
convert -size 1280x720 gradient:'#1d2b64-#f8cdda' \
  -fill '#ffe8a0' -draw 'circle 900,430 900,370' \
  -fill '#3b5d50' -draw 'ellipse 300,820 700,260 0,360' \
  -fill '#2c4a40' -draw 'ellipse 1050,860 620,300 0,360' \
  -depth 8 PNG24:"$out/hello_sky.png"

# The character: a simple figure in a coat, in two frames side by side (eyes open, eyes closed)
# for blinking. Its transparency is the PNG's alpha channel, which the engine finds as the
# picture's alpha companion "hello_girl_".
figure() { # $1: the eyes' drawing commands
  convert -size 300x600 xc:'#000000' \
    -fill '#f3d2b3' -draw 'ellipse 150,120 62,72 0,360' \
    -fill '#5a3a2a' -draw 'ellipse 150,80 66,45 180,360' \
    -fill '#c0392b' -draw 'polygon 150,180 40,540 260,540' \
    -fill '#2d2d3a' -draw 'rectangle 110,520 140,600' -draw 'rectangle 160,520 190,600' \
    "$@" \
    \( -size 300x600 xc:black -fill white \
       -draw 'ellipse 150,120 62,72 0,360' -draw 'polygon 150,180 40,540 260,540' \
       -draw 'rectangle 110,520 140,600' -draw 'rectangle 160,520 190,600' -blur 0x1.2 \) \
    -alpha off -compose CopyOpacity -composite miff:-
}
{ figure -fill '#ffffff' -draw 'circle 128,120 128,128' -draw 'circle 172,120 172,128' \
         -fill '#202020' -draw 'circle 128,122 128,126' -draw 'circle 172,122 172,126'
  figure -stroke '#202020' -strokewidth 3 -draw 'line 120,122 136,122' -draw 'line 164,122 180,122'
} | convert - +append +repage -depth 8 PNG32:"$out/hello_girl.png"

# The night sky that the evening gives way to (through a rule wipe the script draws).
convert -size 1280x720 gradient:'#03041a-#26306a' \
  \( -seed 5 -size 1280x720 xc:black +noise Random -channel G -separate +channel \
     -threshold 99.7% -blur 0x0.5 \) -compose screen -composite \
  -fill '#f4f1c9' -draw 'circle 980,160 980,120' -fill '#03041a' -draw 'circle 1000,150 980,120' \
  -fill '#1d3028' -draw 'ellipse 300,820 700,260 0,360' \
  -fill '#16251f' -draw 'ellipse 1050,860 620,300 0,360' \
  -depth 8 PNG24:"$out/hello_night.png"

# A small star that drifts across the sky, translucent.
convert -size 48x48 xc:none -fill '#fff6c0' \
  -draw 'polygon 24,0 30,18 48,18 33,29 39,48 24,36 9,48 15,29 0,18 18,18' \
  -depth 8 PNG32:"$out/hello_star.png"
