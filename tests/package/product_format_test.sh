#!/usr/bin/env bash
# Formatting the tree with its style (.clang-format, scripts/format.sh) keeps
# what the build reads from ui/Product.h line by line: packaging/Product.cmake
# takes the same maker's address, names, id, version, maker's name and
# copyright from the formatted file as from the file as it is.
#   product_format_test.sh SOURCE_DIR CLANG_FORMAT
set -euo pipefail
src=$1
clang_format=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The build's values from `$1`/ui/Product.h, one line, or the build's error.
cat >"$work/values.cmake" <<EOF
include($src/packaging/Product.cmake)
message("\${KV27_MAKER_URL} | \${KV27_PRODUCT_NAME_ZH} | \${KV27_PRODUCT_NAME_EN} | \${KV27_APP_ID} | \${KV27_VERSION} | \${KV27_MAKER_NAME} | \${KV27_COPYRIGHT}")
EOF
# The project's version, which the build checks ui/Product.h's against.
version=$(sed -n 's/^project(kv27 VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
values() {
  cmake -DPROJECT_SOURCE_DIR="$1" -DPROJECT_NAME=kv27 -DPROJECT_VERSION="$version" -P "$work/values.cmake" 2>&1
}

mkdir -p "$work/formatted/ui"
cp "$src/.clang-format" "$work/formatted/"
cp "$src/ui/Product.h" "$work/formatted/ui/"
cp "$src/LICENSE" "$work/formatted/"
"$clang_format" -i --style=file "$work/formatted/ui/Product.h"

before=$(values "$src") || fail "the build cannot read ui/Product.h: $before"
after=$(values "$work/formatted") || fail "the build cannot read ui/Product.h once formatted: $after"
[ "$before" = "$after" ] || fail "formatted, ui/Product.h gives '$after' instead of '$before'"
echo "ok: $after"
