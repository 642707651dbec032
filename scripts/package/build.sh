#!/usr/bin/env bash
# Builds the Debian package of the KV27 tool, build/kv27_<version>-1_<arch>.deb,
# from a release build of its own in build/package/ (no tests, benches or
# fuzzers; Debian's hardening flags), then checks it with lintian. An error
# of lintian fails the script; its warnings and notes are printed.
#
#   bash scripts/package/build.sh [cmake --build options, e.g. -j8]
#
# Install it with: sudo apt install ./build/kv27_<version>-1_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/install-deps.sh

# The compiler and linker flags that Debian builds its own packages with, all
# hardening included (fortified functions, stack protector, relro, bindnow).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

build=build/package
cmake --preset package -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build --preset package "$@"

rm -rf "$build/cpack"
cpack --config "$build/CPackConfig.cmake" -B "$build/cpack" >"$build/cpack.log" 2>&1 ||
  { cat "$build/cpack.log" >&2; echo "package.sh: cpack failed" >&2; exit 1; }
debs=("$build"/cpack/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "package.sh: cpack made ${debs[*]}" >&2; exit 1; }
deb=build/$(basename "${debs[0]}")
cp "${debs[0]}" "$deb"
echo "package.sh: $deb"
dpkg-deb --info "$deb"

echo "== lintian $deb"
# Every tag is shown, the pedantic ones too; only errors fail. lintian does
# not want to run as root, and needs nothing of root to read a package.
as_user=()
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null &&
  setpriv --reuid=nobody --regid=nogroup --clear-groups test -r "$deb"; then
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env)
fi
"${as_user[@]}" lintian --display-info --pedantic --fail-on error "$deb" && status=0 || status=$?
if [ "$status" -ne 0 ]; then
  echo "package.sh: lintian found errors in $deb" >&2
  exit "$status"
fi
echo "package.sh: lintian found no errors"
