#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds Pagelume and runs every test twice:
# once in an optimised build and once under AddressSanitizer and UBSan.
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

# The fuzz targets' bodies run in both builds above on every input they once found
# (FuzzRegression_test); fuzzing itself (clang, scripts/fuzz-run.sh, fuzz/README.md) is
# left out here, as its own build would take the run past its time on two cores.
