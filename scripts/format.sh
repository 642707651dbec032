#!/usr/bin/env bash
# Formats the C++ files of the tree (the product's folders, testing/, tests/,
# bench/, fuzz/ and tools/) with clang-format and the style in .clang-format.
#
#   bash scripts/format.sh            formats them in place
#   bash scripts/format.sh --check    changes nothing; lists the files that
#                                     formatting would change and how many of
#                                     their lines, exit status 1 when any
#
# The files are the ones git tracks, so build folders are never touched.
# CLANG_FORMAT names another clang-format (default: clang-format).
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
case "${1:-}" in
  --check) check=1 ;;
  "") ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

clang_format=${CLANG_FORMAT:-clang-format}
if ! command -v "$clang_format" >/dev/null; then
  echo "$clang_format not found (Debian: apt-get install clang-format)" >&2
  exit 2
fi
# The style file uses options of clang-format 14.
version=$("$clang_format" --version | sed -n 's/.*version \([0-9][0-9]*\).*/\1/p')
if [ -z "$version" ] || [ "$version" -lt 14 ]; then
  echo "$clang_format is version ${version:-unknown}; the style needs 14 or later" >&2
  exit 2
fi

folders=(base codec runtime device serial master detect sim ui app ctl testing tests bench fuzz tools)
mapfile -t files < <(git ls-files -- "${folders[@]/%//*.cpp}" "${folders[@]/%//*.h}")
if [ "${#files[@]}" -eq 0 ]; then
  echo "no C++ files found" >&2
  exit 2
fi

if [ "$check" -eq 0 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "$(nproc)" "$clang_format" -i --style=file
  echo "formatted ${#files[@]} files"
  exit 0
fi

# One file: its name and the number of its lines formatting would change,
# when there are any.
changed_lines() {
  local changes lines
  changes=$("$clang_format" --style=file "$1" | diff "$1" - || true)
  [ -n "$changes" ] || return 0
  # Lines only added (none of the file's own changed) count as one.
  lines=$(grep -c '^<' <<<"$changes" || true)
  echo "$1: $((lines > 0 ? lines : 1))"
}
export -f changed_lines
export clang_format
report=$(printf '%s\0' "${files[@]}" | xargs -0 -n 1 -P "$(nproc)" bash -c 'changed_lines "$0"' | sort)
if [ -z "$report" ]; then
  echo "all ${#files[@]} files are formatted"
  exit 0
fi
echo "$report"
total=$(echo "$report" | awk -F': ' '{ n += $2 } END { print n }')
echo "$(echo "$report" | wc -l) of ${#files[@]} files, $total lines, would change; bash scripts/format.sh formats them" >&2
exit 1
