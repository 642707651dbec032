#!/usr/bin/env bash
# The build's translation check: it passes on the repository's kv27_en.ts,
# and refuses a copy in which one text is marked unfinished or in which the
# entry of a text of the sources is missing, naming the text.
#   translation_check_test.sh SOURCE_DIR LUPDATE
set -euo pipefail
source_dir=$1
lupdate=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/kv27-ts.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

check() {  # check TS_FILE LOG
  cmake -DLUPDATE="$lupdate" -DTS="$1" -DDIRS="$source_dir/ui|$source_dir/app" \
    -DINCLUDE="$source_dir" -DWORK="$work/check" -DSTAMP="$work/stamp" \
    -P "$source_dir/translations/CheckTranslations.cmake" >"$2" 2>&1
}

ts=$source_dir/translations/kv27_en.ts
check "$ts" "$work/ok.log" || { cat "$work/ok.log" >&2; fail "the repository's translations do not pass"; }
[ -f "$work/stamp" ] || fail "the check passed without its stamp"

# One translation marked unfinished.
grep -q '<translation>Read</translation>' "$ts" || fail "no translation 'Read' to break"
sed '0,/<translation>Read<\/translation>/s//<translation type="unfinished">Read<\/translation>/' \
  "$ts" >"$work/unfinished.ts"
rm -f "$work/stamp"
if check "$work/unfinished.ts" "$work/unfinished.log"; then fail "an unfinished translation passed"; fi
grep -q '读取' "$work/unfinished.log" || { cat "$work/unfinished.log" >&2; fail "the unfinished text is not named"; }
[ ! -f "$work/stamp" ] || fail "a refused check left its stamp"

# The entry of a text that the sources have, taken out of the file.
perl -0pe 's{<message>\s*<source>未找到模块</source>.*?</message>\s*}{}s' \
  "$ts" >"$work/missing.ts"
! grep -q '未找到模块' "$work/missing.ts" || fail "could not take the entry out"
if check "$work/missing.ts" "$work/missing.log"; then fail "a text missing from the file passed"; fi
grep -q '未找到模块' "$work/missing.log" || { cat "$work/missing.log" >&2; fail "the missing text is not named"; }
echo "the translation check passes the repository's file and refuses an unfinished or missing text"
