# What the wine tests of tests/windows/ share (beside xvfb_session.sh, the
# Xvfb scripts' own); sourced from the clone's top folder after `script=NAME`.
#   wine_say TEXT / wine_skip TEXT     one line; skip exits 0
#   wine_need WINDOWS_BUILD PROGRAM    skips unless mingw-w64, wine and the
#                                      cross-built PROGRAM (under WINDOWS_BUILD) are there
#   wine_begin                         a work folder ($wine_work) and a wine prefix of
#                                      its own in it, ended (wineserver first) at exit
#   wine_ports VALUE...                COMn=PATH values for HKLM\Software\Wine\Ports,
#                                      in force from the next wineserver on
#   wine_dll_path WINDOWS_BUILD        WINEPATH with Qt's DLLs (from the build's
#                                      CMake cache) and mingw's runtime
#   wine_wait_for SECONDS WHAT CMD...  polls CMD until it succeeds
#   wine_at_end CMD                    runs CMD at the end, after the wineserver has stopped

wine_say() { echo "$script: $*"; }
wine_skip() {
  wine_say "SKIP: $*"
  exit 0
}

wine_need() {
  command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
    wine_skip "mingw-w64 is not installed (x86_64-w64-mingw32-g++-posix)"
  command -v wine >/dev/null && command -v wineserver >/dev/null || wine_skip "wine is not installed"
  [ -f "$1/$2" ] || wine_skip "no $1/$2: build the tree for Windows with its tests first"
}

wine_ends=()
wine_at_end() { wine_ends+=("$*"); }
wine_end() {
  # The wineserver goes before any pseudo-terminal a test made: one that
  # sees its terminal hang up dumps its whole state.
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  local e
  for e in "${wine_ends[@]}"; do eval "$e" || true; done
  rm -rf "$wine_work"
}

wine_begin() {
  wine_work=$(mktemp -d "${TMPDIR:-/tmp}/kv27-$script.XXXXXX")
  export WINEPREFIX=$wine_work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  trap wine_end EXIT
  wine_say "making a wine prefix"
  wineboot -i >/dev/null 2>&1
}

wine_ports() {
  local reg=$wine_work/ports.reg value
  {
    printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n'
    for value in "$@"; do printf '"%s"="%s"\r\n' "${value%%=*}" "${value#*=}"; done
  } >"$reg"
  wine regedit /S "$(winepath -w "$reg")" >/dev/null 2>&1
  # A hand-made link in dosdevices would be reset when the wineserver
  # starts; the registry is read then.
  wineserver -k
  wineserver -w
}

wine_dll_path() {
  local qt_dir dll found path=
  qt_dir=$(sed -n 's/^Qt6_DIR:[A-Z]*=//p' "$1/CMakeCache.txt" 2>/dev/null | head -1)
  [ -n "$qt_dir" ] && path=$(cd "$qt_dir/../../.." && pwd)/bin
  for dll in libstdc++-6.dll libwinpthread-1.dll; do
    found=$(x86_64-w64-mingw32-g++-posix -print-file-name="$dll")
    [ "$found" != "$dll" ] && path="$path;$(dirname "$found")"
  done
  export WINEPATH="$path;${WINEPATH:-}"
}

wine_wait_for() {
  local seconds=$1 what=$2
  shift 2
  local end=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -lt $end ] || {
      wine_say "FAIL: no $what within $seconds s"
      return 1
    }
    sleep 0.1
  done
}
