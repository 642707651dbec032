#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each for
# the given number of seconds (default 5) from its seed corpus in fuzz/corpus/.
# New inputs found go to build-fuzz/corpus/, never into the repository.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
bash scripts/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKV27_FUZZ=ON -DKV27_TESTS=OFF -DKV27_SANITIZE=ON >/dev/null
cmake --build build-fuzz --target kv27_fuzzers
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
for target in fuzz/corpus/*/; do
  name=$(basename "$target")
  exe=build-fuzz/fuzz/fuzz_$name
  [ -x "$exe" ] || continue
  mkdir -p "build-fuzz/corpus/$name"
  echo "== fuzz_$name for ${seconds}s"
  QT_QPA_PLATFORM=offscreen "$exe" -max_total_time="$seconds" -print_final_stats=1 \
    "build-fuzz/corpus/$name" "$target" 2>&1 | grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY)' || true
  test "${PIPESTATUS[0]}" -eq 0
done
