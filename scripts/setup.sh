#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the benchmarks need.
# Does nothing (quickly) when all of them are present. Runs as root, or through sudo.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git clang clang-format libclang-rt-14-dev
  # OpenGL ES through EGL on Mesa (headless llvmpipe), and windows through SDL2
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri libsdl2-dev
  # window tests on a virtual X server
  xvfb xauth x11-apps
  # GL call traces, for the tests that check the order of calls
  apitrace
  # image decoding and encoding
  libspng-dev libturbojpeg0-dev
  # tools: mesh import and optimisation, command lines
  libassimp-dev libmeshoptimizer-dev libcli11-dev
  # tests and benchmarks, and the libraries the benchmarks compare against
  libgtest-dev libgmock-dev libbenchmark-dev libglm-dev libtinyobjloader-dev libstb-dev
  # video output of the host
  ffmpeg
)

# Wayland: the window tests run a second time under weston's headless compositor, with a
# module of the tests' own.
packages+=(weston libweston-10-dev)
# The window backend finds the display itself, with the X11 and Wayland client libraries.
packages+=(libx11-dev libwayland-dev)

# The arm64 build (the linux-arm64 preset): Debian's aarch64 cross compiler, the arm64 packages
# of every library the build links, and qemu to run its tests. Only on a machine of another
# architecture; on arm64 itself the default preset is the arm64 build. Installing the arm64
# packages first brings some of the machine's own (libc6 among them) to the same version as
# their arm64 twins.
native_arch=$(dpkg --print-architecture)
cross_arch=arm64
if [ "$native_arch" != "$cross_arch" ]; then
  packages+=(g++-aarch64-linux-gnu qemu-user-static)
  for p in libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri libsdl2-dev libx11-dev libwayland-dev \
    libspng-dev libturbojpeg0-dev libassimp-dev libmeshoptimizer-dev \
    libgtest-dev libgmock-dev libbenchmark-dev libtinyobjloader-dev libstb-dev apitrace-tracers; do
    packages+=("$p:$cross_arch")
  done
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$p")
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
if [ "$native_arch" != "$cross_arch" ] && ! dpkg --print-foreign-architectures | grep -qx "$cross_arch"; then
  "${sudo[@]}" dpkg --add-architecture "$cross_arch"
fi
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
