#!/usr/bin/env bash
# Installs the build into a temporary staging directory (DESTDIR, prefix
# /usr) and checks that the programs, their manual pages, the desktop and
# AppStream entries and the icons are where desktops look for them, with the
# package's copyright and changelog, and nothing else in bin/.
# The desktop and AppStream entries are named after the tool's id.
#   install_test.sh BUILD_DIR APP_ID PROGRAM...
set -euo pipefail
build_dir=$1
app_id=$2
shift 2
programs=("$@")

stage=$(mktemp -d "${TMPDIR:-/tmp}/kv27-install.XXXXXX")
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR=$stage cmake --install "$build_dir" --prefix /usr >"$stage.log" 2>&1 ||
  { cat "$stage.log" >&2; rm -f "$stage.log"; fail "cmake --install failed"; }
rm -f "$stage.log"
root=$stage/usr

for program in "${programs[@]}"; do
  [ -x "$root/bin/$program" ] || fail "bin/$program is not installed"
done
# Build helpers, tests and benches stay out of the installed tree.
extra=$(cd "$root/bin" && ls | grep -vxF -f <(printf '%s\n' "${programs[@]}")) || true
[ -z "$extra" ] || fail "bin/ holds more than the programs: $extra"

for program in "${programs[@]}"; do
  page=$root/share/man/man1/$program.1.gz
  [ -f "$page" ] || fail "the manual page of $program is not installed"
  gzip -t "$page" || fail "share/man/man1/$program.1.gz is not gzip"
  # Read whole (no grep -q): zcat must not meet a closed pipe, which pipefail
  # would take for a broken page.
  zcat "$page" | grep '^\.TH ' >/dev/null || fail "share/man/man1/$program.1.gz is not a manual page"
done
[ -f "$root/share/metainfo/$app_id.metainfo.xml" ] || fail "share/metainfo/$app_id.metainfo.xml is not installed"
grep -q '^License: MIT' "$root/share/doc/kv27/copyright" || fail "share/doc/kv27/copyright names no licence"
gzip -t "$root/share/doc/kv27/changelog.Debian.gz" || fail "share/doc/kv27/changelog.Debian.gz is missing"

desktop=$root/share/applications/$app_id.desktop
[ -f "$desktop" ] || fail "share/applications/$app_id.desktop is not installed"
[ "$(ls "$root/share/applications")" = "$app_id.desktop" ] ||
  fail "share/applications holds more than $app_id.desktop: $(ls "$root/share/applications")"
desktop-file-validate "$desktop" || fail "$app_id.desktop does not validate"
grep -qx 'Exec=kv27' "$desktop" || fail "$app_id.desktop does not start kv27"
grep -qx 'Icon=kv27' "$desktop" || fail "$app_id.desktop does not name the kv27 icon"
grep -qx 'Type=Application' "$desktop" || fail "$app_id.desktop is not an application entry"

for size in 16 24 32 48 64 128 256; do
  icon=$root/share/icons/hicolor/${size}x${size}/apps/kv27.png
  [ -f "$icon" ] || fail "the ${size}x${size} icon is not installed"
  geometry=$(identify -format '%m %wx%h' "$icon") || fail "the ${size}x${size} icon is not a picture"
  [ "$geometry" = "PNG ${size}x${size}" ] || fail "the ${size}x${size} icon is '$geometry'"
done
# The English translation, where the installed program looks for it
# (share/kv27/translations beside bin/).
qm=$root/share/kv27/translations/kv27_en.qm
[ -s "$qm" ] || fail "share/kv27/translations/kv27_en.qm is not installed"
echo "installed: ${programs[*]} with manual pages, $app_id.desktop, metainfo, 7 icons, kv27_en.qm, copyright, changelog"
