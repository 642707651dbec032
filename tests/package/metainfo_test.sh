#!/usr/bin/env bash
# The AppStream entry validates, and each of its screenshots is a picture of
# docs/, published under the same name.
#   metainfo_test.sh METAINFO DOCS_DIR
set -euo pipefail
metainfo=$1
docs=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

appstreamcli validate --no-net --pedantic "$metainfo" || fail "$metainfo does not validate"

images=$(grep -o '<image[^>]*>[^<]*</image>' "$metainfo" | sed 's#<image[^>]*>\([^<]*\)</image>#\1#') || true
[ -n "$images" ] || fail "no screenshot in $metainfo"
count=0
while IFS= read -r url; do
  name=${url##*/}
  [ -f "$docs/$name" ] || fail "screenshot $url: no $name in docs/"
  [ "$(identify -format '%m' "$docs/$name" 2>/dev/null)" = PNG ] || fail "docs/$name is not a PNG picture"
  count=$((count + 1))
done <<<"$images"
echo "metainfo valid; $count screenshots, each a picture of docs/"
