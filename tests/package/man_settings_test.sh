#!/usr/bin/env bash
# The manual page's SETTINGS section shows the settings exactly as the
# program's help prints them, so that the page cannot drift from the table.
#   man_settings_test.sh PAGE.md KV27CTL
set -euo pipefail
page=$1
program=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

help=$("$program" help settings) || fail "$program help settings did not exit 0"
# The block of the section: its indented lines and the blank lines between
# them, without the four columns of indent.
block=$(awk '/^# SETTINGS$/ { on = 1; next }
             on && /^# / { exit }
             on && (/^    / || /^$/) { if (started || /^    /) { print substr($0, 5); started = 1 } }
             on && started && !/^    / && !/^$/ { exit }' "$page")
[ -n "$block" ] || fail "$page has no SETTINGS block"
if [ "$block" != "$help" ]; then
  diff -u <(echo "$help") <(echo "$block") >&2 || true
  fail "$page's SETTINGS differ from $program help settings (above: - the program, + the page)"
fi
echo "$page shows the $(grep -c '^  [a-z]' <<<"$help") settings as $(basename "$program") help settings does"
