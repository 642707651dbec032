#!/usr/bin/env bash
# Measures kv27ctl on network ports against kv27-sim behind listeners on
# 127.0.0.1, side by side in one run, and prints them as a Markdown table
# (also written to bench/network-figures.md):
#  - one read over mbtcp:// (get upper-limit.ch1) against mbpoll -m tcp
#    reading the same holding register of the same simulated module once:
#    whole processes timed by hyperfine, both commands in one hyperfine run;
#  - scan --from 1 --to 32 over eight buses at once (-p eight times, one
#    module on each) against the same scan over one bus;
#  - watch --interval 0 over 1, 4 and 8 buses at once: samples a second of
#    each bus, from its first and last CSV timestamps.
# Every figure is taken in each of several rounds; the table gives the
# lowest and the highest. Nothing but 127.0.0.1 is ever addressed.
#
#   bash scripts/figures/network.sh [--rounds N] [--smoke]
set -euo pipefail
cd "$(dirname "$0")/../.."

rounds=3
read_runs=30
watch_samples=100
out=bench/network-figures.md
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --smoke) rounds=1; read_runs=3; watch_samples=10; out=; shift ;;
    *) echo "usage: bash scripts/figures/network.sh [--rounds N] [--smoke]" >&2; exit 2 ;;
  esac
done

bash scripts/build.sh --target kv27ctl kv27-sim >/dev/null
ctl=$PWD/build/ctl/kv27ctl
sim=$PWD/build/sim/kv27-sim
command -v hyperfine >/dev/null || { echo "hyperfine is missing (scripts/install-deps.sh)" >&2; exit 1; }
command -v mbpoll >/dev/null || { echo "mbpoll is missing (scripts/install-deps.sh)" >&2; exit 1; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kv27-network-figures.XXXXXX")
# calc, hyper, add, range; pids and the cleanup on exit.
source scripts/figures/lib.sh
# No settings or ports of the user's.
export XDG_CONFIG_HOME=$tmp/config KV27_PORTS=$tmp/ports
mkdir -p "$tmp/ports"

# kv27-sim behind a Modbus TCP listener on a free port, module at address
# $2; prints its address once it is ready.
urls=()
start_bus() {
  local n=$1 address=$2
  mkfifo "$tmp/ready$n"
  "$sim" --mbtcp 127.0.0.1:0 --address "$address" --seed "$n" >"$tmp/ready$n" 2>"$tmp/sim$n.err" &
  pids+=($!)
  local line
  read -r line <"$tmp/ready$n"
  case "$line" in *ready) ;; *) echo "kv27-sim did not start: $line" >&2; exit 1 ;; esac
  urls+=("$(grep -o 'mbtcp://[0-9.]*:[0-9]*' <<<"$line")")
}
for n in $(seq 0 7); do start_bus "$n" $((4 * n + 1)); done

# -p for the first N buses.
ports() { local i; for i in $(seq 0 $(($1 - 1))); do printf -- '-p %s ' "${urls[$i]}"; done; }
now_ms() { date +%s%3N; }
# Samples a second of each port of a watch CSV ("" for a one-port CSV), one
# "port rate" a line.
csv_rates() {
  awk -F, 'NR == 1 { ports = ($2 == "port"); next }
    function ms(t,  s) { s = substr(t, 12, 12); return ((substr(s,1,2) * 60 + substr(s,4,2)) * 60 + substr(s,7,6)) * 1000 }
    { p = ports ? $2 : "-"; if (!(p in first)) first[p] = ms($1); last[p] = ms($1); n[p]++ }
    END { for (p in n) printf "%s %.2f\n", p, (n[p] - 1) * 1000 / (last[p] - first[p]) }' "$1"
}

port0=${urls[0]##*:}
for round in $(seq "$rounds"); do
  echo "round $round of $rounds" >&2
  # One read of the module at address 1 on bus 0, kv27ctl and mbpoll in one hyperfine run.
  mapfile -t t < <(hyper "$read_runs" \
    "$ctl -p ${urls[0]} get upper-limit.ch1" \
    "mbpoll -m tcp -p $port0 -a 1 -t 4 -r 61 -c 1 -1 127.0.0.1")
  add read_ctl "${t[0]}"
  add read_mbpoll "${t[1]}"
  add read_ratio "$(calc "%.2f" "${t[0]} / ${t[1]}")"

  # scan 1 ... 32 over one bus, then over eight at once.
  for n in 1 8; do
    start=$(now_ms)
    # shellcheck disable=SC2046
    "$ctl" $(ports "$n") scan --from 1 --to 32 >/dev/null
    add "scan_$n" "$(( $(now_ms) - start ))"
  done
  add scan_ratio "$(calc "%.3f" "$(tail -1 "$tmp/fig.scan_8") / $(tail -1 "$tmp/fig.scan_1")")"

  # watch on 1, 4 and 8 buses: the lowest and highest bus of each run. Each
  # bus's module alone answers address 0 too.
  for n in 1 4 8; do
    # shellcheck disable=SC2046
    "$ctl" $(ports "$n") -a 0 watch --interval 0 --count "$watch_samples" --csv "$tmp/w.csv" >/dev/null
    csv_rates "$tmp/w.csv" | sort -k2 -g >"$tmp/rates"
    add "watch_lo_$n" "$(head -1 "$tmp/rates" | cut -d' ' -f2)"
    add "watch_hi_$n" "$(tail -1 "$tmp/rates" | cut -d' ' -f2)"
  done
  add watch_share_8 "$(calc "%.1f" "100 * $(tail -1 "$tmp/fig.watch_lo_8") / $(tail -1 "$tmp/fig.watch_lo_1")")"
done

cpu_model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
table=$(cat <<EOT
Measured $(date -u +%Y-%m-%d) on $(nproc) cores of "$cpu_model", $(uname -sr); $rounds rounds, each value the lowest-highest of the rounds. kv27-sim --mbtcp on 127.0.0.1, one module a bus, 9600 8N1 on the simulated bus, turnaround 5 ms.

| Figure | Value | How |
|---|---|---|
| One read over mbtcp://, kv27ctl get upper-limit.ch1 | $(range read_ctl) ms | hyperfine, $read_runs runs a round, whole process |
| One read, mbpoll -m tcp (-t 4 -r 61 -c 1 -1), the same module | $(range read_mbpoll) ms | the same hyperfine run |
| kv27ctl / mbpoll | $(range read_ratio) | |
| scan 1-32, one bus | $(range scan_1) ms | whole process |
| scan 1-32, eight buses at once | $(range scan_8) ms | one process, eight -p |
| eight buses / one bus | $(range scan_ratio) | goal: at most 1.3 |
| watch --interval 0, one bus | $(range watch_lo_1) samples/s | $watch_samples samples, first to last CSV timestamp |
| watch, four buses at once, the slowest bus | $(range watch_lo_4) samples/s | each bus from its own CSV rows |
| watch, four buses at once, the fastest bus | $(range watch_hi_4) samples/s | |
| watch, eight buses at once, the slowest bus | $(range watch_lo_8) samples/s | |
| watch, eight buses at once, the fastest bus | $(range watch_hi_8) samples/s | |
| slowest of eight / one bus | $(range watch_share_8) % | goal: at least 90 % |
EOT
)
echo "$table"
[ -z "$out" ] || echo "$table" >"$out"
