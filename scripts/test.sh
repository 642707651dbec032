#!/usr/bin/env bash
# Builds everything and runs every test: the whole suite on the normal build,
# then the unit and widget tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/).
set -euo pipefail
cd "$(dirname "$0")/.."
# A warning fails the build here: the tree is kept warning-free.
export KV27_WERROR=ON
bash scripts/build.sh
jobs=$(nproc)

echo "== tests"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV27_SANITIZE=ON -DKV27_WERROR=ON >/dev/null
cmake --build build-asan
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 900 -LE e2e

echo "== fuzzers, briefly"
bash scripts/fuzz.sh 5
