#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The default character is the same bytes whichever machine makes it. A cross build makes it
# with the target's generator under the emulator, into the module's resource folder; what that
# wrote must equal what the build machine's own generator writes (arithmetic left to the C
# library, or done differently by the target's compiler, would show here).
# Usage: demon_across_machines.sh TARGET_RESOURCE_FOLDER BUILD_MACHINE_GENERATOR
# Exits 77 (skipped) when the build machine's generator has not been built.
set -euo pipefail
target=$1 native=${2:-}
if [ -z "$native" ] || [ ! -x "$native" ]; then
  echo "no generator built for the build machine at '${native}' (build the default preset)" >&2
  exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$native" "$dir"
for file in demon.model demon.png; do
  if ! cmp "$target/$file" "$dir/$file"; then
    echo "$file differs between the target's generator and the build machine's" >&2
    exit 1
  fi
done
echo "demon.model and demon.png: the same bytes from both machines' generators"
