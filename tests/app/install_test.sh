#!/usr/bin/env bash
# Installs the build into a temporary staging directory (DESTDIR, prefix
# /usr) and checks that the programs, the desktop entry and the icons are
# where desktops look for them.
#   install_test.sh BUILD_DIR PROGRAM...
set -euo pipefail
build_dir=$1
shift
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
# Build helpers stay out of the installed tree.
for helper in kv27-render-pictures kv27-render-main-window; do
  [ ! -e "$root/bin/$helper" ] || fail "the build helper bin/$helper was installed"
done

desktop=$root/share/applications/kv27.desktop
[ -f "$desktop" ] || fail "share/applications/kv27.desktop is not installed"
desktop-file-validate "$desktop" || fail "kv27.desktop does not validate"
grep -qx 'Exec=kv27' "$desktop" || fail "kv27.desktop does not start kv27"
grep -qx 'Icon=kv27' "$desktop" || fail "kv27.desktop does not name the kv27 icon"
grep -qx 'Type=Application' "$desktop" || fail "kv27.desktop is not an application entry"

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
echo "installed: ${programs[*]}, kv27.desktop, 7 icons, kv27_en.qm"
