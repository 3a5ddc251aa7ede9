#!/usr/bin/env bash
# Configures and builds the suite with -fsanitize=address,undefined in its own build folder, then
# runs it there with leak detection on and every undefined behaviour fatal. The programs that
# the end-to-end tests start are the sanitized ones too.
# Arguments: source folder, build folder, generator, build type, C++ compiler, compiler launcher
# (may be empty). CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL bound the jobs.
set -euo pipefail
source_dir=$1 build_dir=$2 generator=$3 build_type=$4 compiler=$5 launcher=${6:-}

flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
configure=(cmake -S "$source_dir" -B "$build_dir" -G "$generator" -DCMAKE_BUILD_TYPE="$build_type"
           -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_CXX_FLAGS="$flags"
           -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DPELMARIN_SANITIZE_SUITE=OFF)
if [ -n "$launcher" ]; then
  configure+=(-DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" -DCMAKE_C_COMPILER_LAUNCHER="$launcher")
fi
"${configure[@]}"
cmake --build "$build_dir"

export ASAN_OPTIONS="detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
ctest --test-dir "$build_dir" --output-on-failure -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}"
