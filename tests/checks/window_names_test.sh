#!/usr/bin/env bash
# docs/ARCHITECTURE.md's table of the window's buttons is the one the
# request catalogue prints: the page cannot drift from the code.
#   bash window_names_test.sh PRINTER PAGE
set -euo pipefail
printed=$("$1")
on_page=$(sed -n '/<!-- window-names:begin -->/,/<!-- window-names:end -->/p' "$2" | sed '1d;$d')
if [ "$printed" != "$on_page" ]; then
  echo "$2: the table of the window's buttons differs from the catalogue's:"
  diff <(echo "$on_page") <(echo "$printed") || true
  echo "print it anew with $1"
  exit 1
fi
echo "the page's table is the catalogue's"
