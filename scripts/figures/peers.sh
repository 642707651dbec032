#!/usr/bin/env bash
# Times kv27ctl against mbpoll and pymodbus (bench/pymodbus-client.py, on
# Debian's python3-pymodbus) on the same simulated module, pair by pair in
# the same run, and each against the line's limit:
#  - get all at 9600 and 115200 8N1: kv27ctl get all; pymodbus reading the
#    blocks of kv27ctl's read plan in one process; mbpoll, one process per
#    block; whole processes, all three in one hyperfine run;
#  - watch --interval 0 at 9600 and 115200 on a pty and over mbtcp:// (kv27-sim
#    as a Modbus TCP gateway, its bus at 9600): samples a second, kv27ctl from
#    its CSV's first and last timestamps, pymodbus from its own clock over
#    the same number of reads of both readings;
#  - scan 1-247 at 9600 with the module at station 1: kv27ctl scan, pymodbus
#    and mbpoll (-a 1:247) probing the hardware ID, each probe given up as
#    late after the write as kv27ctl gives up; whole processes, one run each
#    a round.
# The line's limit of an exchange is its request's and reply's characters at
# the rate, kv27-sim's turnaround and, on a serial line, one frame gap of 3.5
# characters (kv27-sim's bus behind mbtcp:// paces the frames and the
# turnaround only); a silent probe's least is its request, the turnaround the
# probe allows and one character. The blocks are those kv27ctl -v shows for
# get all (the plan of this tree's kv27ctl, also when --ctl times another).
# Each figure in each of several rounds; the table gives the lowest and the
# highest. kv27ctl runs with -r 0, the peers without retries. The table goes
# between the peer-figures marks of bench/README.md and into
# bench/peer-figures.md.
#
#   bash scripts/figures/peers.sh [--rounds N] [--ctl PATH] [--out FILE] [--smoke]
#
# --ctl: time another kv27ctl (one built before a change); --out: write the
# table there only; --smoke: one round, few runs, a short scan, nothing
# written.
set -euo pipefail
cd "$(dirname "$0")/../.."

rounds=3
all_runs=10
watch_samples=300
scan_to=247
out=bench/peer-figures.md
readme=bench/README.md
timed_ctl=
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --ctl) timed_ctl=$2; shift 2 ;;
    --out) out=$2; readme=; shift 2 ;;
    --smoke) rounds=1; all_runs=2; watch_samples=30; scan_to=5; out=; readme=; shift ;;
    *) echo "usage: bash scripts/figures/peers.sh [--rounds N] [--ctl PATH] [--out FILE] [--smoke]" >&2; exit 2 ;;
  esac
done

bash scripts/build.sh --target kv27ctl kv27-sim >/dev/null
ctl=$PWD/build/ctl/kv27ctl
sim=$PWD/build/sim/kv27-sim
timed_ctl=${timed_ctl:-$ctl}
py=/usr/bin/python3
client=$PWD/bench/pymodbus-client.py
command -v hyperfine >/dev/null || { echo "hyperfine is missing (scripts/install-deps.sh)" >&2; exit 1; }
command -v mbpoll >/dev/null || { echo "mbpoll is missing (scripts/install-deps.sh)" >&2; exit 1; }
"$py" -c 'import pymodbus.client' 2>/dev/null ||
  { echo "python3-pymodbus is missing (scripts/install-deps.sh)" >&2; exit 1; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kv27-peer-figures.XXXXXX")
# pids and the cleanup on exit, calc, hyper, add, range.
source scripts/figures/lib.sh
mkdir -p "$tmp/ports"
export KV27_PORTS=$tmp/ports XDG_CONFIG_HOME=$tmp/config
turnaround=5  # kv27-sim's default, ms

start_sim() {
  local name=$1
  shift
  mkfifo "$tmp/ready$name"
  "$sim" "$@" >"$tmp/ready$name" 2>"$tmp/sim$name.err" &
  pids+=($!)
  local line
  read -r line <"$tmp/ready$name"
  case "$line" in *ready) ;; *) echo "kv27-sim did not start: $line" >&2; exit 1 ;; esac
  echo "$line"
}
start_sim 1 --link "$tmp/ports/COM1" --rate 9600 >/dev/null
start_sim 2 --link "$tmp/ports/COM2" --rate 115200 >/dev/null
mbtcp=$(start_sim 3 --mbtcp 127.0.0.1:0 | grep -o 'mbtcp://[0-9.]*:[0-9]*')
mbtcp_port=${mbtcp##*:}

char_ms() { calc "%.6f" "10000 / $1"; }
# kv27ctl's requests for ARGS, from its -v log: "fn:reg:count" a line.
plan() {
  "$ctl" -r 0 -v "$@" 2>&1 >/dev/null |
    awk 'function hex(s,  i, v) { for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789ABCDEF", substr(s, i, 1)) - 1; return v }
      $2 == "->" { printf "%d:%d:%d\n", hex($4), hex($5 $6), hex($7 $8) }'
}
# The line's limit in ms of the reads "fn:reg:count" on stdin at character
# time $1 with a gap of $2 characters an exchange.
limit_ms() {
  awk -F: -v c="$1" -v gap="$2" -v t="$turnaround" \
    '{ ms += (8 + 5 + 2 * $3 + gap) * c + t } END { printf "%.1f", ms }'
}
# Samples a second from a watch CSV's first and last timestamps.
csv_rate() {
  awk -F, 'NR == 2 { a = $1 } NR > 1 { b = $1; n++ }
    function ms(t,  s) { s = substr(t, 12, 12); return ((substr(s,1,2) * 60 + substr(s,4,2)) * 60 + substr(s,7,6)) * 1000 }
    END { printf "%.1f", (n - 1) * 1000 / (ms(b) - ms(a)) }' "$1"
}
# Whole seconds of one run of a command, whatever its status.
seconds() {
  local s0 s1
  s0=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || true
  s1=$(date +%s.%N)
  calc "%.2f" "$s1 - $s0"
}

plan -p COM1 get all >"$tmp/plan"
blocks=$(wc -l <"$tmp/plan")
for round in $(seq "$rounds"); do
  echo "round $round of $rounds" >&2
  for rate in 9600 115200; do
    com=$([ "$rate" = 9600 ] && echo 1 || echo 2)
    c=$(char_ms "$rate")
    dev=$tmp/ports/COM$com
    mb=()
    while IFS=: read -r fn reg count; do
      mb+=("mbpoll -m rtu -b $rate -P none -a 1 -t $((fn == 4 ? 3 : 4)) -r $((reg + 1)) -c $count -1 -q $dev")
    done <"$tmp/plan"
    printf '%s\n' "${mb[@]}" >"$tmp/mbpoll$rate.sh"
    mapfile -t t < <(hyper "$all_runs" \
      "$timed_ctl -r 0 -p COM$com -b $rate get all" \
      "$py $client $dev $rate blocks $(paste -sd ' ' "$tmp/plan")" \
      "sh $tmp/mbpoll$rate.sh")
    limit=$(limit_ms "$c" 3.5 <"$tmp/plan")
    add "all_ctl_$rate" "${t[0]}"
    add "all_py_$rate" "${t[1]}"
    add "all_mbpoll_$rate" "${t[2]}"
    add "all_limit_$rate" "$limit"
    add "all_ctl_py_$rate" "$(calc "%.2f" "${t[0]} / ${t[1]}")"
    add "all_ctl_mbpoll_$rate" "$(calc "%.2f" "${t[0]} / ${t[2]}")"
    add "all_ctl_limit_$rate" "$(calc "%.2f" "${t[0]} / $limit")"
    add "all_py_limit_$rate" "$(calc "%.2f" "${t[1]} / $limit")"
    add "all_requests_$rate" "$("$timed_ctl" -r 0 -v -p "COM$com" -b "$rate" get all 2>&1 >/dev/null | grep -c ' -> ')"

    # watch on the serial line.
    "$timed_ctl" -r 0 -p "COM$com" -b "$rate" watch --interval 0 --count "$watch_samples" \
      --csv "$tmp/watch.csv" >/dev/null
    w=$(csv_rate "$tmp/watch.csv")
    p=$("$py" "$client" "$dev" "$rate" watch "$watch_samples")
    wl=$(calc "%.1f" "1000 / $(echo 3:0x28:2 | limit_ms "$c" 3.5)")
    add "watch_ctl_$rate" "$w"
    add "watch_py_$rate" "$p"
    add "watch_limit_$rate" "$wl"
    add "watch_ctl_py_$rate" "$(calc "%.2f" "$w / $p")"
    add "watch_ctl_limit_$rate" "$(calc "%.2f" "$w / $wl")"
  done

  # watch over mbtcp://, the bus at 9600.
  "$timed_ctl" -r 0 -p "$mbtcp" watch --interval 0 --count "$watch_samples" \
    --csv "$tmp/watch.csv" >/dev/null
  w=$(csv_rate "$tmp/watch.csv")
  p=$("$py" "$client" "$mbtcp" 0 watch "$watch_samples")
  wl=$(calc "%.1f" "1000 / $(echo 3:0x28:2 | limit_ms "$(char_ms 9600)" 0)")
  add watch_ctl_mbtcp "$w"
  add watch_py_mbtcp "$p"
  add watch_limit_mbtcp "$wl"
  add watch_ctl_py_mbtcp "$(calc "%.2f" "$w / $p")"
  add watch_ctl_limit_mbtcp "$(calc "%.2f" "$w / $wl")"

  # scan 1-N at 9600, the module at 1. The peers count their timeout from
  # the write, as kv27ctl's master gives up on a probe: the request's line
  # time, the 100 ms allowance and one character, to the next whole ms.
  c=$(char_ms 9600)
  probe_ms=$(awk -v c="$c" 'BEGIN { x = 9 * c + 100; d = int(x); if (x > d + 1e-9) d++; print d }')
  ctl_s=$(seconds "$timed_ctl" -r 0 -p COM1 scan --from 1 --to "$scan_to")
  py_s=$(seconds "$py" "$client" "$tmp/ports/COM1" 9600 scan 1 "$scan_to" "$probe_ms")
  mb_s=$(seconds mbpoll -m rtu -b 9600 -P none -a "1:$scan_to" -t 4 -r 34 -c 1 -1 -q \
    -o "$(calc "%.3f" "$probe_ms / 1000")" "$tmp/ports/COM1")
  least=$(calc "%.2f" "((8 + 7 + 3.5) * $c + $turnaround + ($scan_to - 1) * (9 * $c + 100)) / 1000")
  add scan_ctl "$ctl_s"
  add scan_py "$py_s"
  add scan_mbpoll "$mb_s"
  add scan_least "$least"
  add scan_ctl_py "$(calc "%.3f" "$ctl_s / $py_s")"
  add scan_ctl_mbpoll "$(calc "%.3f" "$ctl_s / $mb_s")"
  add scan_ctl_least "$(calc "%.3f" "$ctl_s / $least")"
done

cpu_model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
table=$(cat <<TABLE
Measured $(date -u +%Y-%m-%d) with \`bash scripts/figures/peers.sh\` on $(nproc) cores of "$cpu_model", $(uname -sr); $rounds rounds, each value the lowest-highest of the rounds; kv27ctl $( [ "$timed_ctl" = "$ctl" ] && echo "of this tree" || echo "given by --ctl"), pymodbus $("$py" -c 'import pymodbus; print(pymodbus.__version__)'), $(mbpoll -V 2>&1 | head -1). kv27-sim on ptys (and as a Modbus TCP gateway, its bus at 9600), turnaround $turnaround ms. get all: kv27ctl sends $(range all_requests_9600) requests; the peers read the $blocks blocks of the read plan.

| Figure | kv27ctl | pymodbus | mbpoll | line's limit | kv27ctl / pymodbus | kv27ctl / mbpoll | kv27ctl / limit |
|---|---|---|---|---|---|---|---|
| get all, 9600 | $(range all_ctl_9600) ms | $(range all_py_9600) ms | $(range all_mbpoll_9600) ms | $(range all_limit_9600) ms | $(range all_ctl_py_9600) | $(range all_ctl_mbpoll_9600) | $(range all_ctl_limit_9600) |
| get all, 115200 | $(range all_ctl_115200) ms | $(range all_py_115200) ms | $(range all_mbpoll_115200) ms | $(range all_limit_115200) ms | $(range all_ctl_py_115200) | $(range all_ctl_mbpoll_115200) | $(range all_ctl_limit_115200) |
| watch --interval 0, 9600 | $(range watch_ctl_9600) /s | $(range watch_py_9600) /s | - | $(range watch_limit_9600) /s | $(range watch_ctl_py_9600) | - | $(range watch_ctl_limit_9600) |
| watch --interval 0, 115200 | $(range watch_ctl_115200) /s | $(range watch_py_115200) /s | - | $(range watch_limit_115200) /s | $(range watch_ctl_py_115200) | - | $(range watch_ctl_limit_115200) |
| watch over mbtcp:// | $(range watch_ctl_mbtcp) /s | $(range watch_py_mbtcp) /s | - | $(range watch_limit_mbtcp) /s | $(range watch_ctl_py_mbtcp) | - | $(range watch_ctl_limit_mbtcp) |
| scan 1-$scan_to, 9600 | $(range scan_ctl) s | $(range scan_py) s | $(range scan_mbpoll) s | $(range scan_least) s | $(range scan_ctl_py) | $(range scan_ctl_mbpoll) | $(range scan_ctl_least) |

How: get all, whole processes, hyperfine ($all_runs runs a round, the three in one run; mbpoll one process a block); its limit: each block's 8 request and 5 + 2 x registers reply characters, one frame gap (3.5 characters) and the turnaround; pymodbus / limit $(range all_py_limit_9600) at 9600, $(range all_py_limit_115200) at 115200. watch: $watch_samples samples of both readings (0x0028, two registers), kv27ctl from its CSV's first and last timestamps, pymodbus from its own clock; limit: one exchange a sample (8 + 9 characters, the gap on the serial lines, the turnaround). scan: whole processes timed with date, one run each a round, the peers' probes waiting $probe_ms ms from the write, as kv27ctl's; least: station 1's exchange and ${scan_to}-1 silent probes of 8 characters, the 100 ms turnaround allowance and one character.
TABLE
)
echo "$table"
[ -z "$out" ] || printf '%s\n' "$table" >"$out"
if [ -n "$readme" ]; then
  awk -v table="$table" '/<!-- peer-figures:begin -->/ { print; print table; skip = 1; next }
    /<!-- peer-figures:end -->/ { skip = 0 } !skip' "$readme" >"$tmp/readme" && cp "$tmp/readme" "$readme"
fi
