#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Configures tests/build/subproject, which add_subdirectory()s the tree, in Release with
# -Wall -Wextra, builds it, runs its program, and checks that its ctest sees its own test and
# none of ours, and that our install rules stay out of its install.
# Arguments: source tree, a scratch folder, the C and C++ compilers. A cross build's consumer
# is configured with $QUILLMERE_TOOLCHAIN_FILE and run under $QUILLMERE_EMULATOR.
set -euo pipefail
source=$1 build=$2 cc=$3 cxx=$4
# shellcheck disable=SC2206
run=(${QUILLMERE_EMULATOR:-})
toolchain=()
[ -z "${QUILLMERE_TOOLCHAIN_FILE:-}" ] || toolchain=(-DCMAKE_TOOLCHAIN_FILE="$QUILLMERE_TOOLCHAIN_FILE")
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$build"
cmake -S "$here/subproject" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${toolchain[@]}" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_C_FLAGS="-Wall -Wextra" -DCMAKE_CXX_FLAGS="-Wall -Wextra" \
  -DQUILLMERE_SOURCE_DIR="$source" >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j "${QUILLMERE_SUBPROJECT_JOBS:-2}" >"$build.build.log" 2>&1 ||
  { tail -50 "$build.build.log"; exit 1; }
test "$("${run[@]}" "$build/consumer")" = ok
# Not one warning either, at -O3 with the consumer's flags: our code is clean under them.
if grep -q "warning:" "$build.build.log"; then
  echo "our code warns in the consumer's Release build:"; grep -A3 "warning:" "$build.build.log" | head -20
  exit 1
fi

tests=$(cd "$build" && ctest -N | sed -n 's/^ *Test *#[0-9]*: //p')
if [ "$tests" != "consumer.runs" ]; then
  echo "the consumer's ctest lists tests other than its own:"
  echo "$tests" | head
  exit 1
fi
if [ -e "$build/quillmere/bin/quillmere" ] || [ -e "$build/quillmere/bin/quillmere-model" ]; then
  echo "the subproject built its host or tools without being asked"; exit 1
fi
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null 2>&1 || true
if [ -n "$(find "$prefix" -type f | head -1)" ]; then
  echo "our install rules ran in the consumer's install:"; find "$prefix" -type f | head; exit 1
fi
echo "a subproject in Release with -Wall -Wextra: built, ran, none of our tests or installs"
