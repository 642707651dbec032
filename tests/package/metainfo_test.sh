#!/usr/bin/env bash
# The AppStream entry validates, and each of its screenshots is a picture of
# docs/ with the size the entry states.
#   metainfo_test.sh METAINFO DOCS_DIR
set -euo pipefail
metainfo=$1
docs=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

appstreamcli validate --no-net --pedantic "$metainfo" || fail "$metainfo does not validate"

count=0
while IFS='|' read -r width height url; do
  name=${url##*/}
  [ -f "$docs/$name" ] || fail "screenshot $url: no $name in docs/"
  size=$(identify -format '%wx%h' "$docs/$name") || fail "docs/$name is not a picture"
  [ "$size" = "${width}x${height}" ] || fail "screenshot $name is stated ${width}x${height}, docs/$name is $size"
  count=$((count + 1))
done < <(sed -n 's#.*<image type="source" width="\([0-9]*\)" height="\([0-9]*\)">\([^<]*\)</image>.*#\1|\2|\3#p' "$metainfo")
[ "$count" -gt 0 ] || fail "no screenshot in $metainfo"
if grep -q '<image' "$metainfo" && [ "$(grep -c '<image' "$metainfo")" -ne "$count" ]; then
  fail "an <image> of $metainfo lacks type=\"source\", width or height"
fi
echo "metainfo valid; $count screenshots, each a picture of docs/"
