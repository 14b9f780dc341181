#!/usr/bin/env bash
# Bounded libFuzzer runs of everything that reads outside input (the asset loaders, the model
# tool's checks, the interface-file decoder): configures and builds the `fuzz` preset (clang),
# writes the seed corpora with the tests' fixture generators, and runs each fuzzer for $1
# seconds (default 60). Fails on any crash, leak, timeout or memory blow-up; the input that
# caused it is left in build/fuzz/artifacts/<fuzzer>/ to be kept as a regression case.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
jobs=${QUILLMERE_JOBS:-$(nproc)}
# Each fuzzer with the seed folder it starts from.
declare -A seedsOf=([fuzz_model]=model [fuzz_image]=image [fuzz_model_check]=model
                    [fuzz_interface]=interface)
fuzzers=(fuzz_model fuzz_image fuzz_model_check fuzz_interface)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target "${fuzzers[@]}" fuzz_seeds

out=build/fuzz
rm -rf "$out/seeds"
"$out/bin/fuzz_seeds" "$out/seeds"
mkdir -p "$out/seeds/interface"
cp host/*.interface "$out/seeds/interface/"

for fuzzer in "${fuzzers[@]}"; do
  corpus="$out/corpus/${fuzzer#fuzz_}"
  artifacts="$out/artifacts/$fuzzer"
  mkdir -p "$corpus" "$artifacts"
  echo "== $fuzzer: ${seconds}s" >&2
  "$out/bin/$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts/" \
    "$corpus" "$out/seeds/${seedsOf[$fuzzer]}"
done
