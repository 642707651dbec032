#!/usr/bin/env bash
# The live trend in the real program on a real X server: kv27-sim (with
# --wave) on a pty as COM1, kv27 on a private Xvfb with COM1 and 9600 bit/s
# remembered from an earlier session; the operator presses 打开, opens
# 工具 > 实时曲线… from the menu, sets the period to 0.2 s, and after 20 s the
# trend window is photographed. The picture must show both curves, and the
# module must have been read at the pace of 0.2 s.
#   xvfb_trend_test.sh BUILD_DIR SCREENSHOT_DIR [LANG] [WAVE_SECONDS] [SECONDS] [PERIOD]
# LANG (zh or en) and the rest serve the README's pictures too.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
shot_dir=$2
lang=${3:-zh}
wave=${4:-30}
seconds=${5:-20}
period=${6:-0.2}
mkdir -p "$shot_dir"
shot_dir=$(cd "$shot_dir" && pwd)
export LC_ALL=C.UTF-8

if [ "$lang" = en ]; then
  trend_title='Live Trend - COM1'
  caption='KV27 Configuration Tool HTTPS://WWW.VELMORA.EXAMPLE/ V1.1'
else
  trend_title='实时曲线 - COM1'
  caption='KV27 调试软件 HTTPS://WWW.VELMORA.EXAMPLE/ V1.1'
fi
shot=$shot_dir/kv27-trend.png
[ "$lang" = en ] && shot=$shot_dir/kv27-trend-en.png

# shellcheck source=tests/support/xvfb_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/xvfb_session.sh"
start_home "$lang"
start_sim --rate 9600 --wave "$wave" --verbose

KV27_PORTS=$work/ports "$build_dir/app/kv27" >"$work/kv27.log" 2>&1 &
tool_pid=$!

while_waiting() { kill -0 "$tool_pid" 2>/dev/null || fail "kv27 ended early"; }
main=
find_main() { main=$(window_titled "$caption"); [ -n "$main" ]; }
wait_for 120 find_main || fail "no main window"
geometry() { xwininfo -id "$1" | sed -n "s/^ *$2: *\(-\?[0-9]*\).*/\1/p" | head -n 1; }

# The client area is 477 x 680 px below the menu bar. 打开 sits in the
# group 通迅口 at (240 + 1440, 840 + 585) twips, 585 x 345 twips: its centre
# is at (131, 106) px in the client area.
height=$(geometry "$main" Height)
menu_height=$((height - 680))
[ "$menu_height" -gt 10 ] && [ "$menu_height" -lt 60 ] || fail "unexpected window height $height"
xdotool mousemove --window "$main" 131 $((menu_height + 106)) click 1
# (Should the click miss, the trend below refuses: 串口未打开!)

# 工具 is the first menu; with the port open its first entry (自动查找)
# is disabled, so Down goes to 实时曲线….
trend=
find_trend() { trend=$(window_titled "$trend_title"); [ -n "$trend" ]; }
# The menu is open once the program shows one window more (its popup).
shown() { xdotool search --onlyvisible --pid "$tool_pid" --name '' 2>/dev/null | wc -l; }
menu_open() { [ "$(shown)" -gt "$before_menu" ]; }
for attempt in 1 2 3; do
  before_menu=$(shown)
  xdotool mousemove --window "$main" 14 $((menu_height / 2)) click 1
  wait_for 10 menu_open || { xdotool key Escape; continue; }
  xdotool key Down Return
  if wait_for 15 find_trend; then break; fi
  xdotool key Escape
done
[ -n "$trend" ] || fail "the trend window did not open from the menu"
echo "the trend window opened from the menu"

# The period field has the focus: 0.2 s.
xdotool windowfocus --sync "$trend" 2>/dev/null || true
xdotool key --window "$trend" ctrl+a
xdotool type --window "$trend" --delay 50 "$period"
xdotool key --window "$trend" Return
set_at=$(awk 'END { print $1 }' "$work/sim.log")
start=$SECONDS
while [ $((SECONDS - start)) -lt "$seconds" ]; do
  kill -0 "$tool_pid" 2>/dev/null || fail "kv27 ended while the trend read"
  sleep 0.5
done
xwd -silent -id "$trend" | convert xwd:- "png:$shot" || fail "cannot take a screenshot"
end_at=$(awk 'END { print $1 }' "$work/sim.log")

colours=$(identify -format '%k' "$shot")
[ "$colours" -gt 32 ] || fail "the screenshot is nearly blank ($colours colours)"
# The curves: pixels in CH1's blue and CH2's red.
curve_pixels() {
  convert "$shot" -fuzz 12% -fill black +opaque "$1" -fill white -opaque "$1" \
    -colorspace Gray -format '%[fx:int(mean*w*h+0.5)]' info:
}
blue=$(curve_pixels '#1f5fbf')
red=$(curve_pixels '#c8321e')
[ "$blue" -gt 300 ] || fail "CH1's curve is missing ($blue pixels)"
[ "$red" -gt 300 ] || fail "CH2's curve is missing ($red pixels)"
# Two reads a sample (the readings of both channels together, their counts
# together): from two seconds after the period was set, at 0.2 s some 10
# requests a second (0.5 s would give 4).
rate=$(awk -v from="$set_at" -v to="$end_at" '
  $2 == "<-" && $1 > from + 2000 && $1 <= to { n++ }
  END { d = (to - from - 2000) / 1000; if (d <= 0) print 0; else printf "%.1f", n / d }' "$work/sim.log")
echo "screenshot: $shot ($(identify -format '%wx%h' "$shot"), $colours colours, curve pixels $blue / $red, $rate requests/s)"
if [ "$period" = 0.2 ]; then
  awk -v r="$rate" 'BEGIN { exit !(r > 6) }' || fail "the module was read at $rate requests/s, not at a period of 0.2 s"
fi
echo "the trend read the simulated module under Xvfb and drew both channels"
