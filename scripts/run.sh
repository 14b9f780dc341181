#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The main job, from a fresh clone: the packages running needs, configure, build, then show the
# scene. With a display it opens the window (H shows its keys; Esc or closing it quits). Without
# one it renders offscreen and leaves a few PNG frames in out/frames of the clone and, where ffmpeg is
# installed, a short video in out/quillmere.mp4. Arguments, when given, go to the host program
# instead (see --help), run in the caller's folder, so relative paths name the caller's files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/scripts/setup.sh" --run
# A build of its own, without the tests and benchmarks (whose packages running does not need).
build=$root/build/run
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLMERE_BUILD_TESTS=OFF -DQUILLMERE_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

host=$build/bin/quillmere
if [ $# -gt 0 ]; then
  exec "$host" "$@"
fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$host" --window
fi

# No display: six seconds of the turning character, a frame kept every second.
out=$root/out
rm -rf "$out/frames" "$out/quillmere.mp4"
mkdir -p "$out"
record=(--headless --frames 360 --every 60 --out "$out/frames")
if command -v ffmpeg >/dev/null 2>&1; then
  record+=(--video "$out/quillmere.mp4")
fi
"$host" "${record[@]}"
echo "run: PNG frames in $out/frames/" >&2
if [ -f "$out/quillmere.mp4" ]; then
  echo "run: the animation in $out/quillmere.mp4" >&2
else
  echo "run: no video (install ffmpeg for out/quillmere.mp4)" >&2
fi
