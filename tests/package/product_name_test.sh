#!/usr/bin/env bash
# The tool is named one way wherever it is named: the names of ui/Product.h
# stand in the desktop entry, the AppStream entry, the manual pages and the
# package's description, and the older "temperature transmitter" name
# nowhere. The desktop and AppStream entries carry the id that follows the
# maker's address, and the desktop entry is named after it.
#   product_name_test.sh PRODUCT_H DESKTOP METAINFO CPACK_CONFIG MAN_PAGE...
set -euo pipefail
product_h=$1
desktop=$2
metainfo=$3
cpack_config=$4
shift 4
pages=("$@")
fail() { echo "FAIL: $*" >&2; exit 1; }

value() { sed -n "s/.*$1 = \"\\([^\"]*\\)\".*/\\1/p" "$product_h"; }
name_en=$(value kProductNameEnglish)
name_zh=$(sed -n 's/.*QT_TRANSLATE_NOOP("Product", "\([^"]*\)").*/\1/p' "$product_h")
app_id=$(value kAppId)
maker=$(value kMakerUrl)
[ -n "$name_en" ] && [ -n "$name_zh" ] && [ -n "$app_id" ] && [ -n "$maker" ] ||
  fail "$product_h lacks a name, the id or the maker's address"

# The id: the maker's domain reversed, then the program.
domain=$(sed -E 's#^[a-z]+://(www\.)?([^/]+)/?.*$#\2#' <<<"$maker")
reversed=$(tr '.' '\n' <<<"$domain" | tac | paste -sd.)
[ "$app_id" = "$reversed.kv27" ] || fail "the id $app_id does not follow the maker's address $maker"
[ "$(basename "$desktop")" = "$app_id.desktop" ] || fail "the desktop entry $(basename "$desktop") is not named $app_id.desktop"
grep -qF "<id>$app_id</id>" "$metainfo" || fail "the AppStream id is not $app_id"
grep -qF "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
  fail "the AppStream entry does not launch $app_id.desktop"

grep -qxF "GenericName=$name_en" "$desktop" || fail "the desktop entry's GenericName is not '$name_en'"
grep -qxF "GenericName[zh_CN]=$name_zh" "$desktop" || fail "the desktop entry's GenericName[zh_CN] is not '$name_zh'"
# The AppStream description may break the name across lines.
flat() { tr -s ' \n' '  ' <"$1"; }
flat "$metainfo" | grep -qF "$name_en" || fail "the AppStream entry does not name '$name_en'"
flat "$metainfo" | grep -qF "$name_zh" || fail "the AppStream entry does not name '$name_zh'"
grep -qF "\"$name_en." "$cpack_config" || fail "the package's description does not start with '$name_en'"
page=${pages[0]}
grep -qF -- "- $name_en" "$page" || fail "$(basename "$page") does not name '$name_en' in its NAME"
for page in "${pages[@]}"; do
  flat "$page" | grep -qiF "two-channel analog module configuration tool" ||
    fail "$(basename "$page") does not name the tool '$name_en'"
done

for file in "$desktop" "$metainfo" "$cpack_config" "${pages[@]}"; do
  if grep -qiE '温度变送|temperature transmitter' "$file"; then
    fail "$(basename "$file") still names the tool a temperature transmitter"
  fi
done
echo "'$name_en' / '$name_zh' ($app_id) in the desktop and AppStream entries, the manual pages and the package"
