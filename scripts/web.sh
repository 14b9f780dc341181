#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The page in a browser, from a fresh clone: packages, the default character from a native build
# (its generator links libspng, which is not built for wasm), the `web` build, then a local server
# for it. build/web/index.html is the page, with index.js, index.wasm and index.data beside it,
# and the mesh converter it fetches when a mesh is dropped (converter.js, converter.wasm).
#
#   bash scripts/web.sh            builds and serves http://127.0.0.1:8080/ until Ctrl-C
#   bash scripts/web.sh --build    only builds
#   PORT=8081 bash scripts/web.sh  serves on another port (JOBS=N: build jobs, nproc unless set)
set -euo pipefail
cd "$(dirname "$0")/.."

serve=1
case "${1:-}" in
  "") ;;
  --build) serve=0 ;;
  *)
    echo "usage: bash scripts/web.sh [--build]" >&2
    exit 2
    ;;
esac

bash scripts/setup.sh --web
jobs=${JOBS:-$(nproc)}
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs" --target quillmere_demon_files
# Configuring builds the converter's libraries for WebAssembly the first time on this machine
# (scripts/wasm-deps.sh, a few minutes, said in one line), and takes them from its cache after.
JOBS=$jobs cmake --preset web >/dev/null
cmake --build --preset web -j "$jobs"
echo "web: the page is $(pwd)/build/web/index.html" >&2

if [ "$serve" = 1 ]; then
  exec node web/serve.mjs build/web "${PORT:-8080}"
fi
