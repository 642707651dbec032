#!/usr/bin/env bash
# Builds everything and runs every test: the whole suite on the normal build,
# then the unit and widget tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/).
set -euo pipefail
cd "$(dirname "$0")/.."
# Every configuration is a preset of CMakePresets.json; a warning fails the
# build in each: the tree is kept warning-free.
export KV27_WERROR=ON
bash scripts/build.sh
jobs=$(nproc)

echo "== tests"
ctest --preset normal -j "$jobs" --timeout 600

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset sanitizers >/dev/null
cmake --build --preset sanitizers
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
ctest --preset sanitizers -j "$jobs" --timeout 900

echo "== fuzzers, briefly"
bash scripts/fuzz.sh 5
