#!/usr/bin/env bash
# scripts/demo.sh without a display: one clear line on stderr, nothing else,
# and a non-zero exit, for both of its forms.
#   demo_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

for form in "" "--no-sim"; do
  status=0
  # shellcheck disable=SC2086  # the empty form must vanish
  env -u DISPLAY -u WAYLAND_DISPLAY bash "$source_dir/scripts/demo.sh" $form --no-build \
    >"$out" 2>"$err" || status=$?
  [ "$status" -ne 0 ] || fail "demo.sh $form went on without a display"
  [ ! -s "$out" ] || fail "demo.sh $form printed on stdout: $(cat "$out")"
  [ "$(wc -l <"$err")" -eq 1 ] || fail "demo.sh $form said more than one line: $(cat "$err")"
  grep -q 'no graphical display' "$err" || fail "demo.sh $form did not say why: $(cat "$err")"
done

status=0
DISPLAY=:0 bash "$source_dir/scripts/demo.sh" --frobnicate >"$out" 2>"$err" || status=$?
[ "$status" -eq 2 ] || fail "an unknown option gave exit status $status"
grep -q "unknown option '--frobnicate'" "$err" || fail "an unknown option was not named"
echo "demo.sh refuses to run without a display"
