#!/usr/bin/env bash
# Measures kv27ctl publish against kv27-sim and a mosquitto of its own on
# 127.0.0.1, and prints the figures as Markdown (also written to
# bench/publish-figures.md):
#  - 8 buses (kv27-sim --tcp, 4 modules each, no turnaround) at --interval 0:
#    watch's samples a second (-a 1 on each bus) against publish's, counted
#    where they arrive (a paho subscriber), with -a 1 and with -a 1-4;
#  - the time from a reply's last byte to the delivery of its reading to the
#    subscriber, p50 and p99: the sims run with --verbose, which logs each
#    reply as it is written (CLOCK_MONOTONIC), tied to CLOCK_REALTIME by a
#    probe of each sim before the master connects (bench/sim-clock-probe.py),
#    the subscriber's receive time taken from CLOCK_REALTIME
#    (bench/publish-latency.py pairs them);
#  - the time from a sample's own time to its delivery, as before;
#  - one bus: publish against a plain loop of our master writing to
#    mosquitto_pub (kv27ctl watch --json | mosquitto_pub -l), in each round
#    one after the other, rate and reply-to-delivery;
#  - unless --no-memory: the resident memory of publish with the broker
#    gone, until the queue's bound (--queue 100000) holds it, and over a
#    connected run of --long seconds (bench/publish-rss.sh for a long one).
#
#   bash scripts/figures/publish.sh [--rounds N] [--seconds S] [--long S] [--no-memory]
set -euo pipefail
cd "$(dirname "$0")/../.."

rounds=3
seconds=10
long=180
memory=1
warmup=2  # seconds after the start not counted, for watch as for publish
out=bench/publish-figures.md
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --long) long=$2; shift 2 ;;
    --no-memory) memory=0; shift ;;
    *) echo "usage: bash scripts/figures/publish.sh [--rounds N] [--seconds S] [--long S] [--no-memory]" >&2; exit 2 ;;
  esac
done
ctl=$PWD/build/ctl/kv27ctl
sim=$PWD/build/sim/kv27-sim
python=/usr/bin/python3
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { "$python" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

port=$(free_port)
printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\nmax_queued_messages 0\n' "$port" >"$work/m.conf"
start_broker() {
  mosquitto -c "$work/m.conf" >"$work/m.log" 2>&1 &
  broker=$!
  pids+=("$broker")
  for _ in $(seq 100); do
    "$python" -c "import socket; socket.create_connection(('127.0.0.1', $port)).close()" 2>/dev/null && return
    sleep 0.1
  done
  echo "mosquitto did not start" >&2
  exit 1
}
start_broker

# Eight buses of four modules, each behind a listener of its own; each sim
# probed once before any master connects, to tie its log's clock to ours.
buses=()
simlogs=()
for i in $(seq 8); do
  "$sim" --tcp 127.0.0.1:0 --modules 4 --turnaround 0 --seed "$i" --verbose >"$work/sim$i.out" 2>"$work/sim$i.err" &
  pids+=("$!")
  for _ in $(seq 100); do grep -q ready "$work/sim$i.out" && break; sleep 0.1; done
  b=$(grep -o 'tcp://[0-9.:]*' "$work/sim$i.out" | head -1)
  buses+=("$b")
  "$python" bench/sim-clock-probe.py 127.0.0.1 "${b##*:}" 20 >"$work/probe$i"
  simlogs+=("${b##*:}:$work/sim$i.err:$work/probe$i")
done
lines=()
for b in "${buses[@]}"; do lines+=(-p "$b"); done

# subscribe TOPIC: the subscriber's JSON line after `seconds` of arrivals;
# each reading's arrival in $work/record.
subscribe() {
  "$python" bench/publish-subscriber.py 127.0.0.1 "$port" "$seconds" "$1" "$work/record" "$warmup" >"$work/sub.out" 2>"$work/sub.err" &
  sub=$!
  for _ in $(seq 100); do grep -q subscribed "$work/sub.out" && return; sleep 0.05; done
}
# In the shell that started the subscriber (not in a $(...) of its own).
finish() {
  wait "$sub" || true
  result=$(tail -1 "$work/sub.out")
}
# The reply-to-delivery figures of the last subscription.
latency() { "$python" bench/publish-latency.py "$work/record" "${simlogs[@]}"; }
field() { "$python" -c "import json,sys; print(json.loads(sys.argv[1])[sys.argv[2]])" "$1" "$2"; }

watch_rate() {
  "$ctl" "$@" -r 0 watch --interval 0 --json >"$work/watch.out" 2>/dev/null &
  local w=$!
  sleep "$warmup"
  local a; a=$(grep -c '"time"' "$work/watch.out" || true)
  sleep "$seconds"
  local b; b=$(grep -c '"time"' "$work/watch.out" || true)
  kill -TERM "$w"; wait "$w" || true
  "$python" -c "print(round(($b - $a) / $seconds, 1))"
}
publish_rate() {
  subscribe "kv27/#"
  "$ctl" "$@" -r 0 publish --broker "mqtt://127.0.0.1:$port" --interval 0 >/dev/null 2>"$work/pub.err" &
  local p=$!
  finish
  kill -TERM "$p"; wait "$p" || true
  echo "$result"
}
# The plain loop on one bus: watch's lines to mosquitto_pub, on a topic the
# pairing takes as the bus's station 1.
loop_rate() {
  local b=$1
  subscribe "bench/#"
  "$ctl" -p "$b" -r 0 watch --interval 0 --json 2>/dev/null |
    mosquitto_pub -h 127.0.0.1 -p "$port" -t "bench/loop_${b##*:}/1/reading" -q 1 -l &
  local l=$!
  finish
  # mosquitto_pub is the pipeline's last; kv27ctl ends by SIGPIPE once it
  # has gone. Wait for this pipeline only, not the sims and the broker.
  kill "$l" 2>/dev/null || true
  wait "$l" 2>/dev/null || true
  echo "$result"
}

declare -A lo hi
note() {  # note NAME VALUE: the lowest and highest over the rounds
  local n=$1 v=$2
  if [ -z "${lo[$n]:-}" ] || "$python" -c "import sys; sys.exit(0 if $v < ${lo[$n]} else 1)"; then lo[$n]=$v; fi
  if [ -z "${hi[$n]:-}" ] || "$python" -c "import sys; sys.exit(0 if $v > ${hi[$n]} else 1)"; then hi[$n]=$v; fi
}
# The line's limit at 9600 bit/s, 8N1 (10 bits a character): the request (8
# bytes) and the reply (9) with a 3.5-character gap after each, no
# turnaround: 40 exchanges a second on each bus.
linelimit=$("$python" -c "print(round(8 * 9600 / ((8 + 9 + 3.5 + 3.5) * 10), 1))")
loadavg_before=$(cut -d' ' -f1-3 /proc/loadavg)
echo "load before: $loadavg_before" >&2
for r in $(seq "$rounds"); do
  echo "round $r, load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
  w=$(watch_rate "${lines[@]}"); note watch8 "$w"
  p1=$(publish_rate "${lines[@]}" -a 1); note pub8 "$(field "$p1" rate)"
  note pub8p50 "$(field "$p1" p50)"; note pub8p99 "$(field "$p1" p99)"
  d=$(latency); note rep8p50 "$(field "$d" p50)"; note rep8p99 "$(field "$d" p99)"
  note ratio1 "$("$python" -c "print(round(100 * $(field "$p1" rate) / $w, 1))")"
  p4=$(publish_rate "${lines[@]}" -a 1-4); note pub84 "$(field "$p4" rate)"
  note pub84p50 "$(field "$p4" p50)"; note pub84p99 "$(field "$p4" p99)"
  note ratio84 "$("$python" -c "print(round(100 * $(field "$p4" rate) / $linelimit, 1))")"
  d=$(latency); note rep84p50 "$(field "$d" p50)"; note rep84p99 "$(field "$d" p99)"
  one=$(publish_rate -p "${buses[0]}" -a 1); note pub1 "$(field "$one" rate)"
  d=$(latency); note rep1p50 "$(field "$d" p50)"; note rep1p99 "$(field "$d" p99)"
  # The same without the copy window (the quiet kept after each reply before
  # it is handed out): its share of the delivery time.
  cw=$(publish_rate -p "${buses[0]}" -a 1 --copy-window 0); note cw1 "$(field "$cw" rate)"
  d=$(latency); note cw1p50 "$(field "$d" p50)"; note cw1p99 "$(field "$d" p99)"
  l=$(loop_rate "${buses[0]}"); note loop1 "$(field "$l" rate)"
  d=$(latency); note loop1p50 "$(field "$d" p50)"; note loop1p99 "$(field "$d" p99)"
  note ratioloop "$("$python" -c "print(round(100 * $(field "$one" rate) / max($(field "$l" rate), 0.1), 1))")"
done

load_after=$(cut -d' ' -f1-3 /proc/loadavg)
start_rss="" rss_series="" dropped="" samples="" flat=""
if [ "$memory" = 1 ]; then
# Memory: the broker gone, the queue filling to its bound, then held there.
rss() { awk '/VmRSS/ {print int($2 / 1024)}' "/proc/$1/status"; }
"$ctl" "${lines[@]}" -a 1-4 -r 0 publish --broker "mqtt://127.0.0.1:$port" --interval 0 --queue 100000 \
  >"$work/q.out" 2>"$work/q.err" &
q=$!
sleep 2
start_rss=$(rss "$q")
kill "$broker"; wait "$broker" 2>/dev/null || true
rss_series=""
for s in $(seq 8); do sleep 5; rss_series+="$(rss "$q") "; done
kill -TERM "$q"; wait "$q" || true
dropped=$(grep -o '[0-9]* dropped' "$work/q.out" | grep -o '[0-9]*')
samples=$(grep -o 'summary [^:]*: [0-9]* samples' "$work/q.out" | grep -o '[0-9]* samples' | awk '{s+=$1} END {print s}')

# Memory over a connected run.
start_broker
"$ctl" "${lines[@]}" -a 1-4 -r 0 publish --broker "mqtt://127.0.0.1:$port" --interval 0 >/dev/null 2>&1 &
c=$!
sleep 5
flat=""
for s in $(seq $((long / 15))); do flat+="$(rss "$c") "; sleep 15; done
kill -TERM "$c"; wait "$c" || true
fi

range() { if [ "${lo[$1]}" = "${hi[$1]}" ]; then echo "${lo[$1]}"; else echo "${lo[$1]}-${hi[$1]}"; fi; }
{
  echo "| Figure | $rounds rounds of $seconds s | How |"
  echo "|---|---|---|"
  echo "| watch, 8 buses, -a 1 | $(range watch8) samples/s | samples in watch --json over $seconds s after the first $warmup s |"
  echo "| publish, 8 buses, -a 1 | $(range pub8) samples/s ($(range ratio1) % of watch) | reading messages arriving at a paho subscriber over $seconds s after the first $warmup s |"
  echo "| publish, 8 buses x 4 modules (-a 1-4) | $(range pub84) samples/s ($(range ratio84) % of the lines' limit, $linelimit exchanges/s) | the same; the limit: request and reply with a 3.5-character gap each at 9600 bit/s 8N1 |"
  echo "| reply's last byte to delivery, 8 x 1 | p50 $(range rep8p50) ms, p99 $(range rep8p99) ms | the subscriber's CLOCK_REALTIME at delivery minus the sim's log of the reply, tied to CLOCK_REALTIME by a probe of each sim |"
  echo "| reply's last byte to delivery, 8 x 4 | p50 $(range rep84p50) ms, p99 $(range rep84p99) ms | the same |"
  echo "| reply's last byte to delivery, one bus -a 1 | p50 $(range rep1p50) ms, p99 $(range rep1p99) ms | the same |"
  echo "| reply's last byte to delivery, one bus -a 1 --copy-window 0 | p50 $(range cw1p50) ms, p99 $(range cw1p99) ms; $(range cw1) samples/s | the same |"
  echo "| reply's last byte to delivery, one bus, watch --json piped to mosquitto_pub -l | p50 $(range loop1p50) ms, p99 $(range loop1p99) ms | the same |"
  echo "| sample time to delivery, 8 x 1 | p50 $(range pub8p50) ms, p99 $(range pub8p99) ms | subscriber's clock at delivery minus the sample's time (taken at its request) |"
  echo "| sample time to delivery, 8 x 4 | p50 $(range pub84p50) ms, p99 $(range pub84p99) ms | the same |"
  echo "| one bus: publish | $(range pub1) samples/s | as above, -p one bus |"
  echo "| one bus: watch --json piped to mosquitto_pub -l | $(range loop1) messages/s; publish at $(range ratioloop) % of it, round by round | the same subscriber on bench/#, run after publish in each round |"
  echo "| load average (1, 5, 15 min) | before: $(cut -d' ' -f1-3 <<<"$loadavg_before"); after: $load_after | /proc/loadavg |"
  [ "$memory" = 1 ] || exit 0
  echo "| RSS, broker gone, --queue 100000 | $start_rss MiB at the start; every 5 s: $rss_series MiB; $dropped of $samples samples dropped at the bound | /proc/PID/status VmRSS, 8 x 4 at --interval 0 |"
  echo "| RSS over a connected run of $long s | every 15 s: $flat MiB | the same, broker up |"
} | tee ${out:+"$out"}
