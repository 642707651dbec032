#!/usr/bin/env bash
# The folder graph, held: each folder of the product includes only from the
# folders below it. A fact of the module lives in device/, the line in
# serial/, and nothing of the product reaches into the windows (ui/, app/)
# from below, or into what only tests link (testing/).
#
#   bash layering_test.sh SOURCE_DIR
#
# Prints every include against the graph, with its file and line; fails when
# there is one.
set -euo pipefail
top=$1
declare -A allowed=(
  [base]=""
  [codec]="base"
  [runtime]="base"
  [device]="base codec"
  [serial]="base codec device runtime"
  [master]="base codec device runtime serial"
  [detect]="base codec device runtime serial"
  [sim]="base codec device serial"
  [ui]="base codec device runtime serial master detect"
  [app]="base codec device runtime serial ui"
  [ctl]="base codec device runtime serial master"
  [testing]="base codec device runtime serial sim"
)
bad=0
for folder in "${!allowed[@]}"; do
  [ -d "$top/$folder" ] || { echo "no folder $folder/"; bad=1; continue; }
  while IFS=: read -r file line text; do
    included=$(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z_]*\)\/.*/\1/p' <<<"$text")
    [ -n "$included" ] && [ "$included" != "$folder" ] || continue
    case " ${allowed[$folder]} " in
      *" $included "*) ;;
      *) echo "$file:$line: $folder/ may not include from $included/: $text"; bad=1 ;;
    esac
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]+/' "$top/$folder" \
             --include='*.h' --include='*.cpp' || true)
done
[ "$bad" -eq 0 ] && echo "every include keeps to the folder graph"
exit "$bad"
