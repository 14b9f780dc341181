#!/usr/bin/env bash
# Installs the build into a temporary prefix, then runs the installed host offscreen and builds
# two programs against the installed C API: one through find_package(Quillmere), one through
# pkg-config.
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
# Every resource of the build's module folder is installed beside the installed module.
for r in "$build"/lib/quillmere/*; do
  cmp -s "$r" "$libdir/quillmere/$(basename "$r")" || { echo "resource $r not installed"; exit 1; }
done

# The installed host must find its own module and resources, not the build tree's.
if readelf -d "$root/bin/quillmere" "$libdir/libquillmere.so" | grep -F "$build"; then
  echo "installed binaries refer to the build tree"; exit 1
fi
(cd / && "${run[@]}" "$root/bin/quillmere" --headless --frames 3 --size 64x48 --out "$prefix/frames")
test "$(ls "$prefix/frames" | wc -l)" = 3

# find_package
cmake -S "$here/consumer" -B "$prefix/consumer-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$root" \
  "${toolchain[@]}" -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$cflags" >/dev/null
cmake --build "$prefix/consumer-cmake" >/dev/null
test "$("${run[@]}" "$prefix/consumer-cmake/consumer")" = ok

# pkg-config
export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2086
"$cc" $cflags "$here/consumer/consumer.c" -o "$prefix/consumer-pc" $(pkg-config --cflags --libs quillmere) \
  -Wl,-rpath,"$(pkg-config --variable=libdir quillmere)"
test "$("${run[@]}" "$prefix/consumer-pc")" = ok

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
