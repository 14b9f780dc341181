#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages the tree needs, and does nothing (quickly) when all of them are
# present. Runs as root, or through sudo.
#   --run    what building the module, the host and the tools and running them needs
#   --web    that, and what building and serving the web page needs (scripts/web.sh)
#   --test   all of that, and what the tests, the benchmarks and the fuzzers need (the default)
#   --list   prints the packages instead of installing them
set -euo pipefail

# What building and running needs.
run_packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config
  # OpenGL ES through EGL on Mesa (headless llvmpipe), and windows through SDL2
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri libsdl2-dev
  # image decoding and encoding
  libspng-dev libjpeg62-turbo-dev libturbojpeg0-dev
  # tools: mesh import and optimisation, the textures meshes come with, inflating compressed
  # mesh files, command lines, and the manual pages made from the programs' help
  libassimp-dev libmeshoptimizer-dev libstb-dev zlib1g-dev libcli11-dev help2man
  # video output of the host
  ffmpeg
)

# What the web page needs on top: Emscripten builds it; node serves it (and runs its browser
# tests), with npm unless a node is there already (one from another source brings its own npm,
# and Debian's npm would not install beside it). Its mesh converter is built from the Debian
# sources of the tools' libraries (scripts/wasm-deps.sh), with the parts Debian strips from
# assimp's source put back from utf8cpp's headers (libutfcpp-dev) and stb's (libstb-dev, above),
# and minizip's source named by its installed version.
web_packages=(emscripten libutfcpp-dev libminizip-dev)
command -v node >/dev/null 2>&1 || web_packages+=(nodejs)
command -v npm >/dev/null 2>&1 || web_packages+=(npm)

# What testing needs on top.
test_packages=(
  # version control, the fuzzers' compiler and its runtimes, formatting
  git clang clang-format libclang-rt-14-dev
  # window tests on a virtual X server, and a client that closes a window from outside
  xvfb xauth x11-apps xdotool
  # GL call traces, for the tests that check the order of calls
  apitrace
  # tests and benchmarks, and the libraries the benchmarks compare against
  libgtest-dev libgmock-dev libbenchmark-dev libglm-dev libtinyobjloader-dev
  # the page's browser tests run in Debian's chromium (zlib: their native test files)
  chromium zlib1g-dev
  # the benchmarks' plot (bench/plot.sh), and the bundler of the page benchmark's three.js page
  gnuplot-nox esbuild
)

# The window backend finds the display itself, with the X11 and Wayland client libraries.
run_packages+=(libx11-dev libwayland-dev)
# Wayland: the window tests run a second time under weston's headless compositor, with a
# module of the tests' own.
test_packages+=(weston libweston-10-dev)
# The arm64 build (the linux-arm64 preset): Debian's aarch64 cross compiler, the arm64 packages
# of every library the build links, and qemu to run its tests. Only on a machine of another
# architecture; on arm64 itself the default preset is the arm64 build. Installing the arm64
# packages first brings some of the machine's own (libc6 among them) to the same version as
# their arm64 twins.
cross_arch=arm64
if [ "$(dpkg --print-architecture)" != "$cross_arch" ]; then
  test_packages+=(g++-aarch64-linux-gnu qemu-user-static)
  for p in libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri libsdl2-dev libx11-dev \
    libwayland-dev libspng-dev libjpeg62-turbo-dev libturbojpeg0-dev libassimp-dev \
    libmeshoptimizer-dev libgtest-dev libgmock-dev libbenchmark-dev libtinyobjloader-dev \
    libstb-dev zlib1g-dev apitrace-tracers; do
    test_packages+=("$p:$cross_arch")
  done
fi

purpose=test
list=false
for arg in "$@"; do
  case $arg in
    --run) purpose=run ;;
    --web) purpose=web ;;
    --test) purpose=test ;;
    --list) list=true ;;
    *) echo "usage: bash scripts/setup.sh [--run | --web | --test] [--list]" >&2; exit 2 ;;
  esac
done

packages=("${run_packages[@]}")
if [ "$purpose" = web ] || [ "$purpose" = test ]; then
  packages+=("${web_packages[@]}")
fi
if [ "$purpose" = test ]; then
  packages+=("${test_packages[@]}")
fi
if $list; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

# Installed for this machine's architecture (or for all), or for the one a name asks for
# ("libegl-dev:arm64"): with other architectures' packages beside (cross-compiling), dpkg lists
# one status per architecture.
native=$(dpkg --print-architecture)
installed() {
  local arch=$native
  case $1 in *:*) arch=${1##*:} ;; esac
  dpkg-query -W -f='${db:Status-Status} ${Architecture}\n' "$1" 2>/dev/null |
    grep -qE "^installed ($arch|all)\$"
}
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "setup: need root or sudo to install: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
if printf '%s\n' "${missing[@]}" | grep -q ":$cross_arch\$" &&
  ! dpkg --print-foreign-architectures | grep -qx "$cross_arch"; then
  "${sudo[@]}" dpkg --add-architecture "$cross_arch"
fi
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
