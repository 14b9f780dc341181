#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Plots the frame time of the module's headless path and of the raw OpenGL ES program drawing
# the same scene (every frame read back, both in one interleaved run) against the pixels of the
# frame and against the triangles of the character (generated spheres at 1280x720), with the
# quartiles of the rounds as error bars, into bench/frame-cost.png.
#
# Usage: bash bench/plot.sh [BUILD_DIR]    (build/default unless given; built when needed)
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

data=$(mktemp)
trap 'rm -f "$data"' EXIT
"$build/bin/bench_frame" --plot-data "$data" 2>/dev/null

output="$root/bench/frame-cost.png"
gnuplot <<PLOT
set terminal png size 1400,560 font ",11"
set output "$output"
set multiplot layout 1,2 title "Frame time, every frame read back: the module's headless path and a raw OpenGL ES program (llvmpipe; median, quartiles as bars)"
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
unset multiplot
PLOT
echo "plot.sh: wrote $output"
