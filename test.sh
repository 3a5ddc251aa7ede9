#!/usr/bin/env bash
# Builds Pelmarin (running setup.sh first on a fresh checkout) and runs every test: the Linux
# build's, then the Windows programs' from the mingw-w64 cross-build in build-win/, under Wine.
set -euo pipefail
cd "$(dirname "$0")"
if [ ! -f build/build.ninja ]; then
  ./setup.sh
fi
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"

# Without the cross compiler the Linux suite above reports the Windows suites as skipped.
if command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1; then
  cmake -S . -B build-win -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DPELMARIN_LINUX_PROGRAM="$PWD/build/pelmarin" >/dev/null
  cmake --build build-win
  ctest --test-dir build-win --output-on-failure -j "$(nproc)"
fi
