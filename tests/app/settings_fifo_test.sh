#!/usr/bin/env bash
# A settings file that is a FIFO is not read: `kv27ctl ports` ends at once
# and names it, and kv27 (offscreen) starts, says so and ends on one SIGTERM.
# Neither program opens the FIFO, which is left as it was.
# usage: settings_fifo_test.sh BUILD_DIR
set -euo pipefail
build=$1
# shellcheck source=tests/support/offscreen_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/offscreen_session.sh"
mkdir -p "$work/ports" "$work/config/kv27"
fifo=$work/config/kv27/kv27.conf
mkfifo "$fifo"
export KV27_PORTS=$work/ports XDG_CONFIG_HOME=$work/config
# Only the FIFO: no system-wide settings file of this machine takes part.
export XDG_CONFIG_DIRS=$work/none

# Bounded, so that a hang fails the test instead of holding it; SIGKILL
# follows, since a program that hangs in the read does not take SIGTERM.
bounded() { timeout -k 5 "$@"; }
hung() { [ "$1" -eq 124 ] || [ "$1" -eq 137 ]; }

rc=0
bounded 60 "$build/ctl/kv27ctl" ports >"$work/ports.out" 2>"$work/ports.err" || rc=$?
! hung "$rc" || fail "kv27ctl ports still running after 60 s with a FIFO as its settings"
[ "$rc" -eq 0 ] || fail "kv27ctl ports ended with status $rc: $(cat "$work/ports.err")"
grep -qxF "kv27ctl: the settings file $fifo is a FIFO, not a file; skipped" "$work/ports.err" ||
  fail "kv27ctl ports did not name the FIFO: $(cat "$work/ports.err")"
echo "kv27ctl ports: $(cat "$work/ports.err")"

# -p COM21 reads the settings for its network ports too.
rc=0
bounded 60 "$build/ctl/kv27ctl" -p COM21 get rate >"$work/get.out" 2>"$work/get.err" || rc=$?
! hung "$rc" || fail "kv27ctl -p COM21 still running after 60 s with a FIFO as its settings"

QT_QPA_PLATFORM=offscreen "$build/app/kv27" >"$work/kv27.out" 2>&1 &
pid=$!
said() { grep -qF "kv27: the settings file $fifo is a FIFO, not a file" "$work/kv27.out"; }
for _ in $(seq 600); do
  said && break
  kill -0 "$pid" 2>/dev/null || fail "kv27 ended at its start: $(cat "$work/kv27.out")"
  sleep 0.1
done
said || fail "kv27 did not name the FIFO within 60 s: $(cat "$work/kv27.out")"
kill -TERM "$pid"
if ! bounded 30 tail --pid="$pid" -f /dev/null; then
  fail "kv27 still running 30 s after SIGTERM with a FIFO as its settings"
fi
rc=0
wait "$pid" || rc=$?
pid=
[ "$rc" -eq 0 ] || fail "kv27 ended with status $rc: $(cat "$work/kv27.out")"
[ -p "$fifo" ] || fail "the FIFO is no longer a FIFO"
echo "kv27 named the FIFO, left it alone and ended on SIGTERM"
