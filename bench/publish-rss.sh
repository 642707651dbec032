#!/usr/bin/env bash
# The resident memory of kv27ctl publish over a long connected run: 8 buses
# of 4 modules (kv27-sim --tcp, no turnaround) at --interval 0, a mosquitto
# of its own on 127.0.0.1 and a subscriber on kv27/# taking every message.
# Prints VmRSS (kB) every STEP seconds for SECONDS seconds, then the
# publisher's summary lines.
#
#   bash bench/publish-rss.sh [SECONDS [STEP [RATE]]]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
step=${2:-30}
rate=${3:-115200}
ctl=$PWD/build/ctl/kv27ctl
sim=$PWD/build/sim/kv27-sim
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\n' "$port" >"$work/m.conf"
mosquitto -c "$work/m.conf" >"$work/m.log" 2>&1 &
pids+=("$!")
for _ in $(seq 100); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1', $port)).close()" 2>/dev/null && break
  sleep 0.1
done
lines=()
for i in $(seq 8); do
  "$sim" --tcp 127.0.0.1:0 --modules 4 --turnaround 0 --rate "$rate" --seed "$i" >"$work/sim$i.out" 2>&1 &
  pids+=("$!")
  for _ in $(seq 100); do grep -q ready "$work/sim$i.out" && break; sleep 0.1; done
  lines+=(-p "$(grep -o 'tcp://[0-9.:]*' "$work/sim$i.out" | head -1)")
done
mosquitto_sub -h 127.0.0.1 -p "$port" -t 'kv27/#' -q 1 >"$work/sub.out" &
pids+=("$!")
"$ctl" "${lines[@]}" -a 1-4 -b "$rate" -r 0 publish --broker "mqtt://127.0.0.1:$port" --interval 0 \
  >"$work/pub.out" 2>"$work/pub.err" &
pub=$!
pids+=("$pub")
started=$(date +%s)
echo "start $(date -u +%FT%TZ) load $(cut -d' ' -f1-3 /proc/loadavg)"
while :; do
  t=$(($(date +%s) - started))
  echo "t=${t}s VmRSS $(awk '/VmRSS/ {print $2}' "/proc/$pub/status") kB messages $(wc -l <"$work/sub.out") load $(cut -d' ' -f1 /proc/loadavg)"
  [ "$t" -ge "$seconds" ] && break
  sleep "$step"
done
kill -TERM "$pub"
wait "$pub" || true
echo "end $(date -u +%FT%TZ)"
grep summary "$work/pub.out"
tail -5 "$work/pub.err"
