#!/usr/bin/env bash
# Measures the tool's figures on this machine in one run and prints them as a
# Markdown table, also written to bench/figures.md:
#  - CPU used while idle: the window with COM1 open on kv27-sim (the 50 ms
#    poll running), and the kv27 program itself with its main window shown
#    and no port open; each over the same window, both at the same time;
#  - resident memory of both;
#  - the time from pressing Command9 to the value shown, against kv27-sim at
#    9600 bit/s, next to the parts it is made of.
# Both programs run on the offscreen platform, with their own settings and
# ports directories.
#
#   bash scripts/figures/window.sh [--smoke]
#
# --smoke idles 2 s instead of 30 s and presses 3 times instead of 20 (a
# check that it all still runs; the figures are not meant to be quoted).
set -euo pipefail
cd "$(dirname "$0")/../.."

idle_seconds=30
presses=20
out=bench/figures.md
if [ "${1:-}" = "--smoke" ]; then
  idle_seconds=2
  presses=3
  out=
elif [ $# -gt 0 ]; then
  echo "usage: bash scripts/figures/window.sh [--smoke]" >&2
  exit 2
fi

bash scripts/build.sh --target kv27 kv27-sim kv27-bench-window >/dev/null

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kv27-figures.XXXXXX")
tool_pid=
bench_pid=
cleanup() {
  local pid
  for pid in $tool_pid $bench_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$tmp"
}
trap cleanup EXIT
mkdir -p "$tmp/config" "$tmp/tool-ports" "$tmp/runtime"
chmod 700 "$tmp/runtime"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$tmp/runtime"

# The window with the port open, in the bench program (it starts its own
# kv27-sim). It idles first, then presses.
build/bench/kv27-bench-window --sim build/sim/kv27-sim --idle-seconds "$idle_seconds" \
  --presses "$presses" >"$tmp/bench.out" 2>"$tmp/bench.err" &
bench_pid=$!

# The kv27 program: the splash shows the main window at its 15th 100 ms tick
# (1.5 s); its memory is read about 3 s later, then its CPU time is taken over
# the idle window.
XDG_CONFIG_HOME="$tmp/config" KV27_PORTS="$tmp/tool-ports" build/app/kv27 \
  >"$tmp/tool.out" 2>"$tmp/tool.err" &
tool_pid=$!
clk_tck=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$tool_pid/stat"; }  # utime + stime
status_kb() { awk -v k="$1:" '$1 == k { print $2 }' "/proc/$tool_pid/status"; }
sleep 4.5  # a fixed wait is what the memory figure is defined by
tool_rss=$(status_kb VmRSS)
tool_hwm=$(status_kb VmHWM)
t0=$(date +%s.%N)
c0=$(cpu_ticks)
sleep "$idle_seconds"
c1=$(cpu_ticks)
t1=$(date +%s.%N)
# The orderly end: the first SIGTERM closes the windows. A second one ends the
# event loop (exit status 143) when windows are still open after 5 s.
kill -TERM "$tool_pid"
for _ in $(seq 50); do
  kill -0 "$tool_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$tool_pid" 2>/dev/null; then
  echo "note: kv27 was still running 5 s after SIGTERM; sending a second one" >&2
  kill -TERM "$tool_pid"
fi
tool_rc=0
wait "$tool_pid" || tool_rc=$?
tool_pid=
if [ "$tool_rc" -ne 0 ] && [ "$tool_rc" -ne 143 ]; then
  echo "kv27 ended with status $tool_rc; stderr:" >&2
  cat "$tmp/tool.err" >&2
  exit 1
fi

if ! wait "$bench_pid"; then
  bench_pid=
  echo "the bench program failed:" >&2
  cat "$tmp/bench.err" >&2
  exit 1
fi
bench_pid=

get() { sed -n "s/^$1=//p" "$tmp/bench.out"; }
tool_wall=$(echo "$t1 - $t0" | bc -l)
tool_cpu=$(echo "($c1 - $c0) / $clk_tck" | bc -l)
tool_share=$(printf '%.3f' "$(echo "100 * $tool_cpu / $tool_wall" | bc -l)")
mib() { printf '%.1f MiB' "$(echo "$1 / 1024" | bc -l)"; }

# The parts of a press at 9600 bit/s, 8N1: 10 bits a character.
char_ms=$(echo "10 * 1000 / 9600" | bc -l)
request_ms=$(printf '%.1f' "$(echo "8 * $char_ms" | bc -l)")
reply_ms=$(printf '%.1f' "$(echo "7 * $char_ms" | bc -l)")
line_ms=$(printf '%.1f' "$(echo "15 * $char_ms" | bc -l)")
turnaround=$(get sim_turnaround_ms)
# kv27-sim lets the request cross the pty at the line's rate before it
# answers, and paces its reply: both line times count, as on a real line.
low=$(printf '%.0f' "$(echo "15 * $char_ms + $turnaround + 0 + 150 + 300" | bc -l)")
early_low=$(printf '%.0f' "$(echo "15 * $char_ms + $turnaround + 0 + 100 + 300" | bc -l)")
mid=$(printf '%.0f' "$(echo "15 * $char_ms + $turnaround + 25 + 150 + 300" | bc -l)")
high=$(printf '%.0f' "$(echo "15 * $char_ms + $turnaround + 50 + 200 + 300" | bc -l)")

cpu_model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
table=$(cat <<EOF
Measured $(date -u +%Y-%m-%d) on $(nproc) cores of "$cpu_model", $(uname -sr), Qt offscreen platform.

| Figure | Value | How |
|---|---|---|
| CPU, window with COM1 open and idle | $(get idle_cpu_share_percent) % of one core | kv27-bench-window: the main window on the real serial layer and timers, COM1 open on kv27-sim at 9600 bit/s; own CPU time (getrusage) over $(printf '%.1f' "$(get idle_seconds)") s |
| Poll ticks in that window | $(get idle_poll_ticks_per_second) /s | ticks of the window's poll timer counted over the same $(printf '%.1f' "$(get idle_seconds)") s (50 ms poll = 20 /s) |
| CPU, kv27 program idle, no port open | $tool_share % of one core ($((c1 - c0)) clock ticks of 1/$clk_tck s; one tick is $(printf '%.3f' "$(echo "100 / $clk_tck / $tool_wall" | bc -l)") %) | build/app/kv27, main window shown; utime + stime from /proc/<pid>/stat over $(printf '%.1f' "$tool_wall") s, from 4.5 s after start |
| Memory, kv27 program after start | VmRSS $(mib "$tool_rss"), VmHWM $(mib "$tool_hwm") | /proc/<pid>/status 4.5 s after start (about 3 s after the main window) |
| Memory, window with COM1 open | VmRSS $(mib "$(get open_vmrss_kb)"), VmHWM $(mib "$(get open_vmhwm_kb)") | kv27-bench-window, /proc/self/status after its idle window |
| Press to value (Command9), $(get presses) presses | min $(get press_to_value_min_ms) / median $(get press_to_value_median_ms) / max $(get press_to_value_max_ms) ms | steady clock from the click to Conversion_data's textChanged with the value; each press after a pseudo-random 0-49 ms wait |
| of which press to frame end | min $(get press_to_frame_end_min_ms) / median $(get press_to_frame_end_median_ms) / max $(get press_to_frame_end_max_ms) ms | up to cComm's OnComm |
| of which frame end to value | min $(get frame_end_to_value_min_ms) / median $(get frame_end_to_value_median_ms) / max $(get frame_end_to_value_max_ms) ms | Timer1 |

Parts of a press at 9600 bit/s, 8N1 (10 bits a character):

| Part | Time |
|---|---|
| Line time: request 8 bytes + reply 7 bytes | $line_ms ms ($request_ms + $reply_ms); kv27-sim paces both on the pty, as a real line does |
| Module turnaround (kv27-sim default) | $turnaround ms |
| Frame-end gap after the reply's last byte: 0-50 ms to the poll that reads it, then the first poll more than 100 ms after that one, nominally the third tick (150 ms) | 150-200 ms; $(get frames_ended_at_second_tick) of $(get presses) frames ended one tick sooner (100-150 ms), when the ms clock read 101 ms at the second tick |
| Reply delay (Timer1) | 300 ms |
| Sum, on the pty as on a real line | $early_low-$high ms; $low-$high ms when the frame ends at the third tick, $mid ms at the middle of the poll wait |
EOF
)
echo "$table"
if [ -n "$out" ]; then
  printf '# Measured figures\n\nWritten by `bash scripts/figures/window.sh`.\n\n%s\n' "$table" >"$out"
  echo
  echo "written to $out"
fi
