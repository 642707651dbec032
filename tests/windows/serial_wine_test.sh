#!/usr/bin/env bash
# The Windows serial library under wine, on COM ports that lead to real
# pseudo-terminals with kv27-sim behind them: open, in use (here and from
# another program), the line read back, the module's answer at register
# 0x3C, readiness, read and write time-outs (tests/serial/WinSerialLibraryWineTest.cpp).
#
#   bash tests/windows/serial_wine_test.sh [WINDOWS_BUILD [LINUX_BUILD]]
#
# WINDOWS_BUILD  a mingw-w64 build of the tree with its tests, holding
#                tests/serial/serial_wine_tests.exe (default: build/windows/build)
# LINUX_BUILD    the Linux build with sim/kv27-sim (default: build)
#
# The ports live in a wine prefix of the run's own, in a temporary folder:
# COM1 is a kv27-sim at 9600 bit/s 8N1, COM2 a kv27-sim that is stopped (it
# takes no byte, so writes fill the line), COM3 is /dev/null (a device that
# is no serial line), and COM4 ... COM100 lead nowhere, so that wine gives
# the machine's own serial devices numbers above those a port list tries,
# and no test touches them. COM200 has nothing behind it. Extra arguments after the two
# folders go to the test program (--gtest_filter=...).
#
# Exit status 0 when every test passed, 1 otherwise. When mingw-w64, wine,
# the test program or kv27-sim is missing it prints one line saying which
# and exits 0.
set -euo pipefail
cd "$(dirname "$0")/../.."

say() { echo "serial_wine_test: $*"; }
skip() {
  say "SKIP: $*"
  exit 0
}

win_build=${1:-build/windows/build}
linux_build=${2:-build}
shift $(($# < 2 ? $# : 2))

command -v x86_64-w64-mingw32-g++-posix >/dev/null || skip "mingw-w64 is not installed (x86_64-w64-mingw32-g++-posix)"
command -v wine >/dev/null && command -v wineserver >/dev/null || skip "wine is not installed"
exe=$win_build/tests/serial/serial_wine_tests.exe
[ -f "$exe" ] || skip "no $exe: build the tree for Windows with its tests first"
sim=$linux_build/sim/kv27-sim
[ -x "$sim" ] || skip "no $sim: build the tree for Linux first"

work=$(mktemp -d "${TMPDIR:-/tmp}/kv27-serial-wine.XXXXXX")
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
sims=()
stalled=
cleanup() {
  # The wineserver goes before the pseudo-terminals do: one that sees its
  # terminal hang up dumps its whole state.
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  [ -n "$stalled" ] && kill -CONT "$stalled" 2>/dev/null || true
  for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${sims[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Polls for `what` for up to `seconds`.
wait_for() {
  local seconds=$1 what=$2
  shift 2
  local end=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -lt $end ] || { say "FAIL: no $what within $seconds s"; return 1; }
    sleep 0.1
  done
}

start_sim() {
  local link=$1 out=$work/$(basename "$1").out
  "$sim" --link "$link" >"$out" 2>&1 &
  sims+=($!)
  wait_for 60 "ready line from kv27-sim ($link)" grep -q ': ready$' "$out"
}

start_sim "$work/com1"
start_sim "$work/com2"
stalled=${sims[-1]}
kill -STOP "$stalled"

# The prefix, with the ports in the registry (a hand-made link in
# dosdevices is reset when the wineserver starts).
{
  printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n'
  printf '"COM1"="%s"\r\n' "$work/com1"
  printf '"COM2"="%s"\r\n' "$work/com2"
  printf '"COM3"="/dev/null"\r\n'
  for n in $(seq 4 100); do printf '"COM%d"="%s"\r\n' "$n" "$work/nothing"; done
} >"$work/ports.reg"
say "making a wine prefix"
wineboot -i >/dev/null 2>&1
wine regedit /S "$(winepath -w "$work/ports.reg")" >/dev/null 2>&1
wineserver -k
wineserver -w

# Qt's DLLs, and mingw's runtime when the programs do not carry it.
qt_dir=$(sed -n 's/^Qt6_DIR:[A-Z]*=//p' "$win_build/CMakeCache.txt" 2>/dev/null | head -1)
dll_path=
[ -n "$qt_dir" ] && dll_path=$(cd "$qt_dir/../../.." && pwd)/bin
for dll in libstdc++-6.dll libwinpthread-1.dll; do
  found=$(x86_64-w64-mingw32-g++-posix -print-file-name="$dll")
  [ "$found" != "$dll" ] && dll_path="$dll_path;$(dirname "$found")"
done
export WINEPATH="$dll_path;${WINEPATH:-}"

say "running $(basename "$exe")"
status=0
KV27_WINE_SIM_COM=1 KV27_WINE_STALLED_COM=2 KV27_WINE_NOT_SERIAL_COM=3 KV27_WINE_ABSENT_COM=200 \
  timeout 600 wine "$exe" "$@" || status=$?
if [ "$status" -eq 0 ]; then say "PASS"; else say "FAIL (status $status)"; fi
exit $((status == 0 ? 0 : 1))
