#!/usr/bin/env bash
# Bounded libFuzzer runs of the asset loaders: configures and builds the `fuzz` preset (clang),
# writes the seed corpora with the tests' fixture generators, and runs each fuzzer for $1
# seconds (default 60). Fails on any crash, leak, timeout or memory blow-up; the input that
# caused it is left in build/fuzz/artifacts/<fuzzer>/ to be kept as a regression case.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
jobs=${QUILLMERE_JOBS:-$(nproc)}
fuzzers=(fuzz_model fuzz_image)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target "${fuzzers[@]}" fuzz_seeds

out=build/fuzz
rm -rf "$out/seeds"
"$out/bin/fuzz_seeds" "$out/seeds"

for fuzzer in "${fuzzers[@]}"; do
  kind=${fuzzer#fuzz_}
  corpus="$out/corpus/$kind"
  artifacts="$out/artifacts/$fuzzer"
  mkdir -p "$corpus" "$artifacts"
  echo "== $fuzzer: ${seconds}s" >&2
  "$out/bin/$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts/" \
    "$corpus" "$out/seeds/$kind"
done
