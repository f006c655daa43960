#!/usr/bin/env bash
# Builds the benchmarks optimised and runs each; every program prints its own ratios,
# measured against its floor in the same run.
set -euo pipefail
# The viewer's benchmarks draw: without a screen the whole run goes under a virtual one, as
# ./test.sh runs the tests.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" bash "$0" "$@"
fi
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DPMX_TESTS=OFF >/dev/null
cmake --build build-bench
for program in build-bench/bench/bench_*; do
  [ -x "$program" ] || continue
  echo "== $(basename "$program")"
  "$program" "$@"
done
