#!/usr/bin/env bash
# Each manual page renders without a warning of groff or man, the way lintian
# renders it, and its NAME line gives the page a whatis entry.
#   man_warnings_test.sh PAGE...
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
[ $# -gt 0 ] || fail "no manual page given"
for page in "$@"; do
  [ -f "$page" ] || fail "$page is missing"
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
    man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) || fail "man cannot render $page"
  [ -z "$warnings" ] || fail "$page: $warnings"
  name=$(basename "$page" .1)
  lexgrog "$page" | grep -q "^$page: \"$name - ." || fail "$page has no whatis entry for $name: $(lexgrog "$page")"
done
echo "$# manual pages render without warnings"
