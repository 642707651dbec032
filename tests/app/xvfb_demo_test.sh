#!/usr/bin/env bash
# The whole program on a real X server: scripts/demo.sh starts the simulated
# module and kv27 on a private Xvfb; the splash gives way to the main window
# with its caption; a screenshot of the main window is kept; a stop request to
# the tool ends it, and the demo then stops the simulated module and removes
# its link.
#   xvfb_demo_test.sh SOURCE_DIR BUILD_DIR SCREENSHOT_DIR
set -euo pipefail
source_dir=$1
build_dir=$(cd "$2" && pwd)
shot_dir=$3
mkdir -p "$shot_dir"
shot_dir=$(cd "$shot_dir" && pwd)

caption='KV27 调试软件 HTTPS://WWW.VELMORA.EXAMPLE/ V1.1'
splash_title='KV27温度变送模块调试软件'
export LC_ALL=C.UTF-8

work=$(mktemp -d "${TMPDIR:-/tmp}/kv27-xvfb.XXXXXX")
xvfb_pid=
demo_pid=
cleanup() {
  # shellcheck disable=SC2317  # run by the trap
  {
    [ -z "$demo_pid" ] || { kill -TERM "$demo_pid" 2>/dev/null; wait "$demo_pid" 2>/dev/null; }
    [ -z "$xvfb_pid" ] || { kill -TERM "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; }
    rm -rf "$work"
  } || true
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for log in "$work"/*.log; do
    [ -s "$log" ] && { echo "--- ${log##*/}" >&2; cat "$log" >&2; }
  done
  exit 1
}

# A private X server on a display number it picks itself; it writes the number
# to the pipe once it accepts clients.
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/displayfd" 2>"$work/xvfb.log" &
xvfb_pid=$!
read -r -t 120 number <"$work/displayfd" || fail "Xvfb did not start"
export DISPLAY=:$number

# The tool's settings and runtime files go to a throw-away home.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY KV27_PORTS QT_QPA_PLATFORM

bash "$source_dir/scripts/demo.sh" --no-build --build-dir "$build_dir" >"$work/demo.log" 2>&1 &
demo_pid=$!

# Top-level windows that are mapped, with the given caption.
viewable_windows() {
  local id
  xwininfo -root -children 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p' |
    while read -r id; do
      xprop -id "$id" _NET_WM_NAME 2>/dev/null | grep -qxF "_NET_WM_NAME(UTF8_STRING) = \"$1\"" || continue
      xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && echo "$id"
    done
}
# Polls `condition` until it holds or `seconds` pass.
wait_for() {
  local seconds=$1 deadline
  shift
  deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    kill -0 "$demo_pid" 2>/dev/null || fail "the demo ended early"
    sleep 0.1
  done
}
main_window=
splash_seen=
splash_props=
find_main_window() {
  local splash
  if [ -z "$splash_seen" ]; then
    splash=$(viewable_windows "$splash_title" | head -n 1)
    if [ -n "$splash" ]; then
      splash_seen=1
      splash_props="$(xwininfo -id "$splash"; xprop -id "$splash")" || true
    fi
  fi
  main_window=$(viewable_windows "$caption" | head -n 1)
  [ -n "$main_window" ]
}
splash_gone() { [ -z "$(viewable_windows "$splash_title")" ]; }

wait_for 120 find_main_window || fail "no main window captioned '$caption'"
if [ -n "$splash_seen" ]; then
  echo "the splash window was seen before the main window"
  # Borderless, 801 x 712, centred on the 1280 x 1024 screen, out of the taskbar.
  for expected in 'Width: 801' 'Height: 712' 'Absolute upper-left X:  239' \
    'Absolute upper-left Y:  156' '_NET_WM_STATE_SKIP_TASKBAR' '_NET_WM_WINDOW_TYPE_UTILITY'; do
    grep -qF "$expected" <<<"$splash_props" || fail "the splash window lacks '$expected': $splash_props"
  done
else
  echo "note: the splash window came and went between two looks"
fi
wait_for 60 splash_gone || fail "the splash window stayed open beside the main window"

xwd -silent -id "$main_window" | convert xwd:- "png:$shot_dir/kv27-main-window.png" ||
  fail "cannot take a screenshot"
colours=$(identify -format '%k' "$shot_dir/kv27-main-window.png")
[ "$colours" -gt 16 ] || fail "the screenshot is nearly blank ($colours colours)"
echo "screenshot: $shot_dir/kv27-main-window.png ($(identify -format '%wx%h' "$shot_dir/kv27-main-window.png"))"

# The demo's ports directory, from its own report.
ports=$(sed -n 's|^demo.sh: simulated KV27 on COM1 (\(.*\)/COM1).*|\1|p' "$work/demo.log")
if [ -z "$ports" ] || ! { [ -L "$ports/COM1" ] || [ -e "$ports/COM1" ]; }; then
  fail "the demo did not report a COM1 link"
fi
pgrep -f -- "--link $ports/COM1" >/dev/null || fail "the simulated module is not running"

# Ask the tool to stop, as a session logout would; it closes its windows and ends.
tool_pid=$(xprop -id "$main_window" _NET_WM_PID | sed -n 's/.* = \([0-9]*\)$/\1/p')
[ -n "$tool_pid" ] || fail "the main window names no process"
kill -TERM "$tool_pid"
demo_done() { ! kill -0 "$demo_pid" 2>/dev/null; }
deadline=$((SECONDS + 60))
until demo_done; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the demo did not end after the tool was asked to stop"
  sleep 0.1
done
status=0
wait "$demo_pid" || status=$?
demo_pid=
[ "$status" -eq 0 ] || fail "the demo ended with status $status"
grep -q 'the tool has ended; stopping the simulated module' "$work/demo.log" ||
  fail "the demo did not see the tool end"
[ ! -e "$ports" ] || fail "the demo left its ports directory $ports"
! pgrep -f -- "--link $ports/COM1" >/dev/null || fail "the simulated module is still running"
echo "kv27 ran under Xvfb with the simulated module, and the demo cleaned up"
