#!/usr/bin/env bash
# Every option that a program's usage text names is described in its manual
# page.
#   man_options_test.sh PAGE.md PROGRAM HELP_OPTION
set -euo pipefail
page=$1
program=$2
help=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

usage=$("$program" "$help" 2>&1) || fail "$program $help did not exit 0"
# The page's Markdown escapes a leading -- as \--.
text=$(sed 's/\\-/-/g' "$page")
options=$(grep -oE '(^|[^A-Za-z0-9-])--?[A-Za-z][A-Za-z0-9-]*' <<<"$usage" |
  sed -E 's/^[^-]+//' | sort -u)
[ -n "$options" ] || fail "$program $help names no option"
missing=()
for option in $options; do
  grep -qE -- "(^|[^A-Za-z0-9-])$option([^A-Za-z0-9-]|$)" <<<"$text" || missing+=("$option")
done
[ ${#missing[@]} -eq 0 ] || fail "$page does not describe ${missing[*]}"
echo "$page describes all $(wc -w <<<"$options") options of $(basename "$program") $help"
