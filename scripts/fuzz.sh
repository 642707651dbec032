#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each for
# the given number of seconds (default 5) from its seed corpus in fuzz/corpus/.
# New inputs found go to build-fuzz/corpus/, never into the repository.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
bash scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
for target in fuzz/corpus/*/; do
  name=$(basename "$target")
  exe=build-fuzz/fuzz/fuzz_$name
  if [ ! -x "$exe" ]; then
    echo "fuzz/corpus/$name has no fuzz target $exe" >&2
    exit 1
  fi
  mkdir -p "build-fuzz/corpus/$name"
  echo "== fuzz_$name for ${seconds}s"
  log="build-fuzz/fuzz_$name.log"
  status=0
  QT_QPA_PLATFORM=offscreen "$exe" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="build-fuzz/" "build-fuzz/corpus/$name" "$target" >"$log" 2>&1 || status=$?
  grep -E '^#[0-9]+[[:space:]]+DONE|^stat::number_of_executed_units|==[0-9]+==ERROR|^SUMMARY|Test unit written' "$log" || true
  if [ "$status" -ne 0 ]; then
    echo "fuzz_$name failed (exit $status); its log: $log" >&2
    exit 1
  fi
done
