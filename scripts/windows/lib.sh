# What the Windows scripts share; sourced from the clone's top folder.
#   win_cache                  the folder outside the clone that keeps what
#                              is built once (Qt, QCustomPlot, googletest)
#   win_say TEXT / win_fail TEXT
#   win_toolchain_version      mingw's g++ and headers, as a key's part
#   win_runtime_dlls           mingw's C++ runtime DLLs, one path a line
#   win_qt_prefix              Qt for Windows of the current key (may not exist yet)
#   win_gtest_prefix           googletest for Windows of the current key
#   win_mqtt_key               the key of OpenSSL and libmosquitto for Windows
#   win_source_version PACKAGE the newest version of a Debian source package
#   win_apt OPTION... ARGS     apt-get on a private list of Debian's source
#                              packages, from this machine's own APT sources;
#                              the system's APT configuration is left alone
#   win_source PACKAGE VERSION DIR
#                              Debian's source package, unpacked in DIR with
#                              none of its patches applied
#   win_patch DIR [REGEX]      applies Debian's patches of the source in DIR
#                              (those whose names match REGEX), in order
# The Qt and QCustomPlot of Windows are built from the same Debian sources as
# the host's, so that the host's moc, rcc, uic and lrelease fit them.

win_script=${win_script:-windows}
win_say() { echo "$win_script: $*"; }
win_fail() { echo "$win_script: FAIL: $*" >&2; exit 1; }

win_cache=${KV27_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kv27}
win_triple=x86_64-w64-mingw32
win_toolchain_file=$PWD/cmake/mingw-w64-x86_64.cmake

# The DLLs of mingw's C++ runtime that every program built with it needs
# beside it: one path a line.
win_runtime_dlls() {
  local dll
  for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
    realpath "$("$win_triple-g++-posix" -print-file-name="$dll")"
  done
}

win_host_version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null; }

win_toolchain_version() {
  printf '%s %s %s\n' "$("$win_triple-g++-posix" --version | head -1)" \
    "$(win_host_version g++-mingw-w64-x86-64-posix)" "$(win_host_version mingw-w64-x86-64-dev)"
}

# Qt's configure options for Windows: shared libraries (Qt's DLLs ship beside
# the programs, so that a user can replace them), the widgets and what the
# programs use, Qt's own copies of the libraries Debian's tarball keeps.
# The Debian tarball lacks the tablet headers of the windows platform plugin;
# Qt 6.4's DirectWrite font code needs direct2d, so that stays on.
win_qt_options=(
  -release -shared -nomake examples -nomake tests -no-pkg-config -no-opengl
  -no-feature-vulkan -no-dbus -no-icu -no-openssl -no-feature-network -no-feature-sql
  -no-feature-tabletevent -qt-zlib -qt-libpng -qt-freetype -qt-harfbuzz -qt-pcre
)
# Debian's fixes of published vulnerabilities, applied to the Qt source; its
# other patches are about Debian's own Linux build.
win_qt_patches='^cve-'

win_qt_version() { win_host_version qt6-base-dev; }

win_qt_key() {
  { echo "qt6-base $(win_qt_version) patches $win_qt_patches"; echo "${win_qt_options[*]}"; win_toolchain_version
    sha256sum <"$win_toolchain_file"; } | sha256sum | cut -c1-16
}
win_qt_prefix() { echo "$win_cache/qt-mingw-$(win_qt_key)"; }

# googletest for the tests under wine, from Debian's /usr/src/googletest.
win_gtest_key() {
  { echo "googletest $(win_host_version googletest)"; win_toolchain_version
    sha256sum <"$win_toolchain_file"; } | sha256sum | cut -c1-16
}
win_gtest_prefix() { echo "$win_cache/googletest-mingw-$(win_gtest_key)"; }

# OpenSSL and libmosquitto for Windows (kv27ctl publish: MQTT, with TLS),
# built into the Qt prefix from Debian's source packages: libmosquitto of the
# host's version, OpenSSL of the host's libssl-dev version where the archive
# still has it, its newest there otherwise. The key holds the host's
# versions, so that an update of either builds them again.
win_openssl_options=(mingw64 shared no-tests)
# Debian's fixes of OpenSSL's faults; its other patches are about Debian's
# own Linux build (targets, manual sections, symbols, tests).
win_openssl_patches='^(conf-|Defer-|Guard-|TLS-|ec-|sm2-|dtls-|CVE-)'
win_mosquitto_options=(
  -DWITH_TLS=ON -DWITH_TLS_PSK=OFF -DWITH_THREADING=OFF -DWITH_CJSON=OFF -DWITH_CLIENTS=OFF -DWITH_BROKER=OFF
  -DWITH_APPS=OFF -DWITH_PLUGINS=OFF -DDOCUMENTATION=OFF -DWITH_LIB_CPP=OFF -DWITH_UNIX_SOCKETS=OFF
  -DWITH_SOCKS=OFF -DWITH_SRV=OFF
)
win_mqtt_key() {
  { echo "mosquitto $(win_host_version libmosquitto-dev) openssl $(win_host_version libssl-dev)"
    echo "${win_openssl_options[*]} $win_openssl_patches ${win_mosquitto_options[*]}"; win_toolchain_version
    sha256sum <"$win_toolchain_file"; } | sha256sum | cut -c1-16
}

# shellcheck source=scripts/apt-sources.sh
source scripts/apt-sources.sh
win_apt_dir=$win_cache/apt
win_apt_options=(
  -o "Dir::Etc::SourceList=$win_apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$win_apt_dir/sources.list.d"
  -o "Dir::State::Lists=$win_apt_dir/lists"
  -o "Dir::Cache=$win_apt_dir/cache"
  -o "Debug::NoLocking=1"
)
win_apt_ready=
win_apt() {
  if [ -z "$win_apt_ready" ]; then
    local sources signed=
    sources=$(apt_sources)
    [ -n "$sources" ] || win_fail "this machine's APT configuration names no Debian 12 (bookworm) source"
    [ -f /usr/share/keyrings/debian-archive-keyring.gpg ] &&
      signed="[signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] "
    mkdir -p "$win_apt_dir/sources.list.d" "$win_apt_dir/lists/partial" "$win_apt_dir/cache/archives/partial"
    : >"$win_apt_dir/sources.list"
    awk -v signed="$signed" '{ printf "deb-src %s%s", signed, $1; for (i = 2; i <= NF; i++) printf " %s", $i; print "" }' \
      <<<"$sources" >"$win_apt_dir/sources.list.d/kv27-sources.list"
    # apt's download sandbox user cannot write into a private folder of root's.
    [ "$(id -u)" -ne 0 ] || win_apt_options+=(-o "APT::Sandbox::User=root")
    apt-get -q "${win_apt_options[@]}" update >"$win_apt_dir/update.log" 2>&1 ||
      { tail -20 "$win_apt_dir/update.log" >&2; win_fail "apt-get update of the source list failed"; }
    win_apt_ready=1
  fi
  apt-get -q "${win_apt_options[@]}" "$@"
}

win_source_version() {
  win_apt --version >/dev/null
  apt-cache "${win_apt_options[@]}" showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -1
}

win_source() {
  local package=$1 version=$2 dir=$3 dsc
  mkdir -p "$win_cache/sources"
  dsc=$(find "$win_cache/sources" -maxdepth 1 -name "${package}_${version#*:}.dsc" | head -1)
  if [ -z "$dsc" ]; then
    (cd "$win_cache/sources" && win_apt source --download-only "$package=$version") \
      >"$win_cache/sources/$package.log" 2>&1 ||
      { tail -20 "$win_cache/sources/$package.log" >&2; win_fail "apt-get source $package=$version failed"; }
    dsc=$(find "$win_cache/sources" -maxdepth 1 -name "${package}_${version#*:}.dsc" | head -1)
  fi
  [ -n "$dsc" ] || win_fail "no source package $package $version"
  rm -rf "$dir"
  # apt checked the files against the archive's signed index; the keys of
  # the .dsc's own signature are not on every machine.
  dpkg-source --skip-patches -x "$dsc" "$dir" >"$win_cache/sources/$package.unpack.log" 2>&1 ||
    { cat "$win_cache/sources/$package.unpack.log" >&2; win_fail "dpkg-source could not unpack $dsc"; }
}

win_patch() {
  local dir=$1 regex=${2:-.} patch
  [ -f "$dir/debian/patches/series" ] || return 0
  while IFS= read -r patch; do
    patch -d "$dir" -p1 --forward --quiet <"$dir/debian/patches/$patch" >/dev/null ||
      win_fail "Debian's patch $patch does not apply to $dir"
    win_say "  applied Debian's $patch"
  done < <(sed -e 's/#.*//' -e 's/[[:space:]].*//' "$dir/debian/patches/series" | grep -iE "$regex" | grep -v '^$')
}
