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
  # the benchmarks' plot (bench/plot.sh)
  gnuplot-nox
)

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
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
