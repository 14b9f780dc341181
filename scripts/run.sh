#!/usr/bin/env bash
# The main job, from a fresh clone: packages, configure, build, then show the scene.
# With a display it opens the window (Esc or closing it quits). Without one it renders offscreen
# and leaves a few PNG frames in out/frames and, where ffmpeg is installed, a short video in
# out/quillmere.mp4. Arguments, when given, go to the host program instead (see --help).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"

host=build/default/bin/quillmere
if [ $# -gt 0 ]; then
  exec "$host" "$@"
fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$host" --window
fi

# No display: six seconds of the turning character, a frame kept every second.
rm -rf out/frames out/quillmere.mp4
mkdir -p out
record=(--headless --frames 360 --every 60 --out out/frames)
if command -v ffmpeg >/dev/null 2>&1; then
  record+=(--video out/quillmere.mp4)
fi
"$host" "${record[@]}"
echo "run: PNG frames in $(pwd)/out/frames/" >&2
if [ -f out/quillmere.mp4 ]; then
  echo "run: the animation in $(pwd)/out/quillmere.mp4" >&2
else
  echo "run: no video (install ffmpeg for out/quillmere.mp4)" >&2
fi
