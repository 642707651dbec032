#!/usr/bin/env bash
# kv27 started under nohup keeps SIGHUP ignored, as it was handed down, and
# still ends the orderly way on SIGTERM.
# usage: ignored_signal_test.sh BUILD_DIR
set -euo pipefail
build=$1
# shellcheck source=tests/support/offscreen_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/offscreen_session.sh"
mkdir -p "$work/ports" "$work/config"

KV27_PORTS="$work/ports" XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=offscreen \
  nohup "$build/app/kv27" >"$work/out" 2>&1 &
pid=$!

# The signal masks of the process: "SigIgn" or "SigCgt" as a number, of
# signals 1 to 32 (the real-time ones above would overflow the shell's
# numbers once kv27 catches them).
mask() {
  local hex
  hex=$(awk -v k="$1:" '$1 == k { print $2 }' "/proc/$pid/status")
  printf '%d' "0x${hex: -8}"
}
bit() { echo $((1 << ($1 - 1))); }
hup=$(bit 1)
term=$(bit 15)

# Wait until kv27 catches SIGTERM: its handlers are in place then.
for _ in $(seq 300); do
  if [ -r "/proc/$pid/status" ] && [ $(($(mask SigCgt) & term)) -ne 0 ]; then break; fi
  sleep 0.1
done
if [ $(($(mask SigCgt) & term)) -eq 0 ]; then
  echo "kv27 did not take SIGTERM within 30 s" >&2
  exit 1
fi
if [ $(($(mask SigCgt) & hup)) -ne 0 ] || [ $(($(mask SigIgn) & hup)) -eq 0 ]; then
  echo "kv27 under nohup catches SIGHUP instead of keeping it ignored" >&2
  exit 1
fi

kill -HUP "$pid"
kill -TERM "$pid"
if ! timeout 10 tail --pid="$pid" -f /dev/null; then
  echo "kv27 still running 10 s after SIGTERM" >&2
  exit 1
fi
rc=0
wait "$pid" || rc=$?
pid=
if [ "$rc" -ne 0 ]; then
  echo "kv27 ended with status $rc after SIGHUP and SIGTERM" >&2
  cat "$work/out" >&2
  exit 1
fi
echo "kv27 under nohup kept SIGHUP ignored and ended on SIGTERM"
