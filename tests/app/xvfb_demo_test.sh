#!/usr/bin/env bash
# The whole program on a real X server: scripts/demo.sh starts the simulated
# module and kv27 on a private Xvfb; the splash gives way to the main window
# with its caption; a screenshot of the main window is kept; one press of 打开
# and one of 读取 bring a reading from the simulated module (the window came
# up with COM1 and 9600 selected); a stop request to the tool ends it, and the
# demo then stops the simulated module, removes its link and its settings, and
# has left the user's own settings as they were.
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

# The private Xvfb, the work folder, fail, wait_for and window_titled; the
# demo runs as the tool (tool_pid), so the cleanup ends it.
source "$source_dir/tests/support/xvfb_session.sh"

# The tool's settings and runtime files go to a throw-away home.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The user's own settings remember a port that is not there and 300 bit/s;
# the demo must neither use them nor change them.
mkdir -p "$XDG_CONFIG_HOME/kv27"
user_settings=$XDG_CONFIG_HOME/kv27/kv27.conf
printf '[Config]\nComPort=3\nBaudrate=0\nLanguage=zh\n' >"$user_settings"
cp "$user_settings" "$work/user-settings.before"
unset WAYLAND_DISPLAY KV27_PORTS QT_QPA_PLATFORM

bash "$source_dir/scripts/demo.sh" --no-build --build-dir "$build_dir" >"$work/demo.log" 2>&1 &
demo_pid=$!
tool_pid=$demo_pid

# Between looks: the demo must still run.
while_waiting() { kill -0 "$demo_pid" 2>/dev/null || fail "the demo ended early"; }
main_window=
splash_seen=
splash_props=
find_main_window() {
  local splash
  if [ -z "$splash_seen" ]; then
    splash=$(window_titled -x "$splash_title")
    if [ -n "$splash" ]; then
      splash_seen=1
      splash_props="$(xwininfo -id "$splash"; xprop -id "$splash")" || true
    fi
  fi
  main_window=$(window_titled -x "$caption")
  [ -n "$main_window" ]
}
splash_gone() { [ -z "$(windows_titled -x "$splash_title")" ]; }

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
# The simulated module's lines carry its name once; the demo says where
# kv27ctl is, and names the program there.
grep -q '^kv27-sim: .*: ready$' "$work/demo.log" || fail "no ready line of kv27-sim: $(cat "$work/demo.log")"
! grep -q 'kv27-sim: kv27-sim:' "$work/demo.log" || fail "the simulated module's name is doubled: $(cat "$work/demo.log")"
ctl=$(sed -n 's|^demo.sh: kv27ctl is \([^ ]*\) .*|\1|p' "$work/demo.log")
[ "$ctl" = "$build_dir/ctl/kv27ctl" ] || fail "the demo did not name kv27ctl in the build: $(cat "$work/demo.log")"
"$ctl" --version >/dev/null || fail "$ctl --version failed"

# The window's controls stand where its layout puts them, in twips (15 to a
# pixel) inside the client area of 680 px below the menu bar.
px() { echo $((($1 + 7) / 15)); }
window_height=$(xwininfo -id "$main_window" | sed -n 's/^ *Height: *\([0-9]*\)$/\1/p')
client_top=$((window_height - $(px 10200)))
[ "$client_top" -gt 10 ] && [ "$client_top" -lt 60 ] || fail "unexpected window height $window_height"
# Presses the button at FRAME_LEFT FRAME_TOP (twips in the client area) and
# LEFT TOP WIDTH HEIGHT (twips in its frame).
press() {
  local x=$(($(px "$1") + $(px "$3") + $(px "$5") / 2))
  local y=$((client_top + $(px "$2") + $(px "$4") + $(px "$6") / 2))
  xdotool mousemove --window "$main_window" "$x" "$y" click 1
}
# Colours inside the field Conversion_data (in Frame6 at 240, 3120; the field
# at 105, 315, 1695 x 375), its border left out: one while it is empty.
reading_colours() {
  local x=$(($(px 240) + $(px 105) + 4)) y=$((client_top + $(px 3120) + $(px 315) + 4))
  xwd -silent -id "$main_window" |
    convert xwd:- -crop "$(($(px 1695) - 8))x$(($(px 375) - 8))+$x+$y" +repage -format '%k' info:
}
[ "$(reading_colours)" -eq 1 ] || fail "the reading field is not empty before the read"
press 240 840 1440 585 585 345   # 打开 (cmdOpenPort in Frame1)
press 240 3120 2400 315 855 375  # 读取 of the scaled reading (Command9 in Frame6)
reading_shown() { [ "$(reading_colours)" -gt 1 ]; }
wait_for 60 reading_shown ||
  fail "no reading after one press of 打开 and one of 读取: the window did not come up on COM1 at 9600"
echo "one press of 打开 and one of 读取 brought a reading"

# Ask the tool to stop, as a session logout would; it closes its windows and ends.
tool_pid=$(xprop -id "$main_window" _NET_WM_PID | sed -n 's/.* = \([0-9]*\)$/\1/p')
[ -n "$tool_pid" ] || fail "the main window names no process"
kill -TERM "$tool_pid"
demo_done() { ! kill -0 "$demo_pid" 2>/dev/null; }
while_waiting() { :; }  # the demo is meant to end now
wait_for 60 demo_done || fail "the demo did not end after the tool was asked to stop"
status=0
wait "$demo_pid" || status=$?
demo_pid=
[ "$status" -eq 0 ] || fail "the demo ended with status $status"
grep -q 'the tool has ended; stopping the simulated module' "$work/demo.log" ||
  fail "the demo did not see the tool end"
[ ! -e "$ports" ] || fail "the demo left its ports directory $ports"
! pgrep -f -- "--link $ports/COM1" >/dev/null || fail "the simulated module is still running"
cmp -s "$user_settings" "$work/user-settings.before" || fail "the demo changed the user's settings"
[ "$(find "$XDG_CONFIG_HOME/kv27" -type f | wc -l)" -eq 1 ] ||
  fail "the demo wrote into the user's settings folder: $(find "$XDG_CONFIG_HOME/kv27" -type f)"
echo "kv27 ran under Xvfb with the simulated module, and the demo cleaned up"
