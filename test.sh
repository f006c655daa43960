#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test through CTest under a virtual X display.
set -euo pipefail
cd "$(dirname "$0")"
source ./deps.sh
pmx_install_missing
echo "== configuring build-test/ (sanitizers on)"
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPMX_SANITIZE=ON
echo "== building"
cmake --build build-test
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
echo "== running the tests under xvfb-run"
# -noreset: by default the server resets when its last client disconnects and drops every
# client still connecting at that moment; on a loaded machine a test starting up can be
# that client and fail with "Can't open display".
xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" \
  ctest --test-dir build-test --output-on-failure -j "$(nproc)"
