#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The frames the host writes are the raw program's frames of the same pose, pixel for pixel and
# top row first: frame K of the host (a still, and one among every frame) against frame K of
# bench_rawgl. Both first frames show the pose at 0 degrees.
#
# Usage: written_frames.sh QUILLMERE BENCH_RAWGL RESOURCES
# A cross build's programs run under $QUILLMERE_EMULATOR.
set -euo pipefail
# shellcheck disable=SC2206
run=(${QUILLMERE_EMULATOR:-})

host=$1
raw=$2
resources=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

"${run[@]}" "$host" --size 320x240 --frames 5 --out "$dir/still" --still 4 >/dev/null 2>&1
"${run[@]}" "$host" --size 200x120 --frames 3 --out "$dir/all" >/dev/null 2>&1
"${run[@]}" "$raw" "$resources" --size 320x240 --frames 4 --compare "$dir/still/frame-0004.png"
for k in 1 2 3; do
  "${run[@]}" "$raw" "$resources" --size 200x120 --frames "$k" --compare "$dir/all/frame-000$k.png"
done
echo "the frames written are the raw program's, top row first"
