#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/run.sh as a user calls it from a folder of their own: the host runs in that folder, so
# relative arguments name the caller's files, and only what running needs is set up. The clone
# is a copy of the script with stand-ins for the setup, cmake and the host it builds.
# Argument: the source folder.
set -euo pipefail
tmp=$(mktemp -d /tmp/quillmere-run-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/clone/scripts" "$tmp/bin" "$tmp/mine"
cp "$1/scripts/run.sh" "$tmp/clone/scripts/"
cat > "$tmp/clone/scripts/setup.sh" <<'STUB'
echo "$@" > "$(dirname "$0")/../setup-was-asked"
STUB
cat > "$tmp/bin/cmake" <<'STUB'
#!/bin/sh
# Configuring does nothing; building makes a host that says where it ran and with what.
if [ "$1" = --build ]; then
  build=$2
  [ "$2" != --preset ] || build=build/$3
  mkdir -p "$build/bin"
  printf '#!/bin/sh\n{ pwd; echo "$@"; } > "%s/host-ran"\n' "$PWD/$build" > "$build/bin/quillmere"
  case $build in /*) sed -i "s|$PWD/$build|$build|" "$build/bin/quillmere" ;; esac
  chmod +x "$build/bin/quillmere"
fi
STUB
chmod +x "$tmp/bin/cmake"

(cd "$tmp/mine" && PATH="$tmp/bin:$PATH" bash ../clone/scripts/run.sh --out frames --model spider.model)

ran=$(find "$tmp/clone" -name host-ran)
test -n "$ran" || { echo "the host did not run"; exit 1; }
if [ "$(sed -n 1p "$ran")" != "$tmp/mine" ]; then
  echo "the host ran in $(sed -n 1p "$ran"), not in the caller's folder $tmp/mine"; exit 1
fi
if [ "$(sed -n 2p "$ran")" != "--out frames --model spider.model" ]; then
  echo "the host was given: $(sed -n 2p "$ran")"; exit 1
fi
if [ "$(cat "$tmp/clone/setup-was-asked")" != "--run" ]; then
  echo "setup was asked for: '$(cat "$tmp/clone/setup-was-asked")', not --run"; exit 1
fi
# The setup's two purposes: running needs no test tool, testing needs all of running's.
run=$(bash "$1/scripts/setup.sh" --run --list)
all=$(bash "$1/scripts/setup.sh" --test --list)
for p in libgtest-dev clang xvfb xdotool; do
  if grep -qx "$p" <<<"$run"; then echo "running installs $p"; exit 1; fi
  grep -qx "$p" <<<"$all" || { echo "testing lacks $p"; exit 1; }
done
for p in $run; do
  grep -qx "$p" <<<"$all" || { echo "testing lacks $p, which running needs"; exit 1; }
done
echo "run.sh runs in the caller's folder"
