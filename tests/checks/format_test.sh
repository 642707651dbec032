#!/usr/bin/env bash
# The tree is in the style .clang-format states: formatting it would change
# nothing. Skipped (77) outside a git checkout, whose files the format script
# takes from git, and with another clang-format than the 14 the style was
# fixed with, whose layout may differ by a line here and there.
#
#   bash format_test.sh SOURCE_DIR
set -euo pipefail
top=$1
if ! git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "not a git checkout: skipped"
  exit 77
fi
version=$(clang-format --version 2>/dev/null | sed -n 's/.*version \([0-9][0-9]*\).*/\1/p')
if [ "$version" != 14 ]; then
  echo "clang-format ${version:-missing}, not 14: skipped"
  exit 77
fi
bash "$top/scripts/format.sh" --check
