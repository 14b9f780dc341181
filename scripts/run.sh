#!/usr/bin/env bash
# The main job, from a fresh clone: packages, configure, build, then show the scene.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"

if [ -x build/default/bin/quillmere ]; then
  exec build/default/bin/quillmere "$@"
fi
# Until the host program exists, run what there is: the benchmarks.
for b in build/default/bin/bench_*; do
  [ -x "$b" ] && "$b"
done
