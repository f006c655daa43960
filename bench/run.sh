#!/usr/bin/env bash
# Builds the benchmarks optimised and runs each; every program prints its own ratios,
# measured against its floor in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DPMX_TESTS=OFF >/dev/null
cmake --build build-bench
for program in build-bench/bench/bench_*; do
  [ -x "$program" ] || continue
  echo "== $(basename "$program")"
  "$program" "$@"
done
