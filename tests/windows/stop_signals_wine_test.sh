#!/usr/bin/env bash
# kv27ctl's stop requests on Windows under wine, with real interrupts: the
# program says it waits, and gets a SIGINT, as from a terminal's Ctrl-C,
# which wine hands to the console's control handlers
# (tests/ctl/StopSignalsWineTest.cpp).
#
#   bash tests/windows/stop_signals_wine_test.sh [WINDOWS_BUILD [TEST ARGUMENTS]]
#
# WINDOWS_BUILD  a mingw-w64 build of the tree with its tests, holding
#                tests/ctl/ctl_stop_wine_tests.exe (default: build/windows/build)
#
# Exit status 0 when the test passed, 1 otherwise. When mingw-w64, wine or
# the test program is missing it prints one line saying which and exits 0.
set -euo pipefail
cd "$(dirname "$0")/../.."
script=stop_signals_wine_test
source tests/support/wine_session.sh

win_build=${1:-build/windows/build}
shift $(($# < 1 ? $# : 1))
program=tests/ctl/ctl_stop_wine_tests.exe
wine_need "$win_build" "$program"
wine_begin
wine_dll_path "$win_build"

wine_say "running $(basename "$program")"
out=$wine_work/out
# Not under timeout(1), which would take the second interrupt for itself.
KV27_WINE_INTERRUPTS=1 wine "$win_build/$program" "$@" >"$out" 2>&1 &
pid=$!
status=0
for round in 1 2; do
  if ! wine_wait_for 120 "\"waiting for Ctrl-C $round\"" grep -q "waiting for Ctrl-C $round" "$out"; then
    status=1
    break
  fi
  kill -INT "$pid" || true
done
# The program bounds each of its waits; this bounds the program.
wine_wait_for 180 "end of $(basename "$program")" bash -c "! kill -0 $pid 2>/dev/null" || kill "$pid" 2>/dev/null || true
wait "$pid" || status=$?
cat "$out"
if [ "$status" -eq 0 ]; then wine_say "PASS"; else wine_say "FAIL (status $status)"; fi
exit $((status == 0 ? 0 : 1))
