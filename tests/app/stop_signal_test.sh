#!/usr/bin/env bash
# kv27 ends on one SIGTERM whenever it comes: during the splash, and while
# the start-up's "no ports" message box is up behind the main window.
# usage: stop_signal_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/ports" "$work/config"

for delay in 0.5 3; do
  KV27_PORTS="$work/ports" XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=offscreen \
    "$build/app/kv27" >"$work/out" 2>&1 &
  pid=$!
  # The moment of the signal is the case under test, not something awaited.
  sleep "$delay"
  kill -TERM "$pid"
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"
    echo "kv27 still running 10 s after SIGTERM at ${delay} s" >&2
    exit 1
  fi
  rc=0
  wait "$pid" || rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "kv27 ended with status $rc after SIGTERM at ${delay} s" >&2
    cat "$work/out" >&2
    exit 1
  fi
done
echo "kv27 ended on one SIGTERM in the splash and behind the start-up message"
