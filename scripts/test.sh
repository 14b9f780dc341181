#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole test suite, from a fresh clone: packages, configure, build, and ctest under the
# `default` and `asan` presets (on a virtual X server, so the window tests run too; the Wayland
# window tests start weston themselves), the page's browser tests, the tree cross-built for arm64
# with the tests whose verdict depends on the target run under qemu-user (`linux-arm64`, on
# machines of another architecture), then a bounded run of the fuzzers, side by side, when clang
# is present. Exits non-zero on any failure. docs/testing.md tells the stages and their times.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage reports its wall time as it ends, and the processor time its programs took (less
# noisy than the wall time on a shared machine): "== <stage>: N s, M s of CPU".
cpu_file=$(mktemp)
trap 'rm -f "$cpu_file"' EXIT
# The processor seconds of the programs this shell has waited for, in $cpu (`times` in this
# shell, through a file: in a subshell it would count only the subshell's own children).
children_cpu() {
  times >"$cpu_file"
  cpu=$(awk 'NR == 2 { gsub(/[ms]/, " "); printf "%d", $1 * 60 + $2 + $3 * 60 + $4 }' "$cpu_file")
}
stage() {
  local name=$1 start=$SECONDS before
  shift
  children_cpu
  before=$cpu
  echo "== $name" >&2
  "$@"
  children_cpu
  echo "== $name: $((SECONDS - start)) s, $((cpu - before)) s of CPU" >&2
}

stage setup bash scripts/setup.sh --test

jobs=$(nproc)
# ctest's own --no-tests=error (in the presets) refuses a run that executed no test.
# The X server is told not to reset when its last client goes: a reset between one window test's
# end and the next one's start refuses the next one's connection (seen in about one run of the
# window tests in eight).
run_ctest() {
  if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" ctest --preset "$1" -j "$jobs"
  else
    ctest --preset "$1" -j "$jobs"
  fi
}

build() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
}

for preset in default asan; do
  stage "$preset build" build "$preset"
  stage "$preset tests" run_ctest "$preset"
done

# The page, built with Emscripten against the default build's character, in Debian's chromium.
# Its mesh converter's libraries are built once per machine, into a cache outside the clone.
web_tests() {
  (cd web && npm ci --ignore-scripts --no-audit --no-fund)
  node --test web/tests/*.test.mjs
}
stage "web build" bash scripts/web.sh --build
# On their own: beside the cross build, two cores made them take 2.4 times as long, and the
# two stages together longer than one after the other.
stage "web tests" web_tests

# arm64: the whole tree cross-built with Debian's aarch64 toolchain, and the tests labelled
# `target` (those whose verdict rests on what the target computes: GL on arm64's llvmpipe, the
# math against arm64's libm, the loaders, the default character's bytes) under qemu-user. On an
# arm64 machine the default preset above is already the arm64 build. QUILLMERE_ARM64=0 leaves
# it out.
if [ "$(dpkg --print-architecture)" != arm64 ] && [ "${QUILLMERE_ARM64:-1}" != 0 ]; then
  stage "linux-arm64 build" build linux-arm64
  stage "linux-arm64 tests under qemu-user" run_ctest linux-arm64
fi

if [ -x scripts/fuzz.sh ]; then
  if command -v clang++ >/dev/null 2>&1; then
    stage fuzz env QUILLMERE_JOBS="$jobs" bash scripts/fuzz.sh "${QUILLMERE_FUZZ_SECONDS:-30}"
  else
    echo "== fuzz: skipped, clang++ not found" >&2
  fi
fi
children_cpu
echo "== all tests passed: $SECONDS s, $cpu s of CPU" >&2
