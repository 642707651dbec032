#!/usr/bin/env bash
# Builds the Windows programs kv27.exe and kv27ctl.exe on Debian 12 with
# mingw-w64, and their two packages:
#  1. Qt 6 (qtbase) for Windows, from Debian's source package of the host's
#     Qt version with Debian's vulnerability fixes, into a cache outside the
#     clone (scripts/windows/lib.sh: win_cache), once per key (the Qt
#     version, its configure options, the toolchain's version and file);
#  2. QCustomPlot for Windows from its Debian source package, into the same
#     prefix;
#  2b. OpenSSL and libmosquitto for Windows from their Debian source
#     packages, into the same prefix (kv27ctl publish: MQTT with TLS);
#  3. kv27.exe and kv27ctl.exe with the translations, their icon, version
#     and manifest (build/windows/build/; the icon is drawn by the Linux
#     build's kv27-render-pictures in build/);
#  4. build/windows/kv27-VERSION-win64.zip: the programs, Qt's DLLs and
#     plugins beside them, the translations, the licence texts and a readme;
#  5. build/windows/kv27-VERSION-setup.exe: an NSIS installer.
#
#   bash scripts/windows/build.sh           all of it
#   bash scripts/windows/build.sh --qt      only steps 1 and 2 (prints the prefix)
#
# KV27_JOBS sets the build's parallel jobs (default: the processors).
set -euo pipefail
cd "$(dirname "$0")/../.."
win_script=windows/build.sh
# shellcheck source=scripts/windows/lib.sh
source scripts/windows/lib.sh

only_qt=
case "${1:-}" in
  --qt) only_qt=1 ;;
  "") ;;
  *) win_fail "usage: windows/build.sh [--qt]" ;;
esac
jobs=${KV27_JOBS:-$(nproc)}

bash scripts/install-deps.sh --windows --check >/dev/null 2>&1 || bash scripts/install-deps.sh --windows

# --- 1. Qt for Windows -------------------------------------------------------
qt=$(win_qt_prefix)
build_qt() {
  local version work src started key
  version=$(win_qt_version)
  [ -n "$version" ] || win_fail "qt6-base-dev is not installed: its host tools build Qt for Windows"
  work=$win_cache/work-qt
  src=$work/qtbase
  key=$(win_qt_key)
  started=$SECONDS
  win_say "Qt $version for Windows: building into $qt (a cold cache; later runs reuse it)"
  rm -rf "$qt"
  mkdir -p "$qt"
  # A build of the same key that was stopped goes on where it stood.
  if [ "$(cat "$work/.kv27-key" 2>/dev/null)" = "$key" ] && [ -f "$work/build/build.ninja" ]; then
    win_say "  going on with the build in $work"
  else
    rm -rf "$work"
    mkdir -p "$work/build"
    win_source qt6-base "$version" "$src"
    win_patch "$src" "$win_qt_patches"
    # The installed Qt names the toolchain file it was built with: a copy
    # of its own, so that it stays usable when this clone goes.
    cp "$win_toolchain_file" "$work/mingw-w64-x86_64.cmake"
    cp "$work/mingw-w64-x86_64.cmake" "$qt/mingw-w64-x86_64.cmake"
    (cd "$work/build" && "$src/configure" -prefix "$qt" -xplatform win32-g++ \
      -device-option CROSS_COMPILE="$win_triple-" -qt-host-path /usr "${win_qt_options[@]}" -- \
      -G Ninja -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
      -DCMAKE_TOOLCHAIN_FILE="$qt/mingw-w64-x86_64.cmake") >"$work/configure.log" 2>&1 ||
      { tail -40 "$work/configure.log" >&2; win_fail "Qt's configure failed (log: $work/configure.log)"; }
    echo "$key" >"$work/.kv27-key"
  fi
  cp "$work/mingw-w64-x86_64.cmake" "$qt/mingw-w64-x86_64.cmake"
  cmake --build "$work/build" --parallel "$jobs" >"$work/build.log" 2>&1 ||
    { grep -m20 -E 'error|FAILED' "$work/build.log" >&2; win_fail "Qt's build failed (log: $work/build.log)"; }
  cmake --install "$work/build" >"$work/install.log" 2>&1 ||
    { tail -20 "$work/install.log" >&2; win_fail "Qt's install failed"; }
  # The licences that come with Qt's DLLs in the packages.
  mkdir -p "$qt/licenses/qtbase"
  cp "$src"/LICENSES/*.txt "$qt/licenses/qtbase/"
  cp "$src/debian/copyright" "$qt/licenses/qtbase/debian-copyright.txt"
  echo "$key" >"$qt/.kv27-key"
  win_say "Qt for Windows built in $((SECONDS - started)) s"
  rm -rf "$work"
}

# --- 2. QCustomPlot for Windows ----------------------------------------------
build_qcustomplot() {
  local version work src started
  version=$(win_host_version libqcustomplot-dev)
  [ -n "$version" ] || win_fail "libqcustomplot-dev is not installed: its version is the one built for Windows"
  work=$win_cache/work-qcustomplot
  src=$work/qcustomplot
  started=$SECONDS
  rm -rf "$work"
  mkdir -p "$work"
  win_source qcustomplot "$version" "$src"
  # Debian's patches give it the CMake build and the target Debian exports.
  win_patch "$src"
  cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DUSE_QT_VERSION=6 \
    -DCMAKE_TOOLCHAIN_FILE="$win_toolchain_file" \
    -DKV27_WINDOWS_PREFIXES="$qt" -DQT_HOST_PATH=/usr -DCMAKE_INSTALL_PREFIX="$qt" \
    >"$work/configure.log" 2>&1 ||
    { tail -30 "$work/configure.log" >&2; win_fail "QCustomPlot's configure failed"; }
  cmake --build "$work/build" --parallel "$jobs" >"$work/build.log" 2>&1 ||
    { tail -30 "$work/build.log" >&2; win_fail "QCustomPlot's build failed"; }
  cmake --install "$work/build" >/dev/null
  mkdir -p "$qt/licenses/qcustomplot"
  cp "$src/GPL.txt" "$qt/licenses/qcustomplot/GPL-3.0.txt"
  cp "$src/debian/copyright" "$qt/licenses/qcustomplot/debian-copyright.txt"
  echo "$version" >"$qt/.kv27-qcustomplot"
  win_say "QCustomPlot $version for Windows built in $((SECONDS - started)) s"
  rm -rf "$work"
}

# --- 2b. OpenSSL and libmosquitto for Windows --------------------------------
build_mqtt() {
  local work started version
  work=$win_cache/work-mqtt
  started=$SECONDS
  rm -rf "$work"
  mkdir -p "$work"
  # OpenSSL: the host's version where the archive still has it.
  version=$(win_host_version libssl-dev)
  if ! apt-cache "${win_apt_options[@]}" showsrc openssl 2>/dev/null | grep -qxF "Version: $version"; then
    version=$(win_source_version openssl)
  fi
  [ -n "$version" ] || win_fail "no source package of OpenSSL"
  win_source openssl "$version" "$work/openssl"
  win_patch "$work/openssl" "$win_openssl_patches"
  (cd "$work/openssl" && ./Configure "${win_openssl_options[@]}" --cross-compile-prefix="$win_triple-" \
    --prefix="$qt" --libdir=lib && make -j"$jobs" build_libs && make install_dev install_runtime_libs) \
    >"$work/openssl.log" 2>&1 || { tail -30 "$work/openssl.log" >&2; win_fail "OpenSSL's build failed (log: $work/openssl.log)"; }
  mkdir -p "$qt/licenses/openssl"
  cp "$work/openssl/LICENSE.txt" "$qt/licenses/openssl/LICENSE.txt"
  cp "$work/openssl/debian/copyright" "$qt/licenses/openssl/debian-copyright.txt"
  win_say "OpenSSL $version for Windows built in $((SECONDS - started)) s"
  # libmosquitto, the client library only, without a thread of its own.
  version=$(win_host_version libmosquitto-dev)
  [ -n "$version" ] || win_fail "libmosquitto-dev is not installed: its version is the one built for Windows"
  win_source mosquitto "$version" "$work/mosquitto"
  win_patch "$work/mosquitto"
  (cmake -S "$work/mosquitto" -B "$work/mosquitto-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$win_toolchain_file" -DKV27_WINDOWS_PREFIXES="$qt" -DOPENSSL_ROOT_DIR="$qt" \
    -DCMAKE_INSTALL_PREFIX="$qt" "${win_mosquitto_options[@]}" &&
    cmake --build "$work/mosquitto-build" --parallel "$jobs" && cmake --install "$work/mosquitto-build") \
    >"$work/mosquitto.log" 2>&1 ||
    { tail -30 "$work/mosquitto.log" >&2; win_fail "libmosquitto's build failed (log: $work/mosquitto.log)"; }
  # Its install leaves out the import library that programs link with.
  cp "$work/mosquitto-build/lib/libmosquitto.dll.a" "$qt/lib/"
  mkdir -p "$qt/licenses/mosquitto"
  cp "$work/mosquitto/epl-v20" "$qt/licenses/mosquitto/epl-v20.txt"
  cp "$work/mosquitto/edl-v10" "$qt/licenses/mosquitto/edl-v10.txt"
  cp "$work/mosquitto/debian/copyright" "$qt/licenses/mosquitto/debian-copyright.txt"
  win_mqtt_key >"$qt/.kv27-mqtt"
  win_say "OpenSSL and libmosquitto $version for Windows built in $((SECONDS - started)) s"
  rm -rf "$work"
}

if [ -f "$qt/.kv27-key" ] && [ "$(cat "$qt/.kv27-key")" = "$(win_qt_key)" ]; then
  win_say "Qt for Windows from the cache: $qt"
else
  build_qt
fi
if [ "$(cat "$qt/.kv27-qcustomplot" 2>/dev/null)" != "$(win_host_version libqcustomplot-dev)" ]; then
  build_qcustomplot
fi
if [ "$(cat "$qt/.kv27-mqtt" 2>/dev/null)" != "$(win_mqtt_key)" ]; then
  build_mqtt
fi
# Qt's own Chinese (its standard buttons), where Qt for Windows looks for it,
# from Debian's translations of the same Qt.
if [ ! -f "$qt/translations/qtbase_zh_CN.qm" ]; then
  [ -f /usr/share/qt6/translations/qtbase_zh_CN.qm ] ||
    win_fail "no /usr/share/qt6/translations/qtbase_zh_CN.qm (qt6-translations-l10n)"
  mkdir -p "$qt/translations"
  cp /usr/share/qt6/translations/qtbase_zh_CN.qm "$qt/translations/"
fi
if [ -n "$only_qt" ]; then
  echo "$qt"
  exit 0
fi

# --- googletest for Windows, for the tests under wine ------------------------
gtest=$(win_gtest_prefix)
if [ ! -f "$gtest/.kv27-key" ]; then
  started=$SECONDS
  rm -rf "$gtest" "$win_cache/work-gtest"
  cmake -S /usr/src/googletest -B "$win_cache/work-gtest" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$win_toolchain_file" -DCMAKE_INSTALL_PREFIX="$gtest" \
    -Dgtest_force_shared_crt=ON >"$win_cache/gtest-configure.log" 2>&1 ||
    { tail -20 "$win_cache/gtest-configure.log" >&2; win_fail "googletest's configure failed"; }
  cmake --build "$win_cache/work-gtest" --parallel "$jobs" >"$win_cache/gtest-build.log" 2>&1 ||
    { tail -20 "$win_cache/gtest-build.log" >&2; win_fail "googletest's build failed"; }
  cmake --install "$win_cache/work-gtest" >/dev/null
  win_gtest_key >"$gtest/.kv27-key"
  rm -rf "$win_cache/work-gtest"
  win_say "googletest for Windows built in $((SECONDS - started)) s"
fi

# --- 3. kv27.exe, kv27ctl.exe and their tests --------------------------------
# The programs' icon is the program's own drawing, drawn at build time by
# kv27-render-pictures of the Linux build (build/), as the Linux icons are.
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target kv27-render-pictures --parallel "$jobs" >/dev/null ||
  win_fail "the Linux build of kv27-render-pictures (the icon's drawing) failed"
build=build/windows/build
mkdir -p "$build"
win_say "kv27 for Windows in $build"
runtime_dirs=$(win_runtime_dlls | xargs -n1 dirname | sort -u | paste -sd';')
# -O2, as Debian builds its packages: GCC 12 at CMake's -O3 warns falsely
# (-Wrestrict) inside libstdc++'s string concatenation.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DKV27_WERROR="${KV27_WERROR:-OFF}" \
  -DCMAKE_TOOLCHAIN_FILE="$win_toolchain_file" -DKV27_WINDOWS_PREFIXES="$qt;$gtest" \
  -DCMAKE_PREFIX_PATH="$qt;$gtest" -DQT_HOST_PATH=/usr \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$PWD/scripts/windows/wine-run.sh;$qt/bin;$gtest/bin;$runtime_dirs;--" \
  -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST \
  -DKV27_HOST_RENDER_PICTURES="$PWD/build/tools/pictures/kv27-render-pictures" \
  -DKV27_QT_SOURCE_VERSION="$(win_qt_version)" \
  -DKV27_QCUSTOMPLOT_SOURCE_VERSION="$(win_host_version libqcustomplot-dev)" >"$build.configure.log" 2>&1 ||
  { tail -30 "$build.configure.log" >&2; win_fail "configure of the Windows build failed (log: $build.configure.log)"; }
cmake --build "$build" --parallel "$jobs" ||
  win_fail "the Windows build failed"

# --- 4. and 5. The zip and the installer -------------------------------------
bash scripts/windows/package.sh "$build" "$qt"
