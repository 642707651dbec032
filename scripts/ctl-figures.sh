#!/usr/bin/env bash
# Measures kv27ctl's figures against kv27-sim on pseudo-terminals, next to
# mbpoll in the same run, and prints them as a Markdown table (also written
# to bench/ctl-figures.md):
#  - one read (get upper-limit.ch1) against mbpoll reading the same holding
#    register once, at 9600 8N1 and at 115200 8N1: whole processes timed by
#    hyperfine, both commands in one hyperfine run;
#  - get all (every setting and reading, one request each) against the
#    line-time limit: the sum of request and reply line times plus kv27-sim's
#    turnaround;
#  - watch --interval 0: samples a second (from its CSV's first and last
#    timestamps) against the line-limited rate;
#  - find on a port where nothing answers (kv27-sim at odd parity, the
#    search at 8N1) against the least possible: the sum over the rates of
#    probe time, the search's turnaround allowance and one character time;
#  - idle CPU of watch --interval 1 over 30 s (utime + stime from /proc).
# Every figure is taken in each of several rounds; the table gives the
# lowest and the highest. kv27ctl runs with -r 2: kv27-sim paces its reply
# bytes from user space, and on a busy machine a pause of more than 3.5
# characters inside a reply ends it as incomplete (mbpoll waits 500 ms
# between bytes), so a rare retry is part of the time measured.
#
#   bash scripts/ctl-figures.sh [--rounds N] [--smoke]
#
# --smoke: one round, few runs, 3 s idle (a check that it all still runs).
set -euo pipefail
cd "$(dirname "$0")/.."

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
    *) echo "usage: bash scripts/ctl-figures.sh [--rounds N] [--smoke]" >&2; exit 2 ;;
  esac
done

bash scripts/build.sh --target kv27ctl kv27-sim >/dev/null
ctl=$PWD/build/ctl/kv27ctl
sim=$PWD/build/sim/kv27-sim
command -v hyperfine >/dev/null || { echo "hyperfine is missing (scripts/install-deps.sh)" >&2; exit 1; }
command -v mbpoll >/dev/null || { echo "mbpoll is missing (scripts/install-deps.sh)" >&2; exit 1; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kv27-ctl-figures.XXXXXX")
# pids and the cleanup on exit, calc, hyper, add, range.
source scripts/figure-lib.sh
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

for round in $(seq "$rounds"); do
  echo "round $round of $rounds" >&2
  for rate in 9600 115200; do
    com=$([ "$rate" = 9600 ] && echo 1 || echo 2)
    # One read, whole processes, kv27ctl and mbpoll in the same hyperfine run.
    mapfile -t t < <(hyper "$read_runs" \
      "$ctl -r 2 -p COM$com -b $rate get upper-limit.ch1" \
      "mbpoll -m rtu -b $rate -P none -a 1 -t 4 -r 61 -c 1 -1 $tmp/ports/COM$com")
    add "read_ctl_$rate" "${t[0]}"
    add "read_mbpoll_$rate" "${t[1]}"
    add "read_ratio_$rate" "$(calc "%.2f" "${t[0]} / ${t[1]}")"

    # get all against its line-time limit: 24 requests of 8 bytes, replies
    # of 7, each after the turnaround.
    requests=$("$ctl" -p "COM$com" -b "$rate" get all | wc -l)
    c=$(char_ms "$rate")
    limit=$(calc "%.1f" "$requests * (15 * $c + $turnaround)")
    # On a pty the request arrives at once; kv27-sim paces only its reply.
    pty_limit=$(calc "%.1f" "$requests * (7 * $c + $turnaround)")
    mapfile -t t < <(hyper "$all_runs" "$ctl -r 2 -p COM$com -b $rate get all")
    add "all_$rate" "${t[0]}"
    add "all_limit_$rate" "$limit"
    add "all_ratio_$rate" "$(calc "%.2f" "${t[0]} / $limit")"
    add "all_pty_limit_$rate" "$pty_limit"
    add "all_pty_ratio_$rate" "$(calc "%.2f" "${t[0]} / $pty_limit")"

    # watch --interval 0: samples a second from the CSV's timestamps.
    "$ctl" -r 2 -p "COM$com" -b "$rate" watch --interval 0 --count "$watch_samples" \
      --csv "$tmp/watch.csv" >/dev/null
    rate_seen=$(awk -F, 'NR == 2 { a = $1 } NR > 1 { b = $1; n++ }
      function ms(t,  s) { s = substr(t, 12, 12); return ((substr(s,1,2) * 60 + substr(s,4,2)) * 60 + substr(s,7,6)) * 1000 }
      END { printf "%.2f", (n - 1) * 1000 / (ms(b) - ms(a)) }' "$tmp/watch.csv")
    line_rate=$(calc "%.2f" "1000 / (2 * (15 * $c + $turnaround))")
    pty_rate=$(calc "%.2f" "1000 / (2 * (7 * $c + $turnaround))")
    add "watch_$rate" "$rate_seen"
    add "watch_limit_$rate" "$line_rate"
    add "watch_share_$rate" "$(calc "%.1f" "100 * $rate_seen / $line_rate")"
    add "watch_pty_limit_$rate" "$pty_rate"
    add "watch_pty_share_$rate" "$(calc "%.1f" "100 * $rate_seen / $pty_rate")"
  done

  # find on a silent port: every rate of the search a PC port can run.
  least=0
  for rate in 300 600 1200 2400 4800 9600 19200 38400 57600 115200; do
    c=$(char_ms "$rate")
    least=$(calc "%.3f" "$least + 8 * $c + 100 + $c")
  done
  set +e
  mapfile -t t < <(hyper "$find_runs" -i "$ctl --ports COM3 find")
  set -e
  add find "${t[0]}"
  add find_least "$(calc "%.1f" "$least")"
  add find_ratio "$(calc "%.3f" "${t[0]} / $least")"

  # Idle CPU of watch --interval 1.
  "$ctl" -p COM1 watch --interval 1 >/dev/null &
  watch_pid=$!
  pids+=("$watch_pid")
  sleep 1  # past its start; the figure is the CPU over a fixed span
  cpu() { awk '{ print $14 + $15 }' "/proc/$watch_pid/stat"; }
  c0=$(cpu)
  sleep "$idle_seconds"
  c1=$(cpu)
  kill -INT "$watch_pid"
  wait "$watch_pid" || true
  ticks=$((c1 - c0))
  add idle_ticks "$ticks"
  add idle_share "$(calc "%.3f" "100 * $ticks / $(getconf CLK_TCK) / $idle_seconds")"
done

cpu_model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
table=$(cat <<EOF
Measured $(date -u +%Y-%m-%d) on $(nproc) cores of "$cpu_model", $(uname -sr); $rounds rounds, each value the lowest-highest of the rounds. kv27-sim on a pty, turnaround $turnaround ms.

| Figure | 9600 8N1 | 115200 8N1 | How |
|---|---|---|---|
| One read, kv27ctl get upper-limit.ch1 | $(range read_ctl_9600) ms | $(range read_ctl_115200) ms | hyperfine, $read_runs runs a round, whole process |
| One read, mbpoll (-t 4 -r 61 -c 1 -1) | $(range read_mbpoll_9600) ms | $(range read_mbpoll_115200) ms | the same hyperfine run |
| kv27ctl / mbpoll | $(range read_ratio_9600) | $(range read_ratio_115200) | goal: at most 1 |
| get all ($requests values, one request each) | $(range all_9600) ms | $(range all_115200) ms | hyperfine, $all_runs runs a round |
| its line-time limit | $(range all_limit_9600) ms | $(range all_limit_115200) ms | requests x (15 characters + turnaround) |
| get all / limit | $(range all_ratio_9600) | $(range all_ratio_115200) | includes the process start |
| its pty limit | $(range all_pty_limit_9600) ms | $(range all_pty_limit_115200) ms | requests x (7 reply characters + turnaround): on a pty the request arrives at once |
| get all / pty limit | $(range all_pty_ratio_9600) | $(range all_pty_ratio_115200) | includes the process start |
| watch --interval 0 | $(range watch_9600) samples/s | $(range watch_115200) samples/s | $watch_samples samples, first to last CSV timestamp |
| line-limited rate | $(range watch_limit_9600) samples/s | $(range watch_limit_115200) samples/s | 2 requests a sample, each 15 characters + turnaround |
| watch share of the line limit | $(range watch_share_9600) % | $(range watch_share_115200) % | goal: at least 90 % |
| pty-limited rate | $(range watch_pty_limit_9600) samples/s | $(range watch_pty_limit_115200) samples/s | 2 requests a sample, each 7 reply characters + turnaround |
| watch share of the pty limit | $(range watch_pty_share_9600) % | $(range watch_pty_share_115200) % | kv27-sim wakes for its reply bytes on a 1 ms poll timeout |

| Figure | Value | How |
|---|---|---|
| find on a silent port (COM3 only, 10 rates) | $(range find) ms | hyperfine, $find_runs runs a round; kv27-sim at odd parity hears nothing of the 8N1 probes |
| least possible | $(range find_least) ms | the sum over 300 ... 115200 bit/s (56000 skipped: a PC port cannot run it) of 8 probe characters + 100 ms turnaround allowance + 1 character |
| find / least possible | $(range find_ratio) | goal: at most 1.3 |
| Idle CPU, watch --interval 1 | $(range idle_share) % of one core ($(range idle_ticks) clock ticks of 1/$(getconf CLK_TCK) s in $idle_seconds s) | utime + stime from /proc/<pid>/stat |
EOF
)
echo "$table"
if [ -n "$out" ]; then
  printf '%s\n' "$table" >"$out"
fi
