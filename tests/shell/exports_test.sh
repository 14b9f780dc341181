#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The module's dynamic symbol table holds the C API of its math and asset modules and nothing
# else: its classes reach a host through the platform's class registry, not through symbols.
# And a program linking it links none of the libraries only some of its users need: the mesh
# converter's (assimp, meshoptimizer) and the window's (SDL2) are loaded by those that use them.
# Usage: exports_test.sh MODULE [NM [READELF] (of the module's target)]
set -euo pipefail
module=$1 nm=${2:-nm} readelf=${3:-readelf}
needed=$("$readelf" -d "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
heavy=$(grep -E '^lib(assimp|meshoptimizer|SDL2)' <<<"$needed" || true)
if [ -n "$heavy" ]; then
  echo "libraries the module must not link:"
  echo "$heavy"
  exit 1
fi
symbols=$("$nm" -D --defined-only "$module" | awk '$2 ~ /^[TDBRVWiu]$/ { print $3 }' | sed 's/@.*//' | sort -u)
stray=$(grep -Ev '^(mdl|img|src|vec|mtx)[A-Z0-9]' <<<"$symbols" | grep -Ev '^(_init|_fini)$' || true)
if [ -n "$stray" ]; then
  echo "symbols the module must not export:"
  echo "$stray"
  exit 1
fi
for needed in mdlLoadModel mdlDestroyModel mdlLoadQuadModel mdlLastError imgLoadImage imgDestroyImage imgLastError \
  srcLoadSource srcDestroySource mtxLoadIdentity mtxMultiply vec3CrossProduct; do
  grep -qx "$needed" <<<"$symbols" || { echo "$needed is not exported"; exit 1; }
done
echo "$(wc -l <<<"$symbols") exported symbols, all of the C API"
