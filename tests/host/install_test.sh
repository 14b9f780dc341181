#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a temporary prefix, then runs the installed programs and builds
# programs against the installed C API: through find_package(Quillmere) (a consumer and the
# loaders example), and through pkg-config. Resources, the programs and their manual pages are
# where Linux keeps them, and the installed module finds its resources there.
# Arguments: build folder, C compiler, C flags (the build's own, so sanitizer builds link).
# A cross build's programs run under $QUILLMERE_EMULATOR, and the consumers are configured with
# $QUILLMERE_TOOLCHAIN_FILE.
set -euo pipefail
build=$1 cc=$2 cflags=${3:-}
# shellcheck disable=SC2206
run=(${QUILLMERE_EMULATOR:-})
toolchain=()
[ -z "${QUILLMERE_TOOLCHAIN_FILE:-}" ] || toolchain=(-DCMAKE_TOOLCHAIN_FILE="$QUILLMERE_TOOLCHAIN_FILE")
prefix=$(mktemp -d /tmp/quillmere-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
here=$(cd "$(dirname "$0")" && pwd)
examples=$(cd "$here/../../examples" && pwd)

cmake --install "$build" --prefix "$prefix/usr" >/dev/null
root=$prefix/usr
libdir=$(dirname "$(find "$root" -name 'libquillmere.so' | head -1)")
test -f "$libdir/libquillmere.so"
test -f "$libdir/libquillmere-platform-sdl.so"
test -f "$root/include/quillmere/quillmere_export.h"
test -f "$root/include/quillmere/math/matrixUtil.h"
test -f "$root/include/quillmere/assets/modelUtil.h"
test -f "$libdir/pkgconfig/quillmere.pc"
test -f "$libdir/cmake/Quillmere/QuillmereConfig.cmake"
# Every resource of the build's module folder is installed in <prefix>/share/quillmere, and
# none in the library folder.
resources=$root/share/quillmere
for r in "$build"/lib/quillmere/*; do
  cmp -s "$r" "$resources/$(basename "$r")" || { echo "resource $r not installed"; exit 1; }
done
if [ -e "$libdir/quillmere" ]; then echo "resources installed in $libdir/quillmere"; exit 1; fi
# The licence, as the source tree has it.
cmp -s "$here/../../LICENSE" "$root/share/doc/quillmere/LICENSE" || { echo "LICENSE not installed"; exit 1; }
# The programs and their manual pages.
test -x "$root/bin/quillmere-model"
"${run[@]}" "$root/bin/quillmere-model" --version | grep -q '^quillmere-model '
for page in quillmere quillmere-model; do
  for section in NAME ENVIRONMENT FILES '"SEE ALSO"'; do
    grep -q "^\.SH $section" "$root/share/man/man1/$page.1" ||
      { echo "manual page $page(1) has no $section section"; exit 1; }
  done
done
# The host's page lists its window's keys, each on a line of its own.
grep -A12 '^\.SH KEYS' "$root/share/man/man1/quillmere.1" | grep -q '^  Space  *pause' ||
  { echo "quillmere(1) does not list the window's keys"; exit 1; }

# The installed host must find its own module and resources, not the build tree's.
if readelf -d "$root/bin/quillmere" "$libdir/libquillmere.so" | grep -F "$build"; then
  echo "installed binaries refer to the build tree"; exit 1
fi
(cd / && "${run[@]}" "$root/bin/quillmere" --headless --frames 3 --size 64x48 \
  --out "$prefix/frames") 2>"$prefix/host.log"
test "$(ls "$prefix/frames" | wc -l)" = 3
# The module found every resource it reads.
if grep -F 'Cannot load resource' "$prefix/host.log"; then exit 1; fi

# find_package
cmake -S "$here/consumer" -B "$prefix/consumer-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$root" \
  "${toolchain[@]}" -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$cflags" >/dev/null
cmake --build "$prefix/consumer-cmake" >/dev/null
test "$("${run[@]}" "$prefix/consumer-cmake/consumer")" = ok
grep -qx "resources=$resources" "$prefix/consumer-cmake/resources.txt" ||
  { echo "Quillmere_RESOURCE_DIR is not $resources"; cat "$prefix/consumer-cmake/resources.txt"; exit 1; }
# The loaders example, on its own against the package, reads the installed resources.
cmake -S "$examples" -B "$prefix/examples" -G Ninja -DCMAKE_PREFIX_PATH="$root" \
  "${toolchain[@]}" -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$cflags" >/dev/null
cmake --build "$prefix/examples" >/dev/null
"${run[@]}" "$prefix/examples/loaders" "$resources" | grep -E '^[0-9]+ vertices, [0-9]+ triangles, a 1024 x 1024 texture'

# pkg-config
export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2086
"$cc" $cflags "$here/consumer/consumer.c" -o "$prefix/consumer-pc" $(pkg-config --cflags --libs quillmere) \
  -Wl,-rpath,"$(pkg-config --variable=libdir quillmere)"
test "$("${run[@]}" "$prefix/consumer-pc")" = ok
test "$(cd "$(pkg-config --variable=resourcedir quillmere)" && pwd -P)" = "$(cd "$resources" && pwd -P)" ||
  { echo "pkg-config names $(pkg-config --variable=resourcedir quillmere), not $resources"; exit 1; }

# A program of the C API alone links no window, X11, Wayland or sound library: those come only
# with the window backend, loaded when a window opens. (What ldd does: the dynamic linker lists
# the libraries it loads, here also for a program of another machine under its emulator.)
for program in "$prefix/consumer-cmake/consumer" "$prefix/consumer-pc"; do
  libraries=$(LD_TRACE_LOADED_OBJECTS=1 "${run[@]}" "$program")
  [ -n "$libraries" ] || { echo "no library list for $program"; exit 1; }
  if grep -E 'libSDL2|libX11|libxcb|libwayland|libasound|libpulse' <<<"$libraries"; then
    echo "$program links window or sound libraries"; exit 1
  fi
done
echo "installed layout works"
