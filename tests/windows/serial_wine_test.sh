#!/usr/bin/env bash
# The Windows serial library under wine, on COM ports that lead to real
# pseudo-terminals with kv27-sim behind them: open, in use (here and from
# another program), the line read back, the module's answer at register
# 0x3C, readiness, read and write time-outs (tests/serial/win/WinSerialLibraryWineTest.cpp).
#
#   bash tests/windows/serial_wine_test.sh [WINDOWS_BUILD [LINUX_BUILD [TEST ARGUMENTS]]]
#
# WINDOWS_BUILD  a mingw-w64 build of the tree with its tests, holding
#                tests/serial/win/serial_wine_tests.exe (default: build/windows/build)
# LINUX_BUILD    the Linux build with sim/kv27-sim (default: build)
#
# The ports live in a wine prefix of the run's own, in a temporary folder:
# COM1 is a kv27-sim at 9600 bit/s 8N1, COM2 a kv27-sim that is stopped (it
# takes no byte, so writes fill the line), COM3 is /dev/null (a device that
# is no serial line), and COM4 ... COM100 lead nowhere, so that wine gives
# the machine's own serial devices numbers above those a port list tries,
# and no test touches them. COM200 has nothing behind it.
#
# Exit status 0 when every test passed, 1 otherwise. When mingw-w64, wine,
# the test program or kv27-sim is missing it prints one line saying which
# and exits 0.
set -euo pipefail
cd "$(dirname "$0")/../.."
script=serial_wine_test
source tests/support/wine_session.sh

win_build=${1:-build/windows/build}
linux_build=${2:-build}
shift $(($# < 2 ? $# : 2))
program=tests/serial/win/serial_wine_tests.exe
wine_need "$win_build" "$program"
sim=$linux_build/sim/kv27-sim
[ -x "$sim" ] || wine_skip "no $sim: build the tree for Linux first"

wine_begin
start_sim() {
  local out=$wine_work/$(basename "$1").out
  "$sim" --link "$1" >"$out" 2>&1 &
  wine_at_end "kill -CONT $! 2>/dev/null; kill $! 2>/dev/null; wait $! 2>/dev/null"
  sim_pid=$!
  wine_wait_for 60 "ready line from kv27-sim ($1)" grep -q ': ready$' "$out"
}
start_sim "$wine_work/com1"
start_sim "$wine_work/com2"
kill -STOP "$sim_pid"

ports=("COM1=$wine_work/com1" "COM2=$wine_work/com2" "COM3=/dev/null")
for n in $(seq 4 100); do ports+=("COM$n=$wine_work/nothing"); done
wine_ports "${ports[@]}"
wine_dll_path "$win_build"

wine_say "running $(basename "$program")"
status=0
KV27_WINE_SIM_COM=1 KV27_WINE_STALLED_COM=2 KV27_WINE_NOT_SERIAL_COM=3 KV27_WINE_ABSENT_COM=200 \
  timeout 600 wine "$win_build/$program" "$@" || status=$?
if [ "$status" -eq 0 ]; then wine_say "PASS"; else wine_say "FAIL (status $status)"; fi
exit $((status == 0 ? 0 : 1))
