#!/usr/bin/env bash
# Draws the default picture "Solvena.png" (a lake at dusk below hills) and the
# icons (a small diary book, from voranel-diary.svg) with ImageMagick and
# rsvg-convert. The results are kept in the repository; run this only to draw
# them anew: `bash make_assets.sh` draws everything, `bash make_assets.sh
# picture` or `bash make_assets.sh icons` one of the two.
set -euo pipefail
cd "$(dirname "$0")"
what=${1:-all}

if [ "$what" = all ] || [ "$what" = picture ]; then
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
fi

# Icons, all drawn from voranel-diary.svg (a closed book with a red ribbon):
# the sizes of the desktop's icon theme and the window icon "tb.ico".
if [ "$what" = all ] || [ "$what" = icons ]; then
    for size in 16 32 48 64 128 256; do
        mkdir -p icons/${size}x${size}
        rsvg-convert -w $size -h $size voranel-diary.svg -o icons/${size}x${size}/voranel-diary.png
    done
    convert icons/64x64/voranel-diary.png icons/48x48/voranel-diary.png icons/32x32/voranel-diary.png \
        icons/16x16/voranel-diary.png tb.ico
fi
