#!/usr/bin/env bash
# The service as the package installs it: kv27-publish.service passes
# systemd-analyze verify in a root of the installed tree (its program found
# there, the system's own units beside it) without a word, runs kv27ctl
# publish with the example configuration as a user of its own in dialout,
# restarts on failure and is installed disabled; the checker itself is seen
# to refuse a unit with a fault. The example configuration is one kv27ctl
# publish runs with. The maintainer scripts are valid shell.
#   service_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source_dir=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/kv27-service.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

root=$work/root
DESTDIR=$root cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }
unit=$root/lib/systemd/system/kv27-publish.service
[ -f "$unit" ] || fail "kv27-publish.service is not installed in /lib/systemd/system"
[ -f "$root/etc/kv27/publish.conf" ] || fail "the example /etc/kv27/publish.conf is not installed"
# A root with /usr merged, as Debian 12's, and the targets the unit names
# from this system's systemd.
mkdir -p "$root/usr/lib"
cp -a "$root/lib/." "$root/usr/lib/"
rm -rf "${root:?}/lib"
ln -s usr/lib "$root/lib"
cp -a --no-clobber /lib/systemd/system/. "$root/usr/lib/systemd/system/"
unit=$root/usr/lib/systemd/system/kv27-publish.service

# systemd-analyze verify says a fault it can step over ("ignoring") only
# on its output, so any word at all fails.
verify() {
  (cd "$work" && systemd-analyze verify --man=no --root="$root" kv27-publish.service) >"$work/verify.log" 2>&1 &&
    [ ! -s "$work/verify.log" ]
}
verify || { cat "$work/verify.log" >&2; fail "systemd-analyze verify refuses kv27-publish.service"; }

value() { sed -n "s/^$1=//p" "$unit"; }
expect() { [ "$(value "$1")" = "$2" ] || fail "$1 is '$(value "$1")', not '$2'"; }
expect ExecStart "/usr/bin/kv27ctl publish --config /etc/kv27/publish.conf"
expect User kv27-publish
expect SupplementaryGroups dialout
expect Restart on-failure
expect WantedBy multi-user.target
state=$(systemctl --root="$root" is-enabled kv27-publish.service 2>&1) || true
[ "$state" = disabled ] || fail "the service is '$state' once installed, not disabled"

# The checker bites: a key misspelt, a value it does not know, the program
# missing; each is refused.
cp "$unit" "$work/unit.good"
for fault in 's/^User=/Usr=/' 's/^Restart=on-failure/Restart=sometimes/' 's|/usr/bin/kv27ctl|/usr/bin/kv27ctl-missing|'; do
  sed "$fault" "$work/unit.good" >"$unit"
  ! verify || fail "systemd-analyze verify takes the unit with '$fault'"
done

# The example configuration, as installed, is one kv27ctl publish takes: its
# name and rate with kv27-sim in place of its line and a broker of the
# test's own, two samples and a clean end.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\n' "$port" >"$work/mosquitto.conf"
pids=()
end() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap end EXIT
"$(command -v mosquitto || echo /usr/sbin/mosquitto)" -c "$work/mosquitto.conf" >"$work/mosquitto.log" 2>&1 &
pids+=($!)
"$build/sim/kv27-sim" --link "$work/module" >"$work/sim.log" 2>&1 &
pids+=($!)
up() { [ -e "$work/module" ] && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }
for _ in $(seq 600); do up && break; sleep 0.1; done
up || fail "mosquitto or kv27-sim did not start: $(cat "$work/mosquitto.log" "$work/sim.log")"
status=0
"$root/usr/bin/kv27ctl" -p "$work/module" publish --config "$root/etc/kv27/publish.conf" \
  --broker "mqtt://127.0.0.1:$port" --count 2 --interval 0 >"$work/publish.out" 2>"$work/publish.err" || status=$?
[ "$status" -eq 0 ] || fail "kv27ctl publish with the example configuration: status $status, $(cat "$work/publish.err")"
grep -q ' as hall-1$' "$work/publish.err" || fail "the example's name is not taken: $(cat "$work/publish.err")"
grep -q ': 2 samples, 2 published' "$work/publish.out" || fail "two samples were not published: $(cat "$work/publish.out")"

for script in postinst prerm postrm; do
  sh -n "$source_dir/packaging/debian/$script" || fail "packaging/debian/$script is not valid shell"
done
if command -v shellcheck >/dev/null; then
  shellcheck -s sh "$source_dir"/packaging/debian/{postinst,prerm,postrm} || fail "shellcheck finds faults"
fi
echo "kv27-publish.service verified, disabled, as kv27-publish in dialout; the checker refused 3 faulty units;" \
  "the example configuration published 2 samples"
