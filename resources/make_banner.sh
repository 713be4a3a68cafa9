#!/usr/bin/env bash
# Makes the Effect Controls banner: the maker's logo text on a dark background, with a few soft discs of
# light behind it. The result must stay a 960 x 240, 8-bit RGB PNG without alpha and not interlaced, and its
# top-left pixel must stay the plain background colour RGB(18, 18, 20), which the Windows tests expect.
# Needs ImageMagick 6 and the DejaVu fonts (Debian's imagemagick and fonts-dejavu-core).
set -euo pipefail
out="${1:-$(dirname "$0")/banner.png}"

convert -size 960x240 xc:'rgb(18,18,20)' \
  \( -size 960x240 xc:none \
     -fill 'rgba(255,170,60,0.34)' -draw 'circle 610,70 650,70' \
     -fill 'rgba(255,200,110,0.26)' -draw 'circle 700,160 760,160' \
     -fill 'rgba(120,170,255,0.28)' -draw 'circle 800,90 830,90' \
     -fill 'rgba(255,150,80,0.22)' -draw 'circle 880,170 930,170' \
     -blur 0x6 \) -composite \
  -font DejaVu-Sans-Bold -pointsize 92 -kerning 6 -fill 'rgb(228,228,228)' \
  -gravity west -annotate +64-14 'TESSARON' \
  -font DejaVu-Sans -pointsize 26 -kerning 3 -fill 'rgb(150,150,156)' \
  -gravity west -annotate +70+58 'tsrn_Bokeh_Morix' \
  -alpha off -depth 8 -interlace none -strip \
  -define png:color-type=2 -define png:bit-depth=8 \
  "PNG24:$out"
