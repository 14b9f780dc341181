#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole test suite, from a fresh clone: packages, configure, build, and ctest under the
# `default` and `asan` presets (on a virtual X server, so the window tests run too; the Wayland
# window tests start weston themselves), the page's browser tests, the same suite cross-built for
# arm64 and run under qemu-user (`linux-arm64`, on machines of another architecture), then a
# bounded run of each fuzzer when clang is present. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --test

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

for preset in default asan; do
  echo "== $preset: configure and build" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset: tests" >&2
  run_ctest "$preset"
done

# The page, built with Emscripten against the default build's character, in Debian's chromium.
# Its mesh converter's libraries are built once per machine, into a cache outside the clone.
echo "== web: build and browser tests" >&2
bash scripts/web.sh --build
(cd web && npm ci --ignore-scripts --no-audit --no-fund)
node --test web/tests/*.test.mjs

# arm64: the whole tree cross-built with Debian's aarch64 toolchain, its whole suite (GL and
# window tests included, on arm64's llvmpipe) under qemu-user. On an arm64 machine the default
# preset above is already the arm64 build. QUILLMERE_ARM64=0 leaves it out.
if [ "$(dpkg --print-architecture)" != arm64 ] && [ "${QUILLMERE_ARM64:-1}" != 0 ]; then
  echo "== linux-arm64: configure and build" >&2
  cmake --preset linux-arm64 >/dev/null
  cmake --build --preset linux-arm64 -j "$jobs"
  echo "== linux-arm64: tests under qemu-user" >&2
  run_ctest linux-arm64
fi

if [ -x scripts/fuzz.sh ]; then
  if command -v clang++ >/dev/null 2>&1; then
    echo "== fuzz" >&2
    bash scripts/fuzz.sh "${QUILLMERE_FUZZ_SECONDS:-60}"
  else
    echo "== fuzz: skipped, clang++ not found" >&2
  fi
fi
echo "== all tests passed" >&2
