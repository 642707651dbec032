#!/usr/bin/env bash
# Makes the Windows packages from a Windows build (scripts/windows/build.sh runs
# it after the build):
#   build/windows/kv27-VERSION-win64.zip   one folder kv27-VERSION-win64\:
#       bin\        the programs, Qt's DLLs, the C++ runtime's DLLs, qt.conf,
#                   platforms\qwindows.dll, styles\qwindowsvistastyle.dll
#       share\kv27\translations\   the tool's English
#       share\qt6\translations\    Qt's own Chinese
#       doc\        the manual: kv27.html, kv27ctl.html
#       licenses\   the licences of Qt, QCustomPlot, OpenSSL, libmosquitto and
#                   the runtime, and
#                   common-licenses\, the texts their copyright files name
#       README.txt, COPYING.txt (the GNU GPL 3 the programs come under),
#       LICENSE.txt (the tool's own code's)
#   build/windows/kv27-VERSION-setup.exe   the same folder as an NSIS
#       installer (packaging/windows/kv27.nsi)
# The DLLs are those the programs and plugins need, found by following their
# imports, so that nothing is missing and nothing is extra.
#
# The same build gives the same bytes: every time stamp inside (the
# programs' and DLLs' PE headers, which strip writes; the zip's file times;
# the installer's files) is SOURCE_DATE_EPOCH, by default the time of the
# last commit.
#
#   bash scripts/windows/package.sh BUILD_DIR QT_PREFIX
set -euo pipefail
cd "$(dirname "$0")/../.."
win_script=windows/package.sh
# shellcheck source=scripts/windows/lib.sh
source scripts/windows/lib.sh
[ $# -eq 2 ] || win_fail "usage: windows/package.sh BUILD_DIR QT_PREFIX"
build=$1
qt=$2
[ -f "$build/windows-package.env" ] || win_fail "$build is not a Windows build (no windows-package.env)"
# shellcheck disable=SC1091  # written by packaging/windows/CMakeLists.txt
source "$build/windows-package.env"

# The time every stamp in the packages takes.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || true)
  # Outside a clone: the newest file of the tree.
  [ -n "$SOURCE_DATE_EPOCH" ] ||
    SOURCE_DATE_EPOCH=$(find . -path ./build -prune -o -type f -printf '%T@\n' | sort -n | tail -1 | cut -d. -f1)
fi
export SOURCE_DATE_EPOCH
# The zip keeps local times: the same in every time zone.
export TZ=UTC

out=build/windows
name=kv27-$version-win64
stage=$out/$name
rm -rf "$stage"
mkdir -p "$stage"
cmake --install "$build" --prefix "$stage" --strip >/dev/null
[ -f "$stage/bin/kv27.exe" ] || win_fail "the build installed no bin/kv27.exe"

# Qt's plugins: the windows platform and the native style.
mkdir -p "$stage/bin/platforms" "$stage/bin/styles"
cp "$qt/plugins/platforms/qwindows.dll" "$stage/bin/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/bin/styles/"

# Every DLL that a program or plugin imports, and those that they import,
# from Qt's and the runtime's folders; the system's own DLLs are Windows'.
dll_dirs=("$qt/bin")
while IFS= read -r dll; do dll_dirs+=("$(dirname "$dll")"); done < <(win_runtime_dlls)
imports() { "$win_triple-objdump" -p "$1" | sed -n 's/^\s*DLL Name: //p'; }
pending=("$stage"/bin/*.exe "$stage"/bin/platforms/*.dll "$stage"/bin/styles/*.dll)
while [ ${#pending[@]} -gt 0 ]; do
  file=${pending[0]}
  pending=("${pending[@]:1}")
  while IFS= read -r import; do
    [ -e "$stage/bin/$import" ] && continue
    for dir in "${dll_dirs[@]}"; do
      if [ -f "$dir/$import" ]; then
        cp "$dir/$import" "$stage/bin/"
        pending+=("$stage/bin/$import")
        break
      fi
    done
  done < <(imports "$file")
done
# Without their symbol tables, which only a debugger reads.
find "$stage/bin" -name '*.dll' -exec "$win_triple-strip" --strip-unneeded {} +
for dll in Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll libstdc++-6.dll; do
  [ -f "$stage/bin/$dll" ] || win_fail "$dll is not among the programs' imports"
done

# Qt's Chinese for its standard buttons.
mkdir -p "$stage/share/qt6/translations"
cp "$qt/translations/qtbase_zh_CN.qm" "$stage/share/qt6/translations/"
[ -f "$stage/share/kv27/translations/kv27_en.qm" ] || win_fail "the build installed no kv27_en.qm"

# The licences of what is shipped beside the tool's own.
mkdir -p "$stage/licenses"
cp -r "$qt/licenses/qtbase" "$qt/licenses/qcustomplot" "$qt/licenses/openssl" "$qt/licenses/mosquitto" "$stage/licenses/"
mkdir -p "$stage/licenses/gcc-runtime" "$stage/licenses/mingw-w64"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$stage/licenses/gcc-runtime/debian-copyright.txt"
cp /usr/share/doc/mingw-w64-common/copyright "$stage/licenses/mingw-w64/debian-copyright.txt"
# Debian's copyright files name the common licences' texts by their place on
# a Debian system, which Windows has not: they come along in
# licenses\common-licenses\, and the files name them there.
common=$stage/licenses/common-licenses
named='/usr/share/common-licenses/\([A-Za-z0-9+-]*\(\.[0-9][0-9]*\)*\)'
while IFS= read -r copyright; do
  while IFS= read -r text; do
    [ -f "$text" ] || win_fail "$copyright names $text, which this machine has not"
    mkdir -p "$common"
    cp -L "$text" "$common/${text##*/}.txt"
  done < <(grep -o "$named" "$copyright" | sort -u)
  sed -i 's#'"$named"'#licenses\\common-licenses\\\1.txt#g' "$copyright"
done < <(find "$stage/licenses" -name debian-copyright.txt | LC_ALL=C sort)
! grep -rl '/usr/share/common-licenses' "$stage/licenses" >/dev/null ||
  win_fail "a licence in the package still names /usr/share/common-licenses"

# Every file's time is the one time; the zip: names in a fixed order, no
# extra fields (no owners, no extended times).
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
zip_file=$out/$name.zip
rm -f "$zip_file"
(cd "$out" && find "$name" -print | LC_ALL=C sort | zip -q -X -9 -@ "$name.zip")
win_say "$zip_file: $(du -k "$zip_file" | cut -f1) KiB"

# The installer.
setup=$out/kv27-$version-setup.exe
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$PWD/$stage" -DOUTFILE="$PWD/$setup" \
  -DPRODUCT_EN="$product_en" -DPRODUCT_ZH="$product_zh" -DMAKER_URL="$maker_url" \
  -DPUBLISHER="$packager" -DCOPYRIGHT="$copyright" -DICON="$icon" packaging/windows/kv27.nsi >"$out/makensis.log" 2>&1 ||
  { cat "$out/makensis.log" >&2; win_fail "makensis failed"; }
win_say "$setup: $(du -k "$setup" | cut -f1) KiB"
