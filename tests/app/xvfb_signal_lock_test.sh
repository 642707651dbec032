#!/usr/bin/env bash
# The window leaves no port locked when it is told to stop from outside: kv27
# on a private Xvfb opens kv27-sim's pty (COM1, 9600 bit/s remembered), and
# SIGHUP, SIGTERM or SIGINT then ends it, or another signal whose default
# ends a program (SIGQUIT, SIGUSR1, ...), which then ends it by that signal.
# Each time its lock file is gone and kv27ctl opens the port at once (no
# exclusive flag left on the pty).
#   xvfb_signal_lock_test.sh BUILD_DIR
set -euo pipefail
build_dir=$(cd "$1" && pwd)
export LC_ALL=C.UTF-8
caption='KV27 调试软件 HTTPS://WWW.VELMORA.EXAMPLE/ V1.1'

# shellcheck source=tests/support/xvfb_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/xvfb_session.sh"
start_home zh
start_sim --rate 9600
# A lock folder of the test's own.
export KV27_PORTS=$work/ports KV27_LOCK_DIR=$work/locks
mkdir -p "$KV27_LOCK_DIR"
# Job control: the background kv27 gets SIGINT as a program started from a
# terminal does, not ignored as a non-interactive shell would hand it down.
set -m
# SIGQUIT, SIGABRT and SIGXCPU write no core file here.
ulimit -c 0

locked() { [ -n "$(ls -A "$KV27_LOCK_DIR")" ]; }
unlocked() { [ -z "$(ls -A "$KV27_LOCK_DIR")" ]; }
tool_ended() { ! kill -0 "$tool_pid" 2>/dev/null; }
main=
found_main() { main=$(window_titled "$caption"); [ -n "$main" ]; }

for sig in HUP TERM INT QUIT ABRT USR1 USR2 ALRM XCPU VTALRM PROF IO PWR RTMIN; do
  "$build_dir/app/kv27" >"$work/kv27-$sig.log" 2>&1 &
  tool_pid=$!
  wait_for 120 found_main || fail "SIG$sig: no main window"
  # 打开 at (131, 106) px in the client area, below the menu bar (see
  # xvfb_trend_test.sh); pressed again should the first press miss.
  menu_height=$(($(xwininfo -id "$main" | sed -n 's/^ *Height: *\([0-9]*\).*/\1/p') - 680))
  for _ in 1 2 3; do
    xdotool mousemove --window "$main" 131 $((menu_height + 106)) click 1
    wait_for 10 locked && break
  done
  locked || fail "SIG$sig: the port did not open (no lock file in $KV27_LOCK_DIR)"
  kill -"$sig" "$tool_pid"
  wait_for 30 tool_ended || fail "kv27 still running 30 s after SIG$sig"
  status=0
  wait "$tool_pid" || status=$?
  tool_pid=
  case $sig in
    HUP | TERM | INT) ;;
    *) [ "$status" -eq $((128 + $(kill -l "$sig"))) ] ||
      fail "SIG$sig: kv27 ended with status $status, not by the signal" ;;
  esac
  unlocked || fail "SIG$sig: kv27 left its lock file: $(ls "$KV27_LOCK_DIR")"
  rc=0
  "$build_dir/ctl/kv27ctl" -p COM1 -r 2 get rate >"$work/ctl.out" 2>"$work/ctl.log" || rc=$?
  if [ "$rc" -eq 3 ] || grep -q 'in use' "$work/ctl.log"; then
    fail "SIG$sig: the port is still held after kv27 ended: $(cat "$work/ctl.log")"
  fi
  echo "SIG$sig: kv27 ended (status $status) and left COM1 free: $(cat "$work/ctl.out")"
done
echo "kv27 left no lock on its port after every signal that ends it"
