#!/usr/bin/env bash
# Tries the KV27 tool in a minute, without hardware:
#
#   bash scripts/demo.sh            builds the tool, kv27ctl and the simulated
#                                   module, starts the simulated KV27 as COM1,
#                                   then the tool with COM1 and 9600 bit/s
#                                   selected (press 打开 and read); stops the
#                                   simulated module when the tool ends.
#   bash scripts/demo.sh --no-sim   builds the tool and kv27ctl, starts the tool
#                                   alone, for a real USB or RS-485 adapter
#                                   (KV27_PORTS is used when set, else the
#                                   serial devices present).
#
# Other options:
#   --no-build        use what is already built
#   --build-dir DIR   the build directory (default: build)
#
# The simulated module answers at 9600 bit/s, 8 data bits, no parity, 1 stop
# bit, station address 1. Its link COM1 lives in a temporary directory that is
# removed when the tool ends. With it the tool keeps its settings in that
# directory too, so the demo leaves the user's own settings as they were.
set -euo pipefail
cd "$(dirname "$0")/.."

say() { echo "demo.sh: $*" >&2; }

sim=1
build=1
build_dir=build
while [ $# -gt 0 ]; do
  case "$1" in
    --no-sim) sim=0 ;;
    --no-build) build=0 ;;
    --build-dir)
      [ $# -ge 2 ] || { say "--build-dir needs a directory"; exit 2; }
      build_dir=$2
      shift
      ;;
    -h | --help)
      sed -n '2,22s/^# \{0,1\}//p' "$0"
      exit 0
      ;;
    *)
      say "unknown option '$1' (try --help)"
      exit 2
      ;;
  esac
  shift
done

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  say "no graphical display: DISPLAY and WAYLAND_DISPLAY are both empty; run this from a desktop session (or under xvfb-run)"
  exit 1
fi

targets=(kv27 kv27ctl)
[ "$sim" -eq 1 ] && targets+=(kv27-sim)
if [ "$build" -eq 1 ]; then
  if [ "$build_dir" != build ]; then
    say "--build-dir goes with --no-build (scripts/build.sh builds into build/)"
    exit 2
  fi
  bash scripts/build.sh --target "${targets[@]}"
fi

tool=$build_dir/app/kv27
ctl=$build_dir/ctl/kv27ctl
sim_program=$build_dir/sim/kv27-sim
for program in "$tool" $([ "$sim" -eq 1 ] && echo "$sim_program"); do
  if [ ! -x "$program" ]; then
    say "$program is missing; build it first (bash scripts/build.sh)"
    exit 1
  fi
done

# The command line beside the window: where the build put kv27ctl.
if [ -x "$ctl" ]; then
  say "kv27ctl is $ctl ($ctl --help)"
fi

if [ "$sim" -eq 0 ]; then
  exec "$tool"
fi

tool_pid=
sim_pid=
relay_pid=
ports=$(mktemp -d "${TMPDIR:-/tmp}/kv27-demo.XXXXXX")

# shellcheck disable=SC2317  # run by the traps
cleanup() {
  trap - EXIT INT TERM HUP
  if [ -n "$tool_pid" ] && kill -0 "$tool_pid" 2>/dev/null; then
    kill -TERM "$tool_pid" 2>/dev/null || true
    wait "$tool_pid" 2>/dev/null || true
  fi
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  if [ -n "$relay_pid" ]; then
    wait "$relay_pid" 2>/dev/null || true
  fi
  rm -rf "$ports"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# The simulated module says "... ready" on its standard output once it
# answers; read that line instead of guessing how long it takes.
mkfifo "$ports/sim.out"
"$sim_program" --link "$ports/COM1" --rate 9600 --stop 1 --parity none --address 1 \
  >"$ports/sim.out" &
sim_pid=$!
exec {from_sim}<"$ports/sim.out"
ready=0
# Its lines name it already; a line that does not gets its name.
while IFS= read -r -t 60 line <&"$from_sim"; do
  case "$line" in kv27-sim:*) echo "$line" ;; *) echo "kv27-sim: $line" ;; esac
  case "$line" in *ready) ready=1; break ;; esac
done
if [ "$ready" -ne 1 ]; then
  if kill -0 "$sim_pid" 2>/dev/null; then
    say "the simulated module did not get ready within 60 s"
  else
    wait "$sim_pid" && status=0 || status=$?
    sim_pid=
    say "the simulated module stopped before it was ready (exit status $status)"
  fi
  exit 1
fi
# Whatever else it prints goes on to the terminal.
sed -u '/^kv27-sim:/!s/^/kv27-sim: /' <&"$from_sim" &
relay_pid=$!
exec {from_sim}<&-

echo "demo.sh: simulated KV27 on COM1 ($ports/COM1): 9600 bit/s, 8N1, station address 1"

# The tool's settings of its own, in the folder the tool takes for them
# (XDG_CONFIG_HOME/kv27/kv27.conf): the remembered port and rate are the
# indexes of their entries in the window's lists. COM1 is the only port, so
# the first; the rate list holds the module's rates in the order of their
# codes, and 9600 bit/s is code 5.
settings=$ports/settings
mkdir -p "$settings/kv27"
printf '[Config]\nComPort=0\nBaudrate=5\n' >"$settings/kv27/kv27.conf"
echo "demo.sh: the tool starts with COM1 and 9600 selected (settings in $settings): press 打开, then read the values"

XDG_CONFIG_HOME=$settings KV27_PORTS=$ports "$tool" &
tool_pid=$!
wait "$tool_pid" && status=0 || status=$?
tool_pid=
echo "demo.sh: the tool has ended; stopping the simulated module"
exit "$status"
