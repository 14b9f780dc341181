#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Plots the frame time of the module's headless path and of the raw OpenGL ES program drawing
# the same scene (every frame read back, both in one interleaved run) against the pixels of the
# frame and against the triangles of the character (generated spheres at 1280x720), and the
# page's frames per second and time to its first frame beside a three.js page of the same scene
# in chromium (bench/page/bench_page.mjs), with the quartiles of the rounds as error bars, into
# bench/frame-cost.png.
#
# Usage: bash bench/plot.sh [BUILD_DIR]    (build/default unless given; built when needed; the
#                                           page from build/web, which scripts/web.sh --build makes)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
if ! command -v gnuplot >/dev/null; then
  echo "plot.sh: gnuplot is not installed (bash scripts/setup.sh installs it)" >&2
  exit 1
fi
if [ ! -f "$build/build.ninja" ]; then
  (cd "$root" && cmake --preset default >/dev/null)
fi
cmake --build "$build" --target bench_frame -j6 >/dev/null

if [ ! -f "$root/build/web/index.html" ]; then
  echo "plot.sh: no page in build/web (bash scripts/web.sh --build makes it)" >&2
  exit 1
fi

data=$(mktemp)
page=$(mktemp)
trap 'rm -f "$data" "$page"' EXIT
"$build/bin/bench_frame" --plot-data "$data" 2>/dev/null
# The page benchmark's table goes to standard error, as a record of the figures plotted.
node "$root/bench/page/bench_page.mjs" --plot-data "$page" >&2 2>/dev/null

output="$root/bench/frame-cost.png"
gnuplot <<PLOT
set terminal png size 1400,1000 font ",11"
set output "$output"
set multiplot layout 2,2 title "The module's headless path against a raw OpenGL ES program (llvmpipe, every frame read back), and the page against three.js (chromium, SwiftShader); median, quartiles as bars"
set grid
set key top left
set ylabel "ms per frame"
set yrange [0:*]
set xlabel "pixels per frame (millions)"
plot "$data" index 0 using (\$1/1e6):2:3:4 with yerrorlines lw 2 pt 7 title "module", \
     "$data" index 0 using (\$1/1e6):5:6:7 with yerrorlines lw 2 pt 5 dt 2 title "raw GL"
set xlabel "triangles of the character, at 1280x720 (drawn twice a frame)"
plot "$data" index 1 using 1:2:3:4 with yerrorlines lw 2 pt 7 title "module", \
     "$data" index 1 using 1:5:6:7 with yerrorlines lw 2 pt 5 dt 2 title "raw GL"
set xlabel "pixels of the page (millions): 640x480, 1280x720"
set ylabel "frames per second (the browser's 60 Hz frames)"
set yrange [0:65]
plot "$page" using (\$1/1e6):2:3:4 with yerrorlines lw 2 pt 7 title "the page", \
     "$page" using (\$1/1e6):5:6:7 with yerrorlines lw 2 pt 5 dt 2 title "three.js"
set ylabel "ms from navigation to the first frame"
set yrange [0:*]
plot "$page" using (\$1/1e6):8:9:10 with yerrorlines lw 2 pt 7 title "the page", \
     "$page" using (\$1/1e6):11:12:13 with yerrorlines lw 2 pt 5 dt 2 title "three.js"
unset multiplot
PLOT
echo "plot.sh: wrote $output"
