#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Bounded libFuzzer runs of everything that reads outside input (the asset loaders, the
# interface-file decoder, the converter's measure of how deep a mesh file nests): configures and
# builds the `fuzz` preset (clang), writes the seed corpora with the tests' fixture generators,
# and runs each fuzzer for $1 seconds (default 60); further arguments name the fuzzers to run
# (default: all four), so that several can run side by side.
#
# Each fuzzer starts from the corpus kept in the tree, fuzz/corpus/<name>/, and the seeds; the
# inputs it finds that reach new code go to build/fuzz/corpus/<name>/. With QUILLMERE_FUZZ_MERGE=1
# the tree's corpus is then rewritten as the smallest set of all of them that keeps the coverage
# (libFuzzer's -merge=1), to be committed; the default and asan test suites replay it.
#
# Fails on any crash, leak, timeout or memory blow-up; the input that caused it is left in
# build/fuzz/artifacts/<fuzzer>/. Keep it as fuzz/regressions/<name>/<what-it-found>, a test of
# its own in both suites.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
jobs=${QUILLMERE_JOBS:-6}
# Each fuzzer with the seed folder it starts from.
declare -A seedsOf=([fuzz_model]=model [fuzz_image]=image [fuzz_interface]=interface
                    [fuzz_mesh_nesting]=mesh_nesting)
if [ $# -gt 0 ]; then
  fuzzers=("$@")
else
  fuzzers=(fuzz_model fuzz_image fuzz_interface fuzz_mesh_nesting)
fi

out=build/fuzz
# Side-by-side runs share one build: only the first to take the lock configures and builds.
mkdir -p "$out"
(
  flock 9
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs" --target fuzz_model fuzz_image fuzz_interface \
    fuzz_mesh_nesting fuzz_seeds
  if [ ! -d "$out/seeds" ] || [ "$out/bin/fuzz_seeds" -nt "$out/seeds" ]; then
    rm -rf "$out/seeds"
    "$out/bin/fuzz_seeds" "$out/seeds.new"
    mkdir -p "$out/seeds.new/interface"
    cp host/*.interface "$out/seeds.new/interface/"
    mv "$out/seeds.new" "$out/seeds"
  fi
) 9>"$out/.build.lock"

for fuzzer in "${fuzzers[@]}"; do
  name=${fuzzer#fuzz_}
  kept="fuzz/corpus/$name"
  corpus="$out/corpus/$name"
  artifacts="$out/artifacts/$fuzzer"
  mkdir -p "$kept" "$corpus" "$artifacts"
  echo "== $fuzzer: ${seconds}s" >&2
  "$out/bin/$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts/" \
    "$corpus" "$kept" "$out/seeds/${seedsOf[$fuzzer]}"
  if [ "${QUILLMERE_FUZZ_MERGE:-0}" = 1 ]; then
    rm -rf "$kept.merged"
    mkdir "$kept.merged"
    "$out/bin/$fuzzer" -merge=1 -timeout=10 -rss_limit_mb=2560 -max_len=65536 \
      "$kept.merged" "$kept" "$corpus" "$out/seeds/${seedsOf[$fuzzer]}"
    rm -rf "$kept"
    mv "$kept.merged" "$kept"
    echo "== $fuzzer: $(ls "$kept" | wc -l) inputs, $(du -sk "$kept" | cut -f1) KiB kept" >&2
  fi
done
