#!/usr/bin/env bash
# Builds the translator's libFuzzer targets (clang) and runs each for a
# bounded time, starting from its seed corpus in fuzz/corpus/ and the
# mnemocode dictionary. Fails on any finding: a crash, a sanitizer report, a
# failed check, a leak, an input that runs longer than 10 s or a blow-up past
# 2 GiB. (The object-file reader has its own script, .ci/fuzz-reader.sh.)
#
#   FUZZ_SECONDS  time per target (default 45)
#   FUZZ_JOBS     targets run at once (default: the number of cores, at most 4)
#   FUZZ_TARGETS  the targets (default: translator_fuzzer file_fuzzer)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-45}
cores=$(nproc)
jobs=${FUZZ_JOBS:-$((cores < 4 ? cores : 4))}
build=build/fuzz

read -r -a targets <<<"${FUZZ_TARGETS:-translator_fuzzer file_fuzzer}"

# The same configuration as .ci/fuzz-reader.sh, so both share one build.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUILM_FUZZ=ON -DQUILM_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}"

mkdir -p "$build/artifacts" "$build/logs"
# libFuzzer ends with _Exit, so a harness's scratch directory outlives its
# process: all of them go under one that this script removes.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch
run_target() {
  local name=$1 seeds
  seeds=fuzz/corpus/${name%_fuzzer}
  local found=$build/corpus/$name
  mkdir -p "$found"
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192
              -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-")
  [ -f fuzz/mnemocode.dict ] && args+=(-dict=fuzz/mnemocode.dict)
  local dirs=("$found")
  [ -d "$seeds" ] && dirs+=("$seeds")
  # New inputs go to the first directory, never into the seed corpus.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/fuzz/$name" "${args[@]}" "${dirs[@]}" >"$build/logs/$name.log" 2>&1
}

declare -A pids=()
failed=()
passed=0
collect() {
  local name=$1
  if wait "${pids[$name]}"; then
    passed=$((passed + 1))
    echo "$name: $(grep -E '^Done [0-9]+ runs' "$build/logs/$name.log" || echo done)"
  else
    failed+=("$name")
    echo "$name: FINDING (log $build/logs/$name.log, artifacts $build/artifacts/)" >&2
    tail -n 60 "$build/logs/$name.log" >&2
  fi
  unset "pids[$name]"
}

running=()
for name in "${targets[@]}"; do
  echo "fuzzing $name for ${seconds}s"
  run_target "$name" &
  pids[$name]=$!
  running+=("$name")
  if [ ${#running[@]} -ge "$jobs" ]; then
    collect "${running[0]}"
    running=("${running[@]:1}")
  fi
done
for name in "${running[@]}"; do collect "$name"; done

echo "fuzz: $passed passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]
