#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The libraries the page's mesh converter links, built for WebAssembly with Emscripten from
# Debian's own source packages: assimp with nine importers, meshoptimizer, libspng, zlib and
# minizip (which assimp's build wants), and stb's image decoder, resizer and rectangle packer
# from the machine's libstb-dev, which with libutfcpp-dev also gives back the parts Debian
# strips from assimp's source. Lean on purpose (CI builds them on a fresh machine): -O2, no exporters, tools or tests.
# They are built once per machine, into a cache outside the clone keyed by the sources' versions,
# Emscripten's and this recipe's (this file), and under a lock, so that CI, scripts/web.sh and
# several clones building at once build them once and wait for each other.
#
#   bash scripts/wasm-deps.sh         prints the folder (include/, lib/) as its one line of stdout
#   bash scripts/wasm-deps.sh --key   prints the cache's key alone, building nothing
#
# The cache is ${XDG_CACHE_HOME:-$HOME/.cache}/quillmere/wasm/<key>. JOBS=N: build jobs (nproc
# unless set). The sources come through a private apt sources list (deb-src entries made from the
# machine's own Debian entries), so the machine's apt configuration stays as it is.
set -euo pipefail

# The importers the page's converter offers. Every other importer and everything else of
# assimp's (exporters, tools, tests) stays out.
importers=(OBJ GLTF FBX COLLADA STL PLY 3DS X BLEND)
# The binary packages whose sources are built (their installed versions name the sources), and
# the packages whose headers are taken as they are.
built=(libassimp-dev libmeshoptimizer-dev libspng-dev zlib1g libminizip-dev)
headers=(libstb-dev libutfcpp-dev)

say() { printf 'wasm-deps: %s\n' "$*" >&2; }
die() {
  say "$*"
  exit 1
}

for tool in emcc emar emcmake dpkg-source apt-get flock cmake ninja; do
  command -v "$tool" >/dev/null 2>&1 ||
    die "$tool is missing (bash scripts/setup.sh --web installs what the page needs)"
done

# name=version of each package's source, as installed.
installed_sources() {
  local p
  for p in "$@"; do
    dpkg-query -W -f '${source:Package}=${source:Version}\n' "$p" 2>/dev/null | sort -u | sed -n 1p |
      grep . || die "$p is not installed (bash scripts/setup.sh --web installs it)"
  done
}
mapfile -t sources < <(installed_sources "${built[@]}")
mapfile -t header_sources < <(installed_sources "${headers[@]}")
# sed reads all it is given: with head, emcc may still be writing when the pipe closes, and fail
# (pipefail).
emscripten_version=$(emcc --version | sed -n 1p)

recipe=$(sha256sum "${BASH_SOURCE[0]}" | cut -d' ' -f1)
key=$(printf '%s\n' "$recipe" "${sources[@]}" "${header_sources[@]}" "$emscripten_version" |
  sha256sum | cut -c1-16)
if [ "${1:-}" = --key ]; then
  printf '%s\n' "$key"
  exit 0
fi
cache=${XDG_CACHE_HOME:-$HOME/.cache}/quillmere/wasm
prefix=$cache/$key
mkdir -p "$cache"

# One build per key at a time; whoever comes second waits, then finds it built.
exec 9>"$cache/$key.lock"
flock 9
if [ -f "$prefix/built" ]; then
  touch "$prefix/built" # the last use, for the pruning below
  printf '%s\n' "$prefix"
  exit 0
fi

work=$(mktemp -d "$cache/$key.building.XXXXXX")
trap 'rm -rf "$work"' EXIT
log=$work/build.log
out=$work/prefix
mkdir -p "$out/include" "$out/lib/pkgconfig" "$work/src"
# A failing step shows the end of what it said.
run() {
  if ! "$@" >>"$log" 2>&1; then
    echo >&2
    tail -n 40 "$log" >&2
    die "failed: $*"
  fi
}

jobs=${JOBS:-$(nproc)}
# compile NAME COMPILER FLAGS... -- SOURCES...: each source into $work/NAME-<source>.o, as many
# at a time as there are jobs (the compiler's start-up is most of a small file's time).
compile() {
  local name=$1 compiler=$2 flags=() source base running=0 failed=0
  shift 2
  while [ "$1" != -- ]; do
    flags+=("$1")
    shift
  done
  shift
  for source in "$@"; do
    base=$(basename "$source")
    "$compiler" "${flags[@]}" -c "$source" -o "$work/$name-${base%.*}.o" >>"$log" 2>&1 &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
      wait -n || failed=1
      running=$((running - 1))
    fi
  done
  while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
  done
  if [ "$failed" != 0 ]; then
    echo >&2
    tail -n 40 "$log" >&2
    die "failed: compiling $name"
  fi
}

# --- sources ---------------------------------------------------------------------------------
# deb-src entries for the machine's own Debian entries (of its release and main), read from the
# one-line and the deb822 formats alike.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$codename" ] || die "cannot tell the Debian release from /etc/os-release"
apt_dir=$work/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
{
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v code="$codename" '
      $1 == "deb" {
        signed = ""; i = 2
        if ($2 ~ /^\[/) {
          for (; i <= NF; ++i) {
            if ($i ~ /^\[?signed-by=/) { signed = $i; sub(/^\[?signed-by=/, "", signed); sub(/\]$/, "", signed) }
            if ($i ~ /\]$/) { ++i; break }
          }
        }
        uri = $i; suite = $(i + 1); main = 0
        for (j = i + 2; j <= NF; ++j) if ($j == "main") main = 1
        if (main && (suite == code || index(suite, code "-") == 1))
          print "deb-src" (signed != "" ? " [signed-by=" signed "]" : "") " " uri " " suite " main"
      }' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v code="$codename" '
      function flush(   n, m, i, j, s, u) {
        if (types ~ /(^| )deb( |$)/ && comps ~ /(^| )main( |$)/ && enabled != "no") {
          n = split(suites, s, " "); m = split(uris, u, " ")
          for (i = 1; i <= n; ++i)
            if (s[i] == code || index(s[i], code "-") == 1)
              for (j = 1; j <= m; ++j)
                print "deb-src" (signed != "" ? " [signed-by=" signed "]" : "") " " u[j] " " s[i] " main"
        }
        types = uris = suites = comps = signed = enabled = ""
      }
      function value(   v) { v = $0; sub(/^[^:]*:[ \t]*/, "", v); return v }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      tolower($1) == "types:" { types = value() }
      tolower($1) == "uris:" { uris = value() }
      tolower($1) == "suites:" { suites = value() }
      tolower($1) == "components:" { comps = value() }
      tolower($1) == "signed-by:" { signed = value() }
      tolower($1) == "enabled:" { enabled = tolower(value()) }
      END { flush() }' "$f"
  done
} >"$apt_dir/sources.list"
[ -s "$apt_dir/sources.list" ] || die "no Debian $codename entry in the machine's apt sources"
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -q)
run apt-get "${apt_options[@]}" update

# Fetches the source NAME=VERSION into src/ and prints the version fetched: the installed one,
# else (an archive may hold a version's binaries but not its source) the newest one listed of
# the same upstream version.
fetch() {
  local name=${1%%=*} version=${1#*=} upstream candidate
  upstream=${version#*:}
  upstream=${upstream%-*}
  for candidate in "$version" $(apt-cache "${apt_options[@]}" showsrc --only-source "$name" |
    sed -n 's/^Version: //p' | sort -rV | uniq); do
    case ${candidate#*:} in "$upstream"-*) ;; *) continue ;; esac
    if (cd "$work/src" && apt-get "${apt_options[@]}" source --download-only \
      "$name=$candidate") >>"$log" 2>&1; then
      printf '%s\n' "$candidate"
      return 0
    fi
  done
  die "cannot fetch the source of $name $version (see $log)"
}

# Extracts the source NAME (the fetched VERSION) and prints its folder. Debian's patches are
# applied unless "raw" is asked for.
extract() {
  local name=$1 version=$2 how=${3:-} dsc dir
  dsc=$(ls "$work/src/${name}_${version#*:}.dsc")
  dir=$work/src/$name
  if [ "$how" = raw ]; then
    run dpkg-source --no-check --skip-patches -x "$dsc" "$dir"
  else
    run dpkg-source --no-check -x "$dsc" "$dir"
  fi
  printf '%s\n' "$dir"
}

fetched=()
for s in "${sources[@]}"; do
  v=$(fetch "$s")
  fetched+=("${s%%=*}=$v")
done
version_of() {
  local s
  for s in "${fetched[@]}"; do
    [ "${s%%=*}" = "$1" ] && printf '%s\n' "${s#*=}"
  done
}

start=$SECONDS
names=$(printf '%s, ' "${fetched[@]}" | sed 's/=/ /g; s/, $//')
printf 'wasm-deps: building %s for WebAssembly (assimp with %s importers), once per machine ...' \
  "$names" "${#importers[@]}" >&2

# --- zlib and minizip ------------------------------------------------------------------------
zlib=$(extract zlib "$(version_of zlib)")
compile z emcc -O2 -DHAVE_UNISTD_H -- "$zlib"/{adler32,compress,crc32,deflate,gzclose,gzlib,gzread,gzwrite,infback,inffast,inflate,inftrees,trees,uncompr,zutil}.c
run emar rcs "$out/lib/libz.a" "$work"/z-*.o
cp "$zlib/zlib.h" "$zlib/zconf.h" "$out/include/"

minizip=$(extract minizip "$(version_of minizip)")
compile mz emcc -O2 -I"$out/include" -- "$minizip"/{ioapi,unzip}.c
run emar rcs "$out/lib/libminizip.a" "$work"/mz-*.o
mkdir -p "$out/include/minizip"
cp "$minizip"/{ioapi.h,unzip.h,crypt.h} "$out/include/minizip/"
# For assimp's build alone (removed once it is installed).
cat >"$out/lib/pkgconfig/minizip.pc" <<EOF
Name: minizip
Description: minizip for WebAssembly
Version: 1.1
Cflags: -I$out/include/minizip
Libs: -L$out/lib -lminizip -lz
EOF

# --- libspng and meshoptimizer ---------------------------------------------------------------
spng=$(extract libspng "$(version_of libspng)")
compile spng emcc -O2 -DSPNG_STATIC -I"$out/include" -- "$spng/spng/spng.c"
run emar rcs "$out/lib/libspng.a" "$work"/spng-*.o
cp "$spng/spng/spng.h" "$out/include/"

meshopt=$(extract meshoptimizer "$(version_of meshoptimizer)")
compile meshopt em++ -O2 -- "$meshopt"/src/*.cpp
run emar rcs "$out/lib/libmeshoptimizer.a" "$work"/meshopt-*.o
cp "$meshopt/src/meshoptimizer.h" "$out/include/"

# --- stb, as the machine's libstb-dev has it ---------------------------------------------------
# Debian's libstb compiles each header as C with its implementation switched on, as here.
mkdir -p "$out/include/stb"
for h in stb_image stb_image_resize stb_rect_pack; do
  cp "/usr/include/stb/$h.h" "$out/include/stb/"
  run emcc -O2 -fwrapv -x c -D"$(echo "$h" | tr a-z A-Z)_IMPLEMENTATION" -c "/usr/include/stb/$h.h" \
    -o "$work/stb-$h.o"
done
run emar rcs "$out/lib/libstb.a" "$work"/stb-*.o

# --- assimp ------------------------------------------------------------------------------------
# Debian's patches point assimp at the machine's utf8cpp, stb and draco; here the first two go
# back where its own build looks for them, and there is no draco.
assimp=$(extract assimp "$(version_of assimp)" raw)
mkdir -p "$assimp/contrib/utf8cpp/source" "$assimp/contrib/stb"
cp -r /usr/include/utf8cpp/. "$assimp/contrib/utf8cpp/source/"
cp /usr/include/stb/stb_image.h "$assimp/contrib/stb/"
importer_switches=()
for i in "${importers[@]}"; do
  importer_switches+=("-DASSIMP_BUILD_${i}_IMPORTER=ON")
done
# Its import errors are exceptions, caught inside: built without -fexceptions, every catch
# would be compiled out and any error would end the program.
run env PKG_CONFIG_LIBDIR="$out/lib/pkgconfig" PKG_CONFIG_PATH= \
  emcmake cmake -S "$assimp" -B "$work/assimp-build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS=-fexceptions \
  -DCMAKE_INSTALL_PREFIX="$out" -DBUILD_SHARED_LIBS=OFF \
  -DASSIMP_BUILD_TESTS=OFF -DASSIMP_BUILD_ASSIMP_TOOLS=OFF -DASSIMP_BUILD_SAMPLES=OFF \
  -DASSIMP_BUILD_DOCS=OFF -DASSIMP_NO_EXPORT=ON -DASSIMP_BUILD_ALL_IMPORTERS_BY_DEFAULT=OFF \
  "${importer_switches[@]}" -DASSIMP_BUILD_ZLIB=OFF -DZLIB_LIBRARY="$out/lib/libz.a" \
  -DZLIB_INCLUDE_DIR="$out/include" -DASSIMP_WARNINGS_AS_ERRORS=OFF -DASSIMP_INSTALL_PDB=OFF
run cmake --build "$work/assimp-build" -j "$jobs"
run cmake --install "$work/assimp-build"
# Their package files name the folder they were built in; what links them names the libraries.
rm -rf "$out/lib/cmake" "$out/lib/pkgconfig"

{
  printf '%s\n' "${fetched[@]}" "${header_sources[@]}"
  printf 'importers: %s\n' "${importers[*]}"
  printf '%s\n' "$emscripten_version"
} >"$out/versions"
touch "$out/built"
rm -rf "$prefix"
mv "$out" "$prefix"
# Builds of other recipes or versions that no clone has used for a month go, and what a build
# killed outright left a day ago.
find "$cache" -mindepth 2 -maxdepth 2 -name built -mtime +30 -printf '%h\n' |
  while read -r old; do rm -rf "$old" "$old.lock"; done
find "$cache" -mindepth 1 -maxdepth 1 -name '*.building.*' -mmin +1440 -exec rm -rf {} +
echo " done in $((SECONDS - start)) s" >&2
printf '%s\n' "$prefix"
