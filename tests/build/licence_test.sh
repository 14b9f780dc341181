#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every source file of the tree says its licence in its first lines (an SPDX identifier, MIT, as
# LICENSE says), so that a file copied out of the project keeps it.
#   licence_test.sh SOURCE_DIR
set -euo pipefail
cd "$1"
grep -q '^MIT License$' LICENSE || { echo "LICENSE is not the MIT licence"; exit 1; }
missing=0
while IFS= read -r -d '' file; do
  if ! head -n 3 "$file" | grep -q 'SPDX-License-Identifier: MIT'; then
    echo "no SPDX-License-Identifier line: $file"
    missing=$((missing + 1))
  fi
done < <(find . \( -path ./build -o -path ./.git -o -path '*/node_modules' -o -path ./fuzz/corpus \
  -o -path ./fuzz/regressions \) -prune -o -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \
  -o -name '*.sh' -o -name '*.cmake' -o -name CMakeLists.txt -o -name '*.mjs' -o -name '*.js' \
  -o -name '*.html' -o -name '*.css' -o -name '*.vsh' -o -name '*.fsh' -o -name '*.map' \) -print0)
[ "$missing" = 0 ] || { echo "$missing source files without a licence line"; exit 1; }
echo "every source file names its licence"
