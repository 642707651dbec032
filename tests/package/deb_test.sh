#!/usr/bin/env bash
# CPack builds the Debian package from this build tree: it is named as Debian
# names it, carries the fields a user's APT needs (the libraries found by
# dpkg-shlibdeps, the CJK font, Qt's translations), and holds exactly the
# files that the install rules install, owned by root with plain modes.
#   deb_test.sh BUILD_DIR NAME_VERSION     (NAME_VERSION: kv27_1.1-1)
set -euo pipefail
build=$1
name_version=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/kv27-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
arch=$(dpkg --print-architecture)
deb=$work/cpack/${name_version}_${arch}.deb
[ -f "$deb" ] || fail "cpack made no ${name_version}_${arch}.deb: $(ls "$work/cpack")"

field() { dpkg-deb --field "$deb" "$1"; }
expect_field() {
  local value
  value=$(field "$1")
  [ "$value" = "$2" ] || fail "$1 is '$value', not '$2'"
}
expect_field Package "${name_version%%_*}"
expect_field Version "${name_version#*_}"
expect_field Architecture "$arch"
expect_field Section electronics
expect_field Priority optional
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[[ "$(field Installed-Size)" =~ ^[0-9]+$ ]] || fail "Installed-Size is '$(field Installed-Size)'"
depends=$(field Depends)
# The names in a relation field, one a line, without versions.
names() { tr ',|' '\n\n' <<<"$1" | sed -E 's/\(.*\)//; s/^ +//; s/ +$//'; }
for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6; do
  names "$depends" | grep -qxF "$library" || fail "Depends lacks $library (dpkg-shlibdeps): $depends"
done
names "$depends" | grep -qxF fonts-wqy-microhei || fail "Depends lacks a CJK font: $depends"
names "$(field Recommends)" | grep -qxF qt6-translations-l10n ||
  fail "Recommends lacks qt6-translations-l10n: $(field Recommends)"
description=$(field Description)
[ "$(wc -l <<<"$description")" -ge 5 ] || fail "the description has no extended text: $description"
if grep -qvE '^ ' <<<"$(tail -n +2 <<<"$description")"; then
  fail "an extended description line does not start with a space"
fi

# The maintainer scripts of the publishing service, executable, and its
# example configuration kept as a conffile.
dpkg-deb --ctrl-tarfile "$deb" | tar -tv >"$work/control"
for script in postinst prerm postrm; do
  grep -qE "^-rwxr-xr-x .* \./$script\$" "$work/control" || fail "the control archive lacks an executable $script"
done
dpkg-deb --info "$deb" conffiles | grep -qx /etc/kv27/publish.conf || fail "/etc/kv27/publish.conf is not a conffile"

# Exactly what cmake --install puts under /usr, no more and no less.
DESTDIR=$work/stage cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }
(cd "$work/stage" && find . -mindepth 1 ! -type d | sort) >"$work/installed"
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort >"$work/packaged"
diff -u "$work/installed" "$work/packaged" >&2 || fail "the package does not hold what the install rules install"

# Owners and modes, as lintian expects them.
dpkg-deb --fsys-tarfile "$deb" | tar -tv --numeric-owner |
  awk '$2 != "0/0" { print "owner " $2 ": " $6; bad = 1 }
       $1 ~ /^d/ && $1 != "drwxr-xr-x" { print "mode " $1 ": " $6; bad = 1 }
       $1 ~ /^-/ && $1 != "-rw-r--r--" && $1 != "-rwxr-xr-x" { print "mode " $1 ": " $6; bad = 1 }
       END { exit bad }' >&2 || fail "files with other owners or modes"
echo "$(basename "$deb"): $(wc -l <"$work/packaged") files, Depends: $depends"
