#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds Pagelume and runs every test twice:
# once in an optimised build and once under AddressSanitizer and UBSan; then fuzzes.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)

# Large files are held and saved by sharing blocks where the file system can; those
# tests get a folder on one where this machine allows mounting it (they skip elsewhere).
clone_dir=$PWD/build-clonefs
if ./scripts/clone-folder.sh "$clone_dir" > /dev/null; then
  export PAGELUME_TEST_CLONE_DIR=$clone_dir
  trap './scripts/clone-folder.sh --remove "$clone_dir"' EXIT
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPAGELUME_WERROR=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 300

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DPAGELUME_SANITIZE=ON -DPAGELUME_WERROR=ON
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 600

# The fuzz targets run for 30 seconds each on their seeds and the inputs they once found
# (tests/regress/); a crash, leak or sanitizer report fails the run.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPAGELUME_FUZZ=ON \
  -DPAGELUME_SANITIZE=ON -DPAGELUME_BUILD_APP=OFF -DPAGELUME_BUILD_TESTS=OFF -DPAGELUME_WERROR=ON
cmake --build build-fuzz -j"$jobs"
./scripts/fuzz-run.sh build-fuzz 30
