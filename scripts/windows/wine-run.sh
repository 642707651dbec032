#!/usr/bin/env bash
# Runs a Windows program under wine with the given folders of DLLs on its
# path: CMake's CMAKE_CROSSCOMPILING_EMULATOR of the Windows build (set by
# scripts/windows/build.sh with Qt's and googletest's bin folders), so that ctest
# runs the cross-built tests. The wine prefix is $KV27_WINEPREFIX, by
# default build/windows/wine in this clone; scripts/windows/test.sh makes it
# before ctest starts, so that parallel tests do not race to create it.
#
#   wine-run.sh [DLL_FOLDER...] -- PROGRAM.exe [ARGS...]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
path=
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  path="$path;Z:${1//\//\\}"
  shift
done
[ $# -gt 0 ] || { echo "usage: wine-run.sh [DLL_FOLDER...] -- PROGRAM.exe [ARGS...]" >&2; exit 2; }
shift
export WINEPATH="${path#;}"
export WINEPREFIX=${KV27_WINEPREFIX:-$here/build/windows/wine}
export WINEDEBUG=${WINEDEBUG:--all}
# Qt's messages go to stderr, where a test reads them: without a console
# window Qt on Windows would hand them to the debugger's output.
export QT_FORCE_STDERR_LOGGING=1
# The offscreen platform on Windows draws with FreeType from one folder:
# the prefix's fonts (windows-test.sh adds the Chinese and Latin faces).
export QT_QPA_FONTDIR='C:\windows\Fonts'
# Wine hands no QT_* variable of Linux to a Windows program, only WINEQT_*
# ones, as QT_*: the test's QT_QPA_PLATFORM=offscreen and the above.
while IFS= read -r name; do
  export "WINE$name=${!name}"
done < <(compgen -e | grep '^QT_')
# No Mono, no Gecko, no desktop menu entries: nothing a test needs.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}
exec wine "$@"
