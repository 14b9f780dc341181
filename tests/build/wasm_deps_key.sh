#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/wasm-deps.sh keys its cache by the versions of Emscripten and of the sources it builds,
# asked of the machine each time: the same key every time, never a failed run (a configure of
# the web preset fails with it). Skipped on a machine without what the page's build needs.
set -euo pipefail
script=$1
for tool in emcc emar emcmake dpkg-source apt-get flock cmake ninja; do
  command -v "$tool" >/dev/null 2>&1 || exit 77
done
for package in libassimp-dev libmeshoptimizer-dev libspng-dev zlib1g libminizip-dev libstb-dev \
  libutfcpp-dev; do
  dpkg-query -W "$package" >/dev/null 2>&1 || exit 77
done
first=
for run in $(seq 20); do
  key=$(bash "$script" --key) || {
    echo "run $run of scripts/wasm-deps.sh --key failed" >&2
    exit 1
  }
  [ -n "$key" ] || { echo "run $run gave no key" >&2; exit 1; }
  first=${first:-$key}
  [ "$key" = "$first" ] || { echo "run $run gave $key, the first $first" >&2; exit 1; }
done
