#!/usr/bin/env bash
# Installs what is missing, builds the viewer and starts it: ./run.sh [IMAGE]
set -euo pipefail
cd "$(dirname "$0")"
source ./deps.sh
pmx_install_missing
echo "== configuring build/"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DPMX_TESTS=OFF -DPMX_BENCH=OFF
echo "== building"
cmake --build build --target pelmox
echo "== starting build/pelmox $*"
exec ./build/pelmox "$@"
