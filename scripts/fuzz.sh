#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Bounded libFuzzer runs of everything that reads outside input (the asset loaders, the
# interface-file decoder, the converter's measure of how deep a mesh file nests): configures and
# builds the `fuzz` preset (clang), writes the seed corpora with the tests' fixture generators,
# and runs the fuzzers side by side for $1 seconds (default 60). Further arguments name the fuzzers to run; by default every one
# the build defines (build/fuzz/fuzzers, written by fuzz/CMakeLists.txt).
#
# Each fuzzer starts from the corpus kept in the tree, fuzz/corpus/<name>/, and every seed (a
# loader given another format's file refuses it early; the merge keeps only what reaches new
# code); the inputs it finds that reach new code go to build/fuzz/corpus/<name>/, and what it
# prints to build/fuzz/logs/<fuzzer>.log. With QUILLMERE_FUZZ_MERGE=1 the tree's corpus is then
# rewritten as the smallest set of all of them that keeps the coverage (libFuzzer's -merge=1),
# to be committed; the default and asan test suites replay it.
#
# Fails on any crash, leak, timeout or memory blow-up; the input that caused it is left in
# build/fuzz/artifacts/<fuzzer>/. Keep it as fuzz/regressions/<name>/<what-it-found>, a test of
# its own in both suites.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
jobs=${QUILLMERE_JOBS:-6}
out=build/fuzz

# Runs that overlap share one build: only the first to take the lock configures and builds.
mkdir -p "$out"
(
  flock 9
  cmake --preset fuzz >/dev/null
  mapfile -t all <"$out/fuzzers"
  cmake --build --preset fuzz -j "$jobs" --target "${all[@]}" fuzz_seeds
  if [ ! -d "$out/seeds" ] || [ "$out/bin/fuzz_seeds" -nt "$out/seeds" ]; then
    rm -rf "$out/seeds"
    "$out/bin/fuzz_seeds" "$out/seeds.new"
    mkdir -p "$out/seeds.new/interface"
    cp host/*.interface "$out/seeds.new/interface/"
    mv "$out/seeds.new" "$out/seeds"
  fi
) 9>"$out/.build.lock"

if [ $# -gt 0 ]; then
  fuzzers=("$@")
else
  mapfile -t fuzzers <"$out/fuzzers"
fi
seeds=("$out"/seeds/*/)

# One fuzzer: its bounded run, then (when asked) the merge of what it found into the tree.
fuzz_one() {
  local fuzzer=$1 name=${1#fuzz_}
  local kept="fuzz/corpus/$name" corpus="$out/corpus/$name" artifacts="$out/artifacts/$1"
  mkdir -p "$kept" "$corpus" "$artifacts"
  "$out/bin/$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts/" \
    "$corpus" "$kept" "${seeds[@]}"
  if [ "${QUILLMERE_FUZZ_MERGE:-0}" = 1 ]; then
    rm -rf "$kept.merged"
    mkdir "$kept.merged"
    "$out/bin/$fuzzer" -merge=1 -timeout=10 -rss_limit_mb=2560 -max_len=65536 \
      "$kept.merged" "$kept" "$corpus" "${seeds[@]}"
    rm -rf "$kept"
    mv "$kept.merged" "$kept"
    echo "$(ls "$kept" | wc -l) inputs, $(du -sk "$kept" | cut -f1) KiB kept in $kept"
  fi
}

mkdir -p "$out/logs"
declare -A pids
for fuzzer in "${fuzzers[@]}"; do
  echo "== $fuzzer: ${seconds}s, side by side with the others" >&2
  fuzz_one "$fuzzer" >"$out/logs/$fuzzer.log" 2>&1 &
  pids[$fuzzer]=$!
done
failed=0
for fuzzer in "${fuzzers[@]}"; do
  if wait "${pids[$fuzzer]}"; then
    echo "== $fuzzer: $(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' \
      "$out/logs/$fuzzer.log" | grep -o '[0-9]*$') inputs run, no fault" >&2
    grep -h "inputs, .* KiB kept" "$out/logs/$fuzzer.log" >&2 || true
  else
    failed=1
    echo "== $fuzzer failed (its log: $out/logs/$fuzzer.log; the input: $out/artifacts/$fuzzer/)" >&2
    tail -60 "$out/logs/$fuzzer.log" >&2
  fi
done
exit "$failed"
