#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The module's dynamic symbol table holds the C API of its math and asset modules and nothing
# else: its classes reach a host through the platform's class registry, not through symbols.
# Usage: exports_test.sh MODULE [NM (of the module's target)]
set -euo pipefail
module=$1 nm=${2:-nm}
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
