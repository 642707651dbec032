#!/usr/bin/env bash
# A Qt warning of the program fails a test on the private Xvfb at its end,
# though everything else went well: kv27, with kv27-sim on COM1 and started
# with a style it does not have (Qt warns and goes on), shows its main
# window, and the session that saw it ends with status 1 and the warning.
#   xvfb_qt_warning_test.sh BUILD_DIR
set -euo pipefail
build_dir=$(cd "$1" && pwd)
session=$(cd "$(dirname "${BASH_SOURCE[0]}")/../support" && pwd)/xvfb_session.sh
export LC_ALL=C.UTF-8
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
bash -s "$build_dir" "$session" >"$out" 2>&1 <<'SESSION' || status=$?
set -euo pipefail
build_dir=$1
# shellcheck source=tests/support/xvfb_session.sh
source "$2"
start_home zh
start_sim --rate 9600
KV27_PORTS=$work/ports "$build_dir/app/kv27" -style no-such-style >"$work/kv27.log" 2>&1 &
tool_pid=$!
shown() { [ -n "$(window_titled 'KV27 调试软件 HTTPS://WWW.VELMORA.EXAMPLE/ V1.1')" ]; }
wait_for 120 shown || fail "no main window"
echo "the main window is shown"
SESSION
grep -q 'the main window is shown' "$out" || { cat "$out" >&2; echo "FAIL: the session did not get as far as the window" >&2; exit 1; }
[ "$status" -eq 1 ] || { cat "$out" >&2; echo "FAIL: the session ended with status $status, not 1" >&2; exit 1; }
grep -q "FAIL: the programs printed Qt warnings:" "$out" &&
  grep -q "kv27.log:Qt warning: QApplication: invalid style override 'no-such-style'" "$out" ||
  { cat "$out" >&2; echo "FAIL: the session did not name the warning" >&2; exit 1; }
echo "a Qt warning of kv27 failed the session that was otherwise good"
