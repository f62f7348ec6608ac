#!/usr/bin/env bash
# Fuzzes the object-file reader for a bounded time (default 30 s), starting
# from the object files of the examples and the test fixtures.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
build=build/fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUILM_FUZZ=ON -DQUILM_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target reader_fuzzer quilm_cli >/dev/null
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
for source in examples/*.mnc tests/fixtures/*.mnc tests/objfile/fixtures/*.mnc; do
  [ -f "$source" ] || continue
  "$build/tools/quilm" --quiet -o "$corpus/$(basename "$source" .mnc).fc" "$source" 2>/dev/null || true
done
"$build/fuzz/reader_fuzzer" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 "$corpus"
