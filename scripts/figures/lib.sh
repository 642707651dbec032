# Helpers that the figure scripts share; sourced, after they set $tmp.
#   pids+=(PID)           a process that cleanup ends (the trap on EXIT)
#   calc FORMAT EXPR      awk's printf of EXPR
#   hyper RUNS CMD...     the mean time in ms of each command of one hyperfine run, one per line
#   add NAME VALUE        collects a figure's value of this round
#   range NAME            its lowest-highest over the rounds

calc() { awk "BEGIN { printf \"$1\", $2 }"; }

hyper() {
  local runs=$1
  shift
  hyperfine -N --style none --warmup 2 --runs "$runs" --export-csv "$tmp/h.csv" "$@" >/dev/null
  awk -F, 'NR > 1 { printf "%.1f\n", $2 * 1000 }' "$tmp/h.csv"
}

add() { echo "$2" >>"$tmp/fig.$1"; }
range() {
  sort -g "$tmp/fig.$1" | awk 'NR == 1 { lo = $1 } { hi = $1 } END { if (lo == hi) print lo; else print lo "-" hi }'
}

pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$tmp"
}
trap cleanup EXIT
