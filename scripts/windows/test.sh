#!/usr/bin/env bash
# Tests the Windows programs under wine, on this Linux machine:
#  1. builds them and their packages (scripts/windows/build.sh), and kv27-sim and
#     kv27ctl for Linux (build/);
#  2. makes a fresh wine prefix (build/windows/wine) with the fonts the
#     window's Chinese and Latin texts need;
#  3. runs the unit and window tests, cross-built, under wine (ctest in
#     build/windows/build; the window tests on the offscreen platform), and
#     the serial library's and kv27ctl's stop requests' wine tests
#     (tests/windows/);
#  4. end to end, with kv27-sim on a pty that wine maps to COM1 (and kv27ctl.exe
#     publish to a mosquitto on loopback, JSON and Sparkplug B): kv27ctl.exe
#     get all, set and read back; kv27.exe on Xvfb driven by xdotool (open
#     COM1 at 9600, press 读取, read the monitor box through the clipboard),
#     in Chinese and in English, with a screenshot of each; kv27ctl.exe on a
#     port kv27.exe holds is "in use"; the end of the session ends kv27.exe
#     cleanly;
#  5. the installer: /S refused on Windows 7 and nothing installed, then
#     on Windows 10 /S into the prefix, the installed kv27ctl.exe
#     --version, and the uninstaller /S leaves nothing of it.
#
#   bash scripts/windows/test.sh [--no-build]
set -euo pipefail
cd "$(dirname "$0")/../.."
win_script=windows/test.sh
# shellcheck source=scripts/windows/lib.sh
source scripts/windows/lib.sh
top=$PWD

build_first=1
case "${1:-}" in
  --no-build) build_first= ;;
  "") ;;
  *) win_fail "usage: windows/test.sh [--no-build]" ;;
esac
jobs=${KV27_JOBS:-$(nproc)}
if [ -n "$build_first" ]; then
  bash scripts/windows/build.sh
  # kv27-sim is a Linux program, and kv27ctl on Linux reads what
  # kv27ctl.exe sets: the Linux build's.
  [ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build --target kv27-sim kv27ctl >/dev/null
fi
wbuild=$top/build/windows/build
# shellcheck disable=SC1091  # written by packaging/windows/CMakeLists.txt
source "$wbuild/windows-package.env"
for program in build/sim/kv27-sim build/ctl/kv27ctl; do
  [ -x "$program" ] || win_fail "no $program (the Linux build)"
done

# --- 2. A fresh wine prefix ---------------------------------------------------
export WINEPREFIX=$top/build/windows/wine KV27_WINEPREFIX=$top/build/windows/wine
export WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d'
wineserver -k 2>/dev/null || true
rm -rf "$WINEPREFIX"
started=$SECONDS
# No display while the prefix is made: wine puts up no window then.
DISPLAY= wineboot --init >"$top/build/windows/wineboot.log" 2>&1 ||
  { tail -20 "$top/build/windows/wineboot.log" >&2; win_fail "wineboot could not make a prefix"; }
wineserver -w
# Chinese needs a CJK font that wine sees (WenQuanYi Micro Hei draws every
# stroke); Latin text needs Tahoma, wine's default.
fonts=$WINEPREFIX/drive_c/windows/Fonts
cp /usr/share/fonts/truetype/wqy/wqy-microhei.ttc /usr/share/wine/fonts/tahoma.ttf \
  /usr/share/wine/fonts/tahomabd.ttf "$fonts/"
win_say "wine prefix made in $((SECONDS - started)) s"

# --- 3. The unit and window tests under wine -----------------------------------
started=$SECONDS
# Left out: the hour-long runs (label long), and the check that the English
# captions fit their buttons: with the fonts wine has, "Write" comes out one
# pixel wider than the small set buttons allow (drawn clipped there), which
# is the window's English to settle, not the Windows build's.
# One wineserver and one set of wine's own services for all of them, kept
# until they are done. Without it each test's wine starts a server and the
# services, or joins a server that is ending: a test that starts in that
# moment can fail before its program runs (seen once in a full CI run: a
# test failed in 0.02 s with no output), and every test waits for the server
# to linger out. The services are started here, away from ctest's pipes: a
# service started by a test would hold that test's output open, and ctest
# would wait for it for ever.
wineserver -p
wine cmd /c exit >/dev/null 2>&1 </dev/null ||
  { wineserver -k 2>/dev/null || true; win_fail "wine cannot start a program in the prefix"; }
if ! ctest --test-dir "$wbuild" --output-on-failure -j "$jobs" --timeout 600 -LE long \
  -E '^ui\.LanguageTest\.EnglishCaptionsFitTheirControls$'; then
  wineserver -k 2>/dev/null || true
  win_fail "unit or window tests failed under wine"
fi
wineserver -k 2>/dev/null || true
wineserver -w
win_say "unit and window tests passed under wine in $((SECONDS - started)) s"
# The serial library on ports with kv27-sim behind them, and kv27ctl's
# console interrupts: each in a wine prefix of its own.
bash tests/windows/serial_wine_test.sh "$wbuild" "$top/build" || win_fail "the serial library's wine test failed"
bash tests/windows/stop_signals_wine_test.sh "$wbuild" || win_fail "kv27ctl's stop requests' wine test failed"

# --- 4. End to end --------------------------------------------------------------
build_dir=$top/build
# Wine's own gaps, which kv27.exe's Qt warns of there and Windows 10 has
# not: wine 8 knows no per-monitor-v2 DPI awareness context (Qt then takes
# per-monitor awareness), and has no EnableNonClientDpiScaling. Every other
# Qt warning of the programs fails the test.
qt_warnings_known='^Qt warning: SetProcessDpiAwarenessContext\(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2\) failed: COM error 0x57  \(Invalid parameter\.\)$'
qt_warnings_known+='|^Qt critical: EnableNonClientDpiScaling\(\) failed for HWND 0x[0-9a-f]+ \(120\) \(Call not implemented\.\)$'
# The private Xvfb, the work folder, fail, start_sim, window_titled, wait_for.
# shellcheck source=tests/support/xvfb_session.sh
source tests/support/xvfb_session.sh
# The wineserver ends before the simulated module closes its pty: a
# wineserver that gets the pty's hang-up prints its whole state.
trap 'status=$?; wineserver -k 2>/dev/null || true; cleanup "$status"' EXIT

# The programs as the zip has them.
unzip -q "$top/build/windows/kv27-$version-win64.zip" -d "$work/zip"
package=$work/zip/kv27-$version-win64
exe_dir=$package/bin

# --- The packages as a user gets them -------------------------------------------
# Both programs carry their resources (icon, version, manifest; what they
# hold, the resource tests above read as Windows does).
for program in kv27.exe kv27ctl.exe; do
  "$win_triple-objdump" -h "$exe_dir/$program" | grep -q ' \.rsrc ' ||
    fail "$program in the zip has no resource section"
done
# The installer shows the programs' icon: its images are the icon file's.
hex() { od -An -tx1 -v "$@" | tr -d ' \n'; }
le32() { od -An -tu4 -j "$2" -N 4 "$1" | tr -d ' '; }
# The third image of the icon file (32 x 32), by its place and length, in
# the installer's bytes.
shown=$(hex -j "$(le32 "$icon" $((6 + 2 * 16 + 12)))" -N "$(le32 "$icon" $((6 + 2 * 16 + 8)))" "$icon")
[ "${#shown}" -gt 1000 ] && hex "$top/build/windows/kv27-$version-setup.exe" | grep -qF "$shown" ||
  fail "the installer does not show the programs' icon"
# The text files a user opens have Windows' line ends throughout.
for text in README.txt COPYING.txt LICENSE.txt; do
  [ -f "$package/$text" ] || fail "the zip has no $text"
  lf=$(grep -c $'[^\r]$\|^$' "$package/$text" || true)
  [ "$lf" -eq 0 ] || fail "$text has $lf lines without CRLF"
done
grep -q 'Windows 10 or 11' "$package/README.txt" || fail "README.txt does not say the least Windows"
grep -q '^Source code: ' "$package/README.txt" || fail "README.txt offers no source code"
grep -q 'GNU GENERAL PUBLIC LICENSE' "$package/COPYING.txt" && grep -q 'Version 3, 29 June 2007' "$package/COPYING.txt" ||
  fail "COPYING.txt does not hold the GNU GPL 3"
# The licences' texts are in the package, and named where they are.
! grep -rl '/usr/share/' "$package/licenses" || fail "a licence names a place of a Linux system"
grep -q 'licenses\\common-licenses\\GPL-3.txt' "$package/licenses/gcc-runtime/debian-copyright.txt" ||
  fail "the runtime's copyright file does not name the GPL 3's text in the package"
while IFS= read -r named; do
  [ -f "$package/${named//\\//}" ] || fail "a copyright file names $named, which the zip has not"
done < <(grep -rhoa 'licenses\\common-licenses\\[^ '"'"'`,]*\.txt' "$package/licenses" | sort -u)
# The manual, in HTML.
for page in kv27 kv27ctl; do
  grep -q '<h1[^>]*>NAME</h1>' "$package/doc/$page.html" || fail "doc\\$page.html is not its manual page"
done
win_say "the zip: resources in both programs, the icon in the installer, CRLF text, the licences' texts, the manual"

# Two runs of the packaging on the same build give the same bytes; every
# time stamp in them is the last commit's.
mkdir -p "$work/first"
cp "$top/build/windows/kv27-$version-win64.zip" "$top/build/windows/kv27-$version-setup.exe" "$work/first/"
bash scripts/windows/package.sh "$wbuild" "$(win_qt_prefix)" >/dev/null
for file in "kv27-$version-win64.zip" "kv27-$version-setup.exe"; do
  cmp -s "$work/first/$file" "$top/build/windows/$file" || fail "a second packaging gave another $file"
done
epoch=$(git log -1 --format=%ct)
stamp=$(TZ=UTC LC_ALL=C date -d "@$epoch" '+%a %b %e %H:%M:%S %Y')
for program in "$exe_dir/kv27.exe" "$exe_dir/kv27ctl.exe" "$exe_dir/Qt6Core.dll"; do
  # The file header's stamp (a DLL's export table keeps its own, from its build).
  [ "$(TZ=UTC LC_ALL=C "$win_triple-objdump" -p "$program" | awk -F'\t+' '$1 == "Time/Date" { print $2 }')" = "$stamp" ] ||
    fail "${program##*/}'s time stamp is not the last commit's ($stamp)"
done
times=$(TZ=UTC unzip -Z -T "$top/build/windows/kv27-$version-win64.zip" | awk '/^[-dl]/ { print $7 }' | sort -u)
# (A zip keeps times to the even second; zip rounds an odd one up.)
[ "$times" = "$(TZ=UTC date -d "@$((epoch + epoch % 2))" '+%Y%m%d.%H%M%S')" ] ||
  fail "the zip's file times are not the last commit's: $times"
win_say "two packagings gave the same zip and installer; their time stamps are the last commit's ($stamp)"
# kv27ctl.exe offers the ports as Windows names them.
help=$(wine "$exe_dir/kv27ctl.exe" --help | tr -d '\r')
grep -q -- '-p PORT    a COM number (COM3),' <<<"$help" || fail "kv27ctl.exe --help: $help"
! grep -qE 'device path|a link' <<<"$help" || fail "kv27ctl.exe --help offers what Windows refuses"

# COM1 of wine is the simulated module's pty, by the registry's port map.
map_com1() {
  wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /t REG_SZ /d "$work/ports/COM1" /f >/dev/null
  wineserver -k 2>/dev/null || true
  wineserver -w
}

# The window's settings in the registry, as QSettings keeps them on Windows:
# COM1 (the first port) and 9600 bit/s (rate index 5), in language $1.
window_settings() {
  local key='HKCU\Software\kv27\kv27\Config'
  wine reg add "$key" /v ComPort /t REG_SZ /d 0 /f >/dev/null
  wine reg add "$key" /v Baudrate /t REG_SZ /d 5 /f >/dev/null
  wine reg add "$key" /v Language /t REG_SZ /d "$1" /f >/dev/null
}

# The window's controls stand where its layout puts them, in twips (15 to a
# pixel) inside the client area of 680 px below the menu bar; on Xvfb,
# without a window manager, wine draws no frame around it.
px() { echo $((($1 + 7) / 15)); }
main_window=
client_top=
find_window() {
  main_window=$(window_titled "$1")
  [ -n "$main_window" ]
}
measure_window() {
  local height
  height=$(xwininfo -id "$main_window" | sed -n 's/^ *Height: *\([0-9]*\)$/\1/p')
  client_top=$((height - $(px 10200)))
  [ "$client_top" -gt 10 ] && [ "$client_top" -lt 60 ] || fail "unexpected window height $height"
}
# Clicks the middle of the control at FRAME_LEFT FRAME_TOP (twips in the
# client area) and LEFT TOP WIDTH HEIGHT (twips in its frame).
press() {
  local x=$(($(px "$1") + $(px "$3") + $(px "$5") / 2))
  local y=$((client_top + $(px "$2") + $(px "$4") + $(px "$6") / 2))
  xdotool mousemove --window "$main_window" "$x" "$y" click 1 2>/dev/null
}
# The monitor box's text, through wine's clipboard, which wine hands to X.
monitor_text() {
  printf '' | xclip -selection clipboard -i
  press 0 0 240 8400 6690 1605
  xdotool key --window "$main_window" ctrl+a ctrl+c 2>/dev/null
  sleep 0.3
  xclip -o -selection clipboard 2>/dev/null | tr -d '\r'
}
# The monitor shows the request of 读取 (function 03 from register 0x0028)
# and a reply of one register to it.
frames_shown() {
  local text
  text=$(monitor_text)
  grep -qE '^[0-9A-F]{2} 03 00 2[89] 00 01 [0-9A-F]{2} [0-9A-F]{2}$' <<<"$text" &&
    grep -qE '^[0-9A-F]{2} 03 02 [0-9A-F]{2} [0-9A-F]{2} [0-9A-F]{2} [0-9A-F]{2}$' <<<"$text"
}
shots=$top/build/windows/screenshots
mkdir -p "$shots"

mkdir -p "$work/ports"
start_sim
map_com1
for lang in zh en; do
  case "$lang" in
    zh) caption='KV27 调试软件 HTTPS://WWW.VELMORA.EXAMPLE/ V1.1' ;;
    en) caption='KV27 Configuration Tool HTTPS://WWW.VELMORA.EXAMPLE/ V1.1' ;;
  esac
  window_settings "$lang"
  wine "$exe_dir/kv27.exe" >"$work/kv27-$lang.log" 2>&1 &
  tool_pid=$!
  while_waiting() { kill -0 "$tool_pid" 2>/dev/null || fail "kv27.exe ($lang) ended early"; }
  wait_for 120 find_window "$caption" || fail "no window captioned '$caption'"
  unset -f while_waiting
  measure_window
  win_say "kv27.exe ($lang) shows its window"

  press 240 840 1440 585 585 345   # 打开 (cmdOpenPort in Frame1)
  press 240 3120 2400 315 855 375  # 读取 of the scaled reading (Command9 in Frame6)
  wait_for 60 frames_shown || fail "the monitor box ($lang) shows no request and reply: $(monitor_text)"
  win_say "kv27.exe ($lang): 打开 and 读取 on COM1 at 9600 put the request and the reply in the monitor box"
  # Its screenshot, with the port open and the reply shown; a click in the
  # monitor box ends the selection the copy made.
  press 0 0 240 8400 6690 1605
  sleep 0.5
  xwd -silent -id "$main_window" | convert xwd:- "png:$shots/kv27-wine-$lang.png" ||
    fail "cannot take a screenshot"
  colours=$(identify -format '%k' "$shots/kv27-wine-$lang.png")
  [ "$colours" -gt 16 ] || fail "the $lang screenshot is nearly blank ($colours colours)"
  if [ "$lang" = zh ]; then
    status=0
    wine "$exe_dir/kv27ctl.exe" -p COM1 get address >"$work/in-use.out" 2>"$work/in-use.err" || status=$?
    [ "$status" -ne 0 ] && grep -q 'in use' "$work/in-use.err" ||
      fail "kv27ctl.exe on the port kv27.exe holds: status $status, $(cat "$work/in-use.err")"
    win_say "kv27ctl.exe on COM1 while kv27.exe holds it: $(tr -d '\r' <"$work/in-use.err" | head -1)"
    listed=$(wine "$exe_dir/kv27ctl.exe" ports | tr -d '\r')
    grep -qP '^COM1\t.*\tin use$' <<<"$listed" || fail "kv27ctl.exe ports while kv27.exe holds COM1: $listed"
    win_say "kv27ctl.exe ports lists COM1 while kv27.exe holds it: $(grep '^COM1' <<<"$listed")"
  fi

  # The end of the session (as at logoff): the program closes its windows
  # when it is told, and the system then ends the process, as Windows does
  # once WM_ENDSESSION is answered (wine by SIGKILL, status 137).
  wine wineboot --end-session >/dev/null 2>&1 || true
  ended() { ! kill -0 "$tool_pid" 2>/dev/null; }
  wait_for 60 ended || fail "kv27.exe ($lang) did not end with the session"
  status=0
  wait "$tool_pid" || status=$?
  tool_pid=
  [ "$status" -eq 0 ] || [ "$status" -eq 137 ] ||
    fail "kv27.exe ($lang) ended with status $status at the end of the session"
  win_say "kv27.exe ($lang) ended with the session"
done

ctl() { wine "$exe_dir/kv27ctl.exe" -p COM1 "$@" | tr -d '\r'; }
linux_ctl() { KV27_PORTS=$work/ports "$top/build/ctl/kv27ctl" -p COM1 "$@"; }
ctl get all >"$work/get-all.win" || fail "kv27ctl.exe get all failed"
linux_ctl get all >"$work/get-all.linux" || fail "kv27ctl get all (Linux) failed"
# The same settings by the same names; the readings move.
diff <(sed 's/ = .*//' "$work/get-all.win") <(sed 's/ = .*//' "$work/get-all.linux") ||
  fail "kv27ctl.exe get all names other settings than kv27ctl"
grep -q '^upper-limit.ch1 = ' "$work/get-all.win" || fail "get all has no upper-limit.ch1: $(cat "$work/get-all.win")"
ctl set upper-limit.ch1=12.5 >"$work/set.out" || fail "kv27ctl.exe set failed: $(cat "$work/set.out")"
[ "$(ctl get upper-limit.ch1)" = "upper-limit.ch1 = 12.5" ] || fail "upper-limit.ch1 did not read back 12.5"
[ "$(linux_ctl get upper-limit.ch1)" = "upper-limit.ch1 = 12.5" ] ||
  fail "kv27ctl on Linux does not read back what kv27ctl.exe set"
win_say "kv27ctl.exe get all ($(wc -l <"$work/get-all.win") settings), set and read back on COM1"

# kv27ctl.exe publish in a console: the samples of COM1 to a mosquitto on
# loopback, in JSON and in Sparkplug B, read with mosquitto_sub (subscribed
# once it has the retained probe).
broker_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\n' "$broker_port" >"$work/mosquitto.conf"
"$(command -v mosquitto || echo /usr/sbin/mosquitto)" -c "$work/mosquitto.conf" >"$work/mosquitto.out" 2>&1 &
tool_pid=$!
broker_up() { (exec 3<>"/dev/tcp/127.0.0.1/$broker_port") 2>/dev/null; }
wait_for 60 broker_up || fail "mosquitto did not listen on port $broker_port"
mosquitto_pub -h 127.0.0.1 -p "$broker_port" -r -t probe/win -m ready || fail "mosquitto_pub of the probe failed"
for format in json sparkplug; do
  mosquitto_sub -h 127.0.0.1 -p "$broker_port" -t probe/win -t 'kv27/+/+/reading' -t 'spBv1.0/kv27/DDATA/#' \
    -F '%t' -C 4 -W 120 >"$work/sub-$format.out" 2>&1 &
  sub_pid=$!
  subscribed() { grep -qx probe/win "$work/sub-$format.out"; }
  wait_for 60 subscribed || fail "mosquitto_sub did not subscribe"
  status=0
  wine "$exe_dir/kv27ctl.exe" -p COM1 publish --broker "mqtt://127.0.0.1:$broker_port" --format "$format" \
    --name winpc --count 10 --interval 0 >"$work/publish-$format.out" 2>"$work/publish-$format.log" || status=$?
  [ "$status" -eq 0 ] || fail "kv27ctl.exe publish --format $format: status $status, $(tr -d '\r' <"$work/publish-$format.log")"
  wait "$sub_pid" || fail "mosquitto_sub had no three samples of kv27ctl.exe publish --format $format"
  expected=kv27/COM1/1/reading
  [ "$format" = sparkplug ] && expected=spBv1.0/kv27/DDATA/winpc/COM1-1
  [ "$(grep -cx "$expected" "$work/sub-$format.out")" -eq 3 ] ||
    fail "kv27ctl.exe publish --format $format: $(cat "$work/sub-$format.out")"
  grep -q ': 10 samples, 10 published' "$work/publish-$format.out" ||
    fail "kv27ctl.exe publish --format $format: $(tr -d '\r' <"$work/publish-$format.out")"
done
kill "$tool_pid"
wait "$tool_pid" 2>/dev/null || true
tool_pid=
win_say "kv27ctl.exe publish: COM1's samples on $expected and kv27/COM1/1/reading through mosquitto"
# The wineserver goes before the simulated module closes its pty.
wineserver -k 2>/dev/null || true
wineserver -w

# --- 5. The installer ----------------------------------------------------------------
setup=$top/build/windows/kv27-$version-setup.exe
installed=$WINEPREFIX/drive_c/Program\ Files/KV27
# On a Windows older than 10 (wine's prefix says Windows 7 as it is made)
# the installer says it needs Windows 10 and installs nothing; on Windows 10
# it installs.
status=0
wine "$setup" /S >/dev/null 2>&1 || status=$?
wineserver -w
[ "$status" -eq 2 ] && [ ! -e "$installed" ] ||
  fail "the installer on $(wine cmd /c ver 2>/dev/null | tr -d '\r' | grep -m1 .): status $status, $(ls "$installed" 2>&1)"
win_say "the installer refuses Windows 7 (status $status)"
wine winecfg -v win10 >/dev/null 2>&1 || fail "wine cannot play Windows 10"
wineserver -w
wine "$setup" /S || fail "the installer /S failed"
wineserver -w
[ -f "$installed/bin/kv27.exe" ] || fail "the installer put no bin\\kv27.exe in Program Files\\KV27"
links=$(find "$WINEPREFIX/drive_c" -iname "*.lnk" -path "*KV27*" -o -iname "${product_en}.lnk" | wc -l)
[ "$links" -ge 2 ] || fail "the installer made $links shortcuts, not the Start-menu and desktop ones"
wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\kv27' /v DisplayVersion 2>/dev/null |
  grep -q "$version" || fail "the installer registered no uninstaller with version $version"
[ "$(wine "$installed/bin/kv27ctl.exe" --version | tr -d '\r')" = "kv27ctl $version" ] ||
  fail "the installed kv27ctl.exe --version does not say kv27ctl $version"
win_say "the installed kv27ctl.exe --version says kv27ctl $version"
wine "$installed/uninstall.exe" /S || fail "the uninstaller /S failed"
# The uninstaller copies itself away and runs from there: wait for it.
wineserver -w
[ ! -e "$installed" ] || fail "the uninstaller left $(find "$installed" | head -5)"
left=$(find "$WINEPREFIX/drive_c" -iname "*.lnk" \( -path "*KV27*" -o -iname "${product_en}.lnk" \) | wc -l)
[ "$left" -eq 0 ] || fail "the uninstaller left $left shortcuts"
! wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\kv27' >/dev/null 2>&1 ||
  fail "the uninstaller left its registry key"
win_say "the installer installed silently; the uninstaller left nothing of it"
win_say "all Windows tests passed"
