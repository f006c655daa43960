#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test through CTest under a virtual X display.
set -euo pipefail
cd "$(dirname "$0")"
source ./deps.sh
pmx_install_missing
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# -noreset: by default the server resets when its last client disconnects and drops every
# client still connecting at that moment; on a loaded machine a test starting up can be
# that client and fail with "Can't open display".
xvfb=(xvfb-run -a -s "-screen 0 1920x1080x24 -noreset")
mkdir -p build-test
(
  # One configure, build and test listing at a time in build-test/: CTest lists each test
  # program's cases when it first reads them after a build, and a second run reading the
  # list while the first writes it would fail. A run started meanwhile waits here and then
  # only reads what this one made.
  flock 9
  echo "== configuring build-test/ (sanitizers on)"
  cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPMX_SANITIZE=ON
  echo "== building"
  cmake --build build-test
  echo "== listing the tests"
  "${xvfb[@]}" ctest --test-dir build-test -N >/dev/null
) 9>build-test/.lock
echo "== running the tests under xvfb-run"
"${xvfb[@]}" ctest --test-dir build-test --output-on-failure -j "$(nproc)"
