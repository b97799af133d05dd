#!/usr/bin/env bash
# Draws the default picture "Solvena.png" (a lake at dusk below hills) and the
# window icon "tb.ico" (a small diary book) with ImageMagick. The results are
# kept in the repository; run this only to draw them anew.
set -euo pipefail
cd "$(dirname "$0")"

w=1152
h=768

# Sky: warm near the horizon, deep blue above.
convert -size ${w}x460 gradient:'#1d2b64'-'#f8b26a' sky.png
# Water: the sky mirrored and darkened.
convert sky.png -flip -fill '#0b1a3a' -colorize 35% -crop ${w}x308+0+0 +repage water.png
convert sky.png water.png -append base.png

convert base.png \
    -fill '#fff3c4' -draw 'circle 760,380 760,318' \
    -fill '#ffe9a8' -draw 'ellipse 760,520 70,6 0,360' \
    -fill '#ffe9a8' -draw 'ellipse 760,545 46,4 0,360' \
    -fill '#ffe9a8' -draw 'ellipse 760,568 26,3 0,360' \
    -fill '#4a3f6b' -draw 'polygon 0,460 0,300 120,250 260,330 380,260 520,360 640,300 760,420 900,310 1040,360 1152,290 1152,460' \
    -fill '#2e2a4f' -draw 'polygon 0,460 0,380 160,330 300,410 470,350 610,430 820,380 980,440 1152,370 1152,460' \
    -fill '#1c1b33' -draw 'polygon 0,470 0,430 200,410 420,455 700,440 900,462 1152,430 1152,470' \
    -fill '#ffffff80' -draw 'circle 180,90 180,88' -draw 'circle 330,140 330,138' \
    -draw 'circle 520,70 520,68' -draw 'circle 960,110 960,108' -draw 'circle 1080,60 1080,58' \
    -blur 0x0.6 Solvena.png
rm -f sky.png water.png base.png

# Icon: a closed book with a red ribbon.
convert -size 64x64 xc:none \
    -fill '#2f5d8a' -draw 'roundrectangle 10,6 54,58 6,6' \
    -fill '#f5deb3' -draw 'rectangle 14,10 50,54' \
    -fill '#2f5d8a' -draw 'rectangle 14,10 18,54' \
    -fill '#c0392b' -draw 'polygon 38,10 44,10 44,34 41,30 38,34' \
    -fill '#8aa0b8' -draw 'rectangle 24,22 46,24' -draw 'rectangle 24,30 46,32' -draw 'rectangle 24,38 40,40' \
    icon64.png
convert icon64.png -define icon:auto-resize=64,48,32,16 tb.ico
mv icon64.png voranel-diary.png
