# shellcheck shell=bash
# What the tests of kv27 on a private X server share; sourced after
# `set -euo pipefail` with `build_dir` set, it gives:
#   work                 a folder removed at the end, with every program in
#                        tool_pid, sim_pid and xvfb_pid ended first
#   fail MESSAGE         the failure with the tail of every log in $work
#   DISPLAY              a private Xvfb, started here
#   start_home LANG      a throw-away home that remembers COM1 and 9600 bit/s
#   start_sim ARGS...    kv27-sim on $work/ports/COM1, awaited until ready
#   windows_titled [-x] TITLE
#                        every mapped top-level window whose title starts so
#                        (with -x: is exactly so), one id a line
#   window_titled [-x] TITLE
#                        the first of them
#   QT_MESSAGE_PATTERN   marks the programs' Qt warnings and critical
#                        messages: one in a log of $work fails the test at
#                        its end, however it went otherwise (but those that
#                        qt_warnings_known matches, set before sourcing)
#   wait_for SECONDS CONDITION...
#                        polls CONDITION until it holds (0) or SECONDS pass
#                        (1), calling `while_waiting` between looks when the
#                        test defines one
: "${build_dir:?set build_dir before sourcing xvfb_session.sh}"
work=$(mktemp -d "${TMPDIR:-/tmp}/kv27-xvfb.XXXXXX")
xvfb_pid=
sim_pid=
tool_pid=
# Qt's warnings and critical messages of the programs under test, as
# they print them: "Qt warning: QObject::connect: ...".
export QT_MESSAGE_PATTERN='%{if-warning}Qt warning: %{endif}%{if-critical}Qt critical: %{endif}%{message}'
export QT_FORCE_STDERR_LOGGING=1  # a Windows window program's too
# Wine hands a Windows program its WINEQT_* variables as QT_*, no others.
export WINEQT_MESSAGE_PATTERN=$QT_MESSAGE_PATTERN WINEQT_FORCE_STDERR_LOGGING=1
# A test on a platform with known gaps of its own names their exact words in
# qt_warnings_known (an extended regular expression; none by default).
qt_warnings_known=${qt_warnings_known:-}
qt_warnings_in_logs() {
  local log
  for log in "$work"/*.log; do
    [ -f "$log" ] || continue
    tr -d '\r' <"$log" | grep -E '^Qt (warning|critical): ' |
      { if [ -n "$qt_warnings_known" ]; then grep -vE "$qt_warnings_known"; else cat; fi; } |
      sed "s|^|${log##*/}:|" || true
  done
  return 0
}
# cleanup [STATUS]: the test's status, that of the command before by default.
cleanup() {
  # shellcheck disable=SC2317  # run by the trap
  local status=${1:-$?} warnings
  # shellcheck disable=SC2317
  if [ "$status" -eq 0 ] && warnings=$(qt_warnings_in_logs) && [ -n "$warnings" ]; then
    echo "FAIL: the programs printed Qt warnings:" >&2
    echo "$warnings" >&2
    status=1
  fi
  # shellcheck disable=SC2317
  {
    [ -z "$tool_pid" ] || { kill -TERM "$tool_pid" 2>/dev/null; wait "$tool_pid" 2>/dev/null; }
    [ -z "$sim_pid" ] || { kill -TERM "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; }
    [ -z "$xvfb_pid" ] || { kill -TERM "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; }
    rm -rf "$work"
  } || true
  # shellcheck disable=SC2317
  exit "$status"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for log in "$work"/*.log; do
    [ -s "$log" ] && { echo "--- ${log##*/}" >&2; tail -n 40 "$log" >&2; }
  done
  exit 1
}
command -v xdotool >/dev/null || fail "xdotool is missing (scripts/install-deps.sh installs it)"

mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/displayfd" 2>"$work/xvfb.log" &
xvfb_pid=$!
read -r -t 120 number <"$work/displayfd" || fail "Xvfb did not start"
export DISPLAY=:$number

# Settings that remember COM1 (the first port) and 9600 bit/s (rate index
# 5), as after an earlier session, in the language `$1`.
start_home() {
  export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/run
  mkdir -p "$XDG_CONFIG_HOME/kv27" "$XDG_RUNTIME_DIR" "$work/ports"
  chmod 700 "$XDG_RUNTIME_DIR"
  printf '[Config]\nComPort=0\nBaudrate=5\nLanguage=%s\n' "$1" >"$XDG_CONFIG_HOME/kv27/kv27.conf"
  unset WAYLAND_DISPLAY QT_QPA_PLATFORM KV27_LANG
}

# The simulated module says "... ready" once it answers.
start_sim() {
  local from_sim line ready=0
  mkfifo "$work/sim.out"
  "$build_dir/sim/kv27-sim" --link "$work/ports/COM1" "$@" >"$work/sim.out" 2>"$work/sim.log" &
  sim_pid=$!
  exec {from_sim}<"$work/sim.out"
  while IFS= read -r -t 60 line <&"$from_sim"; do
    case "$line" in *ready) ready=1; break ;; esac
  done
  [ "$ready" -eq 1 ] || fail "the simulated module did not get ready"
  cat <&"$from_sim" >/dev/null &
  exec {from_sim}<&-
}

windows_titled() {
  local id match=(-qF)
  if [ "$1" = -x ]; then match=(-qxF) && shift; fi
  local name="_NET_WM_NAME(UTF8_STRING) = \"$1"
  [ "${match[0]}" = -qF ] || name+='"'
  xwininfo -root -children 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p' |
    while read -r id; do
      xprop -id "$id" _NET_WM_NAME 2>/dev/null | grep "${match[@]}" "$name" || continue
      xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && echo "$id"
    done || true
}

window_titled() {
  local ids
  ids=$(windows_titled "$@")
  echo "${ids%%$'\n'*}"
}

wait_for() {
  local seconds=$1 deadline
  shift
  deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    if declare -F while_waiting >/dev/null; then while_waiting; fi
    sleep 0.2
  done
}
