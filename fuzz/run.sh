#!/usr/bin/env bash
# Builds the fuzz targets in build/fuzz and runs each for its share of SECONDS_TOTAL (default
# 60) on a scratch copy of its corpus. Exits non-zero if any target finds a fault.
#   usage: fuzz/run.sh [SECONDS_TOTAL]
set -euo pipefail
cd "$(dirname "$0")/.."

total=${1:-60}
targets=(fuzz_line_split fuzz_terminal_text fuzz_command_words fuzz_text_decode fuzz_text_model fuzz_form_description)
build=build/fuzz

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DKC_FUZZ=ON -DKC_BUILD_TESTS=OFF -DKC_BUILD_GUI=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

share=$((total / ${#targets[@]}))
((share >= 1)) || share=1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failed=()
for target in "${targets[@]}"; do
  corpus="$scratch/$target"
  rm -rf "$build/artifacts/$target"
  mkdir -p "$corpus" "$build/artifacts/$target"
  cp fuzz/corpus/"$target"/* "$corpus"/
  printf '\n=== %s, %s s\n' "$target" "$share"
  if ! "$build/fuzz/$target" "$corpus" -max_total_time="$share" -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$target/" \
    >"$scratch/$target.log" 2>&1; then
    failed+=("$target")
    grep -v '^stat::' "$scratch/$target.log" | tail -n 40
  fi
  grep -E '^stat::number_of_executed_units|^stat::average_exec_per_sec|^Done' \
    "$scratch/$target.log" || true
done

if ((${#failed[@]})); then
  printf '\nFaults found by: %s (inputs in %s/artifacts/)\n' "${failed[*]}" "$build"
  exit 1
fi
printf '\nNo faults found.\n'
