#!/usr/bin/env bash
# Builds Pelmarin (running setup.sh first on a fresh checkout) and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
if [ ! -f build/build.ninja ]; then
  ./setup.sh
fi
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"
