#!/usr/bin/env bash
# Tries the Debian package on a clean Debian 12, as a user's machine gets it:
#  1. makes a fresh root with debootstrap --variant=minbase from the Debian
#     source that this machine's own APT configuration names (the bare root is
#     kept as build/package-test/root-*.tar for the next run);
#  2. installs the package there with apt-get install ./kv27_....deb, so that
#     APT resolves its dependencies (man-db is installed first, as on a
#     desktop, so that the manual pages are found);
#  3. runs inside the root: kv27ctl --version; kv27ctl's bash completion,
#     sourced from where the package installs it; kv27-sim on a pseudo-terminal
#     with a /dev/pts of the root's own; kv27ctl get all and set against it;
#     man -w for each program; the window under Xvfb for five seconds, by its
#     caption, with the simulated module as COM1, then once in English
#     (KV27_LANG=en), each finding every translation it looks for;
#     the publishing service's user (in dialout), its configuration's owner
#     and mode, the unit installed disabled;
#  4. purges the package and checks that none of its files is left, nor the
#     service's user and group;
#  5. ends every process it started in the root and undoes every mount, also
#     when a step fails.
#
#   bash scripts/package/test.sh [PACKAGE.deb]
#
# The package defaults to the one scripts/package/build.sh made in build/. Needs
# root (debootstrap, chroot, mount) and installs debootstrap when missing.
set -euo pipefail
cd "$(dirname "$0")/../.."

say() { echo "package-test.sh: $*"; }
fail() { echo "package-test.sh: FAIL: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, chroot and mount)"
arch=$(dpkg --print-architecture)
if [ $# -ge 1 ]; then
  deb=$1
else
  debs=(build/kv27_*_"$arch".deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] ||
    fail "expected one build/kv27_*_$arch.deb (bash scripts/package/build.sh makes it), found: ${debs[*]}"
  deb=${debs[0]}
fi
[ -f "$deb" ] || fail "no package $deb"
deb_name=$(basename "$deb")
package=$(dpkg-deb --field "$deb" Package)

export DEBIAN_FRONTEND=noninteractive
if ! command -v debootstrap >/dev/null; then
  say "installing debootstrap"
  apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
fi

# --- The Debian 12 sources that this machine's APT uses ----------------------
# shellcheck source=scripts/apt-sources.sh
source scripts/apt-sources.sh
sources=$(apt_sources)
mirror=$(awk '$2 == "bookworm" { print $1; exit }' <<<"$sources")
[ -n "$mirror" ] || fail "this machine's APT configuration names no Debian 12 (bookworm) source"

# What of this machine's APT settings the root needs to reach the same
# sources the same way: proxies and the checks of the Release files' dates.
apt_settings=$(apt-config dump | grep -E '^Acquire::(https?::Proxy|Check-Valid-Until|Check-Date)' || true)
proxy=$(apt-config dump | sed -n 's/^Acquire::http::Proxy "\(.*\)";$/\1/p')
[ -n "$proxy" ] && export http_proxy=$proxy

# --- A fresh root, and everything to undo ------------------------------------
work=build/package-test
mkdir -p "$work"
work=$(cd "$work" && pwd)
root=
mounts=()
root_pids=()

# shellcheck disable=SC2317  # run by the traps
cleanup() {
  local status=$? pid i
  trap - EXIT INT TERM HUP
  for pid in "${root_pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${root_pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}" 2>/dev/null ||
      echo "package-test.sh: could not unmount ${mounts[i]}" >&2
  done
  if [ -n "$root" ]; then
    # Whatever else is still mounted in the root (debootstrap mounts /proc
    # while it works), the deepest first.
    local mount
    while IFS= read -r mount; do
      umount "$mount" 2>/dev/null || umount -l "$mount" 2>/dev/null || true
    done < <(awk -v root="$root/" 'index($2, root) == 1 { print $2 }' /proc/mounts | sort -r)
    if grep -qF " $root/" /proc/mounts; then
      echo "package-test.sh: mounts are left under $root; it is not removed" >&2
      status=1
    else
      rm -rf "$root"
    fi
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

root=$(mktemp -d "$work/root.XXXXXX")
cache=$work/root-$(printf '%s minbase bookworm %s' "$mirror" "$arch" | sha256sum | cut -c1-16).tar
started=$SECONDS
if [ -f "$cache" ]; then
  say "root from $(basename "$cache") (a bare debootstrap of an earlier run)"
  tar -xf "$cache" -C "$root"
else
  say "debootstrap --variant=minbase bookworm from the machine's Debian source"
  debootstrap --variant=minbase --arch="$arch" bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -20 "$work/debootstrap.log" >&2; fail "debootstrap failed (log: $work/debootstrap.log)"; }
  tar -cf "$cache.part" -C "$root" . && mv "$cache.part" "$cache"
fi
say "root ready in $((SECONDS - started)) s"

# The same sources and settings as this machine; no services start in a root.
awk '{ printf "deb %s", $1; for (i = 2; i <= NF; i++) printf " %s", $i; print "" }' <<<"$sources" \
  >"$root/etc/apt/sources.list"
rm -f "$root"/etc/apt/sources.list.d/*
[ -z "$apt_settings" ] || printf '%s\n' "$apt_settings" >"$root/etc/apt/apt.conf.d/90machine"
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

mount_in_root() {  # TYPE SOURCE TARGET [OPTIONS]
  mount -t "$1" ${4:+-o "$4"} "$2" "$root$3" || return 1
  mounts+=("$root$3")
}
mount_in_root proc proc /proc || fail "cannot mount /proc in the root"
# A pseudo-terminal instance of the root's own: its ptys are not this machine's.
mount_in_root devpts devpts /dev/pts newinstance,ptmxmode=0666,mode=0620,gid=5 ||
  fail "cannot mount a devpts instance in the root"
mount_in_root tmpfs tmpfs /dev/shm mode=1777 || fail "cannot mount /dev/shm in the root"

# Runs a command in the root with a plain environment of its own. Started
# with & from a subshell that execs, so that $! is the program itself.
in_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}
start_in_root() {
  exec chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"
}
apt_in_root() { in_root apt-get -q -y -o Dpkg::Use-Pty=0 "$@" >>"$work/apt.log" 2>&1 ||
  { tail -30 "$work/apt.log" >&2; fail "apt-get $* failed in the root (log: $work/apt.log)"; }; }
: >"$work/apt.log"

# --- Install ------------------------------------------------------------------
started=$SECONDS
apt_in_root update
apt_in_root install --no-install-recommends man-db
cp "$deb" "$root/tmp/$deb_name"
chmod 644 "$root/tmp/$deb_name"
say "apt-get install ./$deb_name"
in_root sh -c "cd /tmp && apt-get -q -y -o Dpkg::Use-Pty=0 install ./$deb_name" >>"$work/apt.log" 2>&1 ||
  { tail -30 "$work/apt.log" >&2; fail "apt-get install ./$deb_name failed in the root"; }
in_root dpkg-query -W -f='${Status}' "$package" | grep -q "install ok installed" ||
  fail "$package is not installed after apt-get install"
installed_files=$(in_root dpkg -L "$package")
say "installed with its dependencies in $((SECONDS - started)) s: $(in_root dpkg-query -W -f='${Installed-Size}' "$package") KiB for $package, $(in_root dpkg-query -f '.\n' -W | wc -l) packages in the root"

has_ctl=0
in_root test -x /usr/bin/kv27ctl && has_ctl=1
ctl_skip() { say "SKIPPED: $* (the package has no /usr/bin/kv27ctl)"; }

# --- kv27ctl --version ------------------------------------------------------------
if [ "$has_ctl" -eq 1 ]; then
  version=$(in_root kv27ctl --version) || fail "kv27ctl --version failed"
  grep -qF "$(dpkg-deb --field "$deb" Version | sed 's/-[^-]*$//')" <<<"$version" ||
    fail "kv27ctl --version says '$version', not the package's version"
  say "kv27ctl --version: $version"
else
  ctl_skip "kv27ctl --version"
fi

# --- kv27ctl's completion, as a user's bash loads it ------------------------------
if [ "$has_ctl" -eq 1 ]; then
  grep -qx /usr/share/bash-completion/completions/kv27ctl <<<"$installed_files" ||
    fail "the package installs no bash completion"
  grep -qx /usr/share/zsh/vendor-completions/_kv27ctl <<<"$installed_files" ||
    fail "the package installs no zsh completion"
  # The root's bash, with the completion file sourced as bash-completion's
  # loader does: kv27ctl is completed by it, and "get upp" gives the two
  # upper limits.
  completed=$(in_root bash --norc -c '
    source /usr/share/bash-completion/completions/kv27ctl
    complete -p kv27ctl || exit 1
    COMP_WORDS=(kv27ctl get upp); COMP_CWORD=2; COMP_LINE="kv27ctl get upp"; COMP_POINT=${#COMP_LINE}
    _kv27ctl kv27ctl upp get
    echo "${COMPREPLY[*]}"') || fail "the installed bash completion does not load: $completed"
  grep -q -- "-F _kv27ctl kv27ctl" <<<"$completed" || fail "complete -p kv27ctl says: $completed"
  [ "$(tail -n 1 <<<"$completed")" = "upper-limit.ch1 upper-limit.ch2" ] ||
    fail "kv27ctl get upp completes to: $(tail -n 1 <<<"$completed")"
  say "bash completion: $(head -n 1 <<<"$completed"); get upp -> $(tail -n 1 <<<"$completed")"
else
  ctl_skip "kv27ctl's bash completion"
fi

# --- kv27-sim on a pseudo-terminal ------------------------------------------------
mkdir -p "$root/tmp/kv27-ports"
mkfifo "$root/tmp/kv27-sim.out"
start_in_root kv27-sim --link /tmp/kv27-ports/COM1 --rate 9600 --address 1 >"$root/tmp/kv27-sim.out" 2>&1 &
root_pids+=($!)
exec {from_sim}<"$root/tmp/kv27-sim.out"
ready=
while IFS= read -r -t 60 line <&"$from_sim"; do
  case "$line" in *ready) ready=$line; break ;; esac
done
[ -n "$ready" ] || fail "kv27-sim did not get ready within 60 s in the root"
# Whatever else it says goes to a log, so that it never blocks on the pipe.
cat <&"$from_sim" >"$work/kv27-sim.log" &
exec {from_sim}<&-
pts=$(grep -oE '/dev/pts/[0-9]+' <<<"$ready" | head -n 1)
[ -n "$pts" ] || fail "kv27-sim named no terminal: $ready"
in_root test -c "$pts" || fail "$pts is not a terminal in the root"
say "kv27-sim: $ready"

# --- kv27ctl against it -------------------------------------------------------------
if [ "$has_ctl" -eq 1 ]; then
  all=$(in_root kv27ctl -p "$pts" get all) || fail "kv27ctl -p $pts get all failed: $all"
  for name in upper-limit.ch1 lower-limit.ch2 input-type.ch1 address rate hardware-id; do
    grep -qE "^ *$name\b" <<<"$all" || fail "kv27ctl get all shows no $name:"$'\n'"$all"
  done
  in_root kv27ctl -p "$pts" set upper-limit.ch1=12.5 || fail "kv27ctl set upper-limit.ch1=12.5 failed"
  value=$(in_root kv27ctl -p "$pts" get upper-limit.ch1) || fail "kv27ctl get upper-limit.ch1 failed"
  grep -qE '^ *upper-limit\.ch1 *= *12\.5([^0-9]|$)' <<<"$value" ||
    fail "after set upper-limit.ch1=12.5, get shows: $value"
  # A port that is not there is exit status 3.
  status=0
  in_root kv27ctl -p /dev/pts/999 get address >/dev/null 2>&1 || status=$?
  [ "$status" -eq 3 ] || fail "kv27ctl on a missing port ended with $status, not 3"
  say "kv27ctl get all: $(wc -l <<<"$all") lines; set upper-limit.ch1=12.5 read back as 12.5"
else
  ctl_skip "kv27ctl get all and set against kv27-sim"
fi

# --- The publishing service -----------------------------------------------------------
# Its user, of its own group and in dialout, reads the configuration that
# nobody else reads; the unit is there and disabled.
in_root getent passwd kv27-publish >/dev/null || fail "the package made no user kv27-publish"
groups=$(in_root id -nG kv27-publish) || fail "id kv27-publish failed"
for group in kv27-publish dialout; do
  grep -qw "$group" <<<"$groups" || fail "kv27-publish is not in $group: $groups"
done
conf_mode=$(in_root stat -c '%U:%G %a' /etc/kv27/publish.conf) || fail "no /etc/kv27/publish.conf"
[ "$conf_mode" = "root:kv27-publish 640" ] || fail "/etc/kv27/publish.conf is $conf_mode, not root:kv27-publish 640"
enabled=$(in_root systemctl is-enabled kv27-publish.service 2>&1) || true
[ "$enabled" = disabled ] || fail "kv27-publish.service is '$enabled' after the install, not disabled"
say "kv27-publish.service installed disabled; its user kv27-publish in ${groups// /, }; publish.conf $conf_mode"

# --- Manual pages ---------------------------------------------------------------------
pages=(kv27 kv27-sim)
if [ "$has_ctl" -eq 1 ]; then pages+=(kv27ctl); else ctl_skip "man -w kv27ctl"; fi
for page in "${pages[@]}"; do
  path=$(in_root man -w "$page") || fail "man -w $page finds no page"
  [ "$path" = "/usr/share/man/man1/$page.1.gz" ] || fail "man -w $page gives $path"
done
say "man -w finds ${pages[*]}"

# --- The window under Xvfb ----------------------------------------------------------
# The Chinese texts need a CJK font, which the package depends on.
[ -n "$(in_root fc-list :lang=zh family)" ] || fail "no Chinese font in the root after installing $package"
apt_in_root install --no-install-recommends xvfb xauth x11-utils x11-apps
display=:27
rm -f "$root/tmp/.X11-unix/X27" "$root/tmp/.X27-lock"
# -noreset: the server does not reset when its last client leaves, so the
# next program does not meet it resetting.
start_in_root Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
root_pids+=($!)
for _ in $(seq 100); do [ -S "$root/tmp/.X11-unix/X27" ] && break; sleep 0.1; done
[ -S "$root/tmp/.X11-unix/X27" ] || fail "Xvfb did not start in the root: $(tail -5 "$work/xvfb.log")"
x_in_root() { in_root DISPLAY="$display" "$@"; }
mkdir -p "$root/tmp/kv27-runtime"
chmod 700 "$root/tmp/kv27-runtime"

# The mapped top-level window with the caption $1.
main_window() {
  local id
  for id in $(x_in_root xwininfo -root -children 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
    x_in_root xprop -id "$id" _NET_WM_NAME 2>/dev/null |
      grep -qxF "_NET_WM_NAME(UTF8_STRING) = \"$1\"" || continue
    x_in_root xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && echo "$id" && return 0
  done
  return 1
}
# Starts kv27 with the environment $1 (KV27_LANG=...), waits for its main
# window captioned $2, keeps it up $3 seconds, ends it with SIGTERM; the
# program must find every translation it looks for.
window_test() {
  local lang=$1 caption=$2 hold=$3 suffix=${1#KV27_LANG=} tool_pid window='' status=0 held=''
  suffix=${suffix:+-$suffix}
  local log=$work/kv27$suffix.log
  start_in_root DISPLAY="$display" XDG_RUNTIME_DIR=/tmp/kv27-runtime KV27_PORTS=/tmp/kv27-ports \
    ${lang:+"$lang"} kv27 >"$log" 2>&1 &
  tool_pid=$!
  root_pids+=("$tool_pid")
  for _ in $(seq 120); do
    kill -0 "$tool_pid" 2>/dev/null || fail "kv27 ${lang} ended before its main window showed: $(tail -5 "$log")"
    window=$(main_window "$caption") && break
    sleep 0.5
  done
  [ -n "$window" ] || fail "kv27 ${lang}: no window captioned '$caption' within 60 s"
  if [ "$hold" -gt 0 ]; then
    sleep "$hold"  # the time the window has to stay up, not a wait for anything
    kill -0 "$tool_pid" 2>/dev/null || fail "kv27 ${lang} ended within $hold s of its main window"
    main_window "$caption" >/dev/null || fail "kv27 ${lang}: the main window was gone after $hold s"
    held=" for $hold s"
    # A picture to look at, when this machine can convert it.
    if x_in_root xwd -root -silent >"$work/window.xwd" 2>/dev/null && command -v convert >/dev/null; then
      convert "xwd:$work/window.xwd" "$work/window$suffix.png" 2>/dev/null &&
        say "screenshot: $work/window$suffix.png"
    fi
    rm -f "$work/window.xwd"
  fi
  kill -TERM "$tool_pid"
  wait "$tool_pid" || status=$?
  [ "$status" -eq 0 ] || fail "kv27 ${lang} ended with status $status on SIGTERM: $(tail -5 "$log")"
  if grep -q 'translation .* not found' "$log"; then
    fail "kv27 ${lang}: $(grep 'translation .* not found' "$log")"
  fi
  say "kv27 ${lang:+$lang }showed '$caption'$held under Xvfb and ended on SIGTERM"
}
# The captions of ui/Product.h and its English in translations/kv27_en.ts.
window_test "" 'KV27 调试软件 HTTPS://WWW.VELMORA.EXAMPLE/ V1.1' 5
window_test KV27_LANG=en 'KV27 Configuration Tool HTTPS://WWW.VELMORA.EXAMPLE/ V1.1' 2

# --- Purge ------------------------------------------------------------------------------
apt_in_root purge "$package"
state=$(in_root dpkg-query -W -f='${Status}' "$package" 2>/dev/null) || true
case "$state" in
  "" | *not-installed) ;;
  *) fail "$package is still known to dpkg after apt-get purge: $state" ;;
esac
left=()
while IFS= read -r path; do
  [ -n "$path" ] && [ "$path" != "/." ] || continue
  if [ -d "$root$path" ] && [ ! -L "$root$path" ]; then
    # A directory may stay only when another package has it too.
    in_root dpkg-query -S "$path" >/dev/null 2>&1 || left+=("$path/")
  elif [ -L "$root$path" ] && [ -d "$root$path" ]; then
    # /lib of the unit's /lib/systemd/system: the merged /usr's own link to
    # usr/lib, which dpkg keeps as it is and no package of files makes.
    :
  elif [ -e "$root$path" ] || [ -L "$root$path" ]; then
    left+=("$path")
  fi
done <<<"$installed_files"
[ ${#left[@]} -eq 0 ] || fail "left after apt-get purge $package: ${left[*]}"
! in_root getent passwd kv27-publish >/dev/null || fail "the user kv27-publish is left after apt-get purge"
! in_root getent group kv27-publish >/dev/null || fail "the group kv27-publish is left after apt-get purge"
say "apt-get purge $package left none of its $(wc -l <<<"$installed_files") paths"
say "all steps passed"
