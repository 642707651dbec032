#!/usr/bin/env bash
# Measures kv27ctl's figures against kv27-sim on pseudo-terminals, next to
# mbpoll in the same run, and prints them as a Markdown table (also written
# to bench/ctl-figures.md):
#  - one read (get upper-limit.ch1) against mbpoll reading the same holding
#    register once, at 9600 8N1 and at 115200 8N1: whole processes timed by
#    hyperfine, both commands in one hyperfine run;
#  - get all (every setting and reading, in the requests of its read plan) against its line
#    limit: one exchange per request, where an exchange is the master's guard
#    (ModbusMaster::GuardMs: the line quiet for max(ceil(frame gap), 5) ms
#    before every request, a fresh process's first one too) + the request's
#    line time + kv27-sim's turnaround + the reply's line time;
#  - watch --interval 0: samples a second (from its CSV's first and last
#    timestamps) against the line-limited rate, with the guard and without
#    it, so that the guard's cost shows;
#  - find on a port where nothing answers (kv27-sim at odd parity, the
#    search at 8N1) against the least possible: the guard before the first
#    probe, then the sum over the rates of probe time, the search's
#    turnaround allowance and one character time;
#  - idle CPU of watch --interval 1 over 30 s (utime + stime from /proc).
# The requests and reply bytes in a limit are those kv27ctl -v logs for the
# same command, so a limit follows what the command really sends.
# kv27-sim lets each request cross the line at its rate before it answers,
# and paces its reply the same way, as a module on a real line does.
# Every figure is taken in each of several rounds; the table gives the
# lowest and the highest. kv27ctl runs with -r 0: no retry hides a lost
# reply. kv27-sim paces its reply bytes from user space, so on a busy
# machine a reply may pause inside; the master's 50 ms byte timeout takes
# such a reply whole, and a pause that long would show as a failed run.
#
#   bash scripts/figures/ctl.sh [--rounds N] [--smoke]
#
# --smoke: one round, few runs, 3 s idle (a check that it all still runs).
set -euo pipefail
cd "$(dirname "$0")/../.."

rounds=3
read_runs=30
all_runs=5
find_runs=3
watch_samples=200
idle_seconds=30
out=bench/ctl-figures.md
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --smoke) rounds=1; read_runs=3; all_runs=1; find_runs=1; watch_samples=20; idle_seconds=3; out=; shift ;;
    *) echo "usage: bash scripts/figures/ctl.sh [--rounds N] [--smoke]" >&2; exit 2 ;;
  esac
done

bash scripts/build.sh --target kv27ctl kv27-sim >/dev/null
ctl=$PWD/build/ctl/kv27ctl
sim=$PWD/build/sim/kv27-sim
command -v hyperfine >/dev/null || { echo "hyperfine is missing (scripts/install-deps.sh)" >&2; exit 1; }
command -v mbpoll >/dev/null || { echo "mbpoll is missing (scripts/install-deps.sh)" >&2; exit 1; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kv27-ctl-figures.XXXXXX")
# pids and the cleanup on exit, calc, hyper, add, range.
source scripts/figures/lib.sh
mkdir -p "$tmp/ports"
export KV27_PORTS=$tmp/ports

# kv27-sim on COM<n> with the given options; waits for its ready line.
start_sim() {
  local com=$1
  shift
  mkfifo "$tmp/ready$com"
  "$sim" --link "$tmp/ports/COM$com" "$@" >"$tmp/ready$com" 2>"$tmp/sim$com.err" &
  pids+=($!)
  local line
  read -r line <"$tmp/ready$com"
  case "$line" in *ready) ;; *) echo "kv27-sim did not start: $line" >&2; exit 1 ;; esac
}
start_sim 1 --rate 9600
start_sim 2 --rate 115200
start_sim 3 --rate 9600 --parity odd  # hears nothing at 8N1: a silent port
turnaround=5  # kv27-sim's default, ms

# Milliseconds of one character at a rate, 8N1 (10 bits).
char_ms() { calc "%.6f" "10000 / $1"; }
# The master's guard at a rate, 8N1, in whole ms (ModbusMaster::GuardMs):
# the frame gap (3.5 characters, 1.75 ms above 19200 bit/s) rounded up,
# and never under 5 ms.
guard_ms() {
  awk -v rate="$1" 'BEGIN { gap = rate > 19200 ? 1.75 : 3.5 * 10000 / rate
    g = int(gap); if (gap > g + 1e-9) g++; if (g < 5) g = 5; print g }'
}

# The frames one kv27ctl command exchanges, from its -v log, as totals:
# "requests request-bytes reply-bytes".
frames() {
  "$ctl" -v "$@" 2>&1 >/dev/null |
    awk '$2 == "->" { n++; q += NF - 2 } $2 == "<-" { r += NF - 2 } END { print n + 0, q + 0, r + 0 }'
}
# The line limit in ms of the frames given as "requests request-bytes
# reply-bytes", at character time $2 and guard $3 ms a request: each request
# one exchange of guard + request line time + turnaround + reply line time.
limit_ms() {
  local n q r
  read -r n q r <<<"$1"
  calc "%.3f" "$n * ($3 + $turnaround) + ($q + $r) * $2"
}

for round in $(seq "$rounds"); do
  echo "round $round of $rounds" >&2
  for rate in 9600 115200; do
    com=$([ "$rate" = 9600 ] && echo 1 || echo 2)
    c=$(char_ms "$rate")
    guard=$(guard_ms "$rate")
    add "guard_$rate" "$guard"
    ctlp=("$ctl" -r 0 -p "COM$com" -b "$rate")

    # One read, whole processes, kv27ctl and mbpoll in the same hyperfine run.
    mapfile -t t < <(hyper "$read_runs" \
      "${ctlp[*]} get upper-limit.ch1" \
      "mbpoll -m rtu -b $rate -P none -a 1 -t 4 -r 61 -c 1 -1 $tmp/ports/COM$com")
    add "read_ctl_$rate" "${t[0]}"
    add "read_mbpoll_$rate" "${t[1]}"
    add "read_ratio_$rate" "$(calc "%.2f" "${t[0]} / ${t[1]}")"
    f=$(frames -r 0 -p "COM$com" -b "$rate" get upper-limit.ch1)
    add "read_limit_$rate" "$(calc "%.1f" "$(limit_ms "$f" "$c" "$guard")")"

    # get all against its line limit, with the guard and without it.
    f=$(frames -r 0 -p "COM$com" -b "$rate" get all)
    requests=${f%% *}
    limit=$(limit_ms "$f" "$c" "$guard")
    bare=$(limit_ms "$f" "$c" 0)
    mapfile -t t < <(hyper "$all_runs" "${ctlp[*]} get all")
    add "all_$rate" "${t[0]}"
    add "all_limit_$rate" "$(calc "%.1f" "$limit")"
    add "all_ratio_$rate" "$(calc "%.2f" "${t[0]} / $limit")"
    add "all_bare_$rate" "$(calc "%.1f" "$bare")"
    add "all_bare_ratio_$rate" "$(calc "%.2f" "${t[0]} / $bare")"

    # watch --interval 0: samples a second from the CSV's timestamps,
    # against the rate its frames allow, with the guard and without it.
    "${ctlp[@]}" watch --interval 0 --count "$watch_samples" --csv "$tmp/watch.csv" >/dev/null
    rate_seen=$(awk -F, 'NR == 2 { a = $1 } NR > 1 { b = $1; n++ }
      function ms(t,  s) { s = substr(t, 12, 12); return ((substr(s,1,2) * 60 + substr(s,4,2)) * 60 + substr(s,7,6)) * 1000 }
      END { printf "%.2f", (n - 1) * 1000 / (ms(b) - ms(a)) }' "$tmp/watch.csv")
    frame_samples=10
    f=$(frames -r 0 -p "COM$com" -b "$rate" watch --interval 0 --count "$frame_samples")
    read -r n q r <<<"$f"
    add "watch_frames_$rate" "$(calc "%g request(s) of %g bytes, reply %g bytes" \
      "$n / $frame_samples, $q / $n, $r / $n")"
    line_rate=$(calc "%.2f" "1000 * $frame_samples / $(limit_ms "$f" "$c" "$guard")")
    bare_rate=$(calc "%.2f" "1000 * $frame_samples / $(limit_ms "$f" "$c" 0)")
    add "watch_$rate" "$rate_seen"
    add "watch_limit_$rate" "$line_rate"
    add "watch_share_$rate" "$(calc "%.1f" "100 * $rate_seen / $line_rate")"
    add "watch_bare_$rate" "$bare_rate"
    add "watch_bare_share_$rate" "$(calc "%.1f" "100 * $rate_seen / $bare_rate")"
  done

  # find on a silent port: every rate of the search a PC port can run. The
  # guard before the first probe; before each later one the probe timeout
  # has already kept the line quiet for longer than the guard.
  least=$(guard_ms 300)
  for rate in 300 600 1200 2400 4800 9600 19200 38400 57600 115200; do
    c=$(char_ms "$rate")
    least=$(calc "%.3f" "$least + 8 * $c + 100 + $c")
  done
  set +e
  mapfile -t t < <(hyper "$find_runs" -i "$ctl -r 0 --ports COM3 find")
  set -e
  add find "${t[0]}"
  add find_least "$(calc "%.1f" "$least")"
  add find_ratio "$(calc "%.3f" "${t[0]} / $least")"

  # Idle CPU of watch --interval 1.
  "$ctl" -r 0 -p COM1 watch --interval 1 >/dev/null &
  watch_pid=$!
  pids+=("$watch_pid")
  sleep 1  # past its start; the figure is the CPU over a fixed span
  cpu() { awk '{ print $14 + $15 }' "/proc/$watch_pid/stat"; }
  # The span is timed too: on a busy machine the sleep may take longer.
  c0=$(cpu)
  s0=$(date +%s.%N)
  sleep "$idle_seconds"
  c1=$(cpu)
  s1=$(date +%s.%N)
  kill -INT "$watch_pid"
  wait "$watch_pid" || true
  ticks=$((c1 - c0))
  span=$(calc "%.1f" "$s1 - $s0")
  add idle_ticks "$ticks"
  add idle_span "$span"
  add idle_share "$(calc "%.3f" "100 * $ticks / $(getconf CLK_TCK) / $span")"
done

# A text figure that must be the same in every round.
same() { sort -u "$tmp/fig.$1" | paste -sd ';' | sed 's/;/; /g'; }

cpu_model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
table=$(cat <<TABLE
Measured $(date -u +%Y-%m-%d) on $(nproc) cores of "$cpu_model", $(uname -sr); $rounds rounds, each value the lowest-highest of the rounds. kv27-sim on a pty, turnaround $turnaround ms; it lets each request cross the line at its rate before it answers. kv27ctl with -r 0. One exchange = guard + request line time + turnaround + reply line time; guard = max(ceil(frame gap), 5) ms (ModbusMaster::GuardMs; frame gap 3.5 characters, 1.75 ms above 19200 bit/s): $(range guard_9600) ms at 9600, $(range guard_115200) ms at 115200. A character is 10 bits.

| Figure | 9600 8N1 | 115200 8N1 | How |
|---|---|---|---|
| One read, kv27ctl get upper-limit.ch1 | $(range read_ctl_9600) ms | $(range read_ctl_115200) ms | hyperfine, $read_runs runs a round, whole process |
| One read, mbpoll (-t 4 -r 61 -c 1 -1) | $(range read_mbpoll_9600) ms | $(range read_mbpoll_115200) ms | the same hyperfine run |
| kv27ctl / mbpoll | $(range read_ratio_9600) | $(range read_ratio_115200) | goal: at most 1 |
| its one exchange | $(range read_limit_9600) ms | $(range read_limit_115200) ms | guard (a fresh process waits it too) + 8 request + 7 reply characters + turnaround |
| get all ($requests requests) | $(range all_9600) ms | $(range all_115200) ms | hyperfine, $all_runs runs a round |
| its line limit | $(range all_limit_9600) ms | $(range all_limit_115200) ms | one exchange a request, as kv27ctl -v logs them |
| get all / line limit | $(range all_ratio_9600) | $(range all_ratio_115200) | includes the process start |
| its line limit without the guard | $(range all_bare_9600) ms | $(range all_bare_115200) ms | the same frames, no guard: what the guard costs |
| get all / limit without the guard | $(range all_bare_ratio_9600) | $(range all_bare_ratio_115200) | includes the process start |
| watch --interval 0 | $(range watch_9600) samples/s | $(range watch_115200) samples/s | $watch_samples samples, first to last CSV timestamp |
| its frames a sample | $(same watch_frames_9600) | $(same watch_frames_115200) | kv27ctl -v, $frame_samples samples |
| line-limited rate | $(range watch_limit_9600) samples/s | $(range watch_limit_115200) samples/s | one exchange a sample |
| watch share of the line limit | $(range watch_share_9600) % | $(range watch_share_115200) % | goal: at least 90 %; kv27-sim's poll and the master's timers wake on whole milliseconds |
| line-limited rate without the guard | $(range watch_bare_9600) samples/s | $(range watch_bare_115200) samples/s | the same frames, no guard |
| watch share of the limit without the guard | $(range watch_bare_share_9600) % | $(range watch_bare_share_115200) % | what is left after the guard's cost |

| Figure | Value | How |
|---|---|---|
| find on a silent port (COM3 only, 10 rates) | $(range find) ms | hyperfine, $find_runs runs a round; kv27-sim at odd parity hears nothing of the 8N1 probes |
| least possible | $(range find_least) ms | the guard before the first probe ($(guard_ms 300) ms at 300 bit/s) + the sum over 300 ... 115200 bit/s (56000 skipped: a PC port cannot run it) of 8 probe characters + 100 ms turnaround allowance + 1 character |
| find / least possible | $(range find_ratio) | goal: at most 1.3 |
| Idle CPU, watch --interval 1 | $(range idle_share) % of one core ($(range idle_ticks) clock ticks of 1/$(getconf CLK_TCK) s in $(range idle_span) s) | utime + stime from /proc/<pid>/stat over a span of $idle_seconds s asked, timed with date |
TABLE
)
echo "$table"
if [ -n "$out" ]; then
  printf '%s\n' "$table" >"$out"
fi
