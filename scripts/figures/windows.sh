#!/usr/bin/env bash
# Measures the Windows programs' figures and prints them:
#  - the sizes of the zip and of the installer (build/windows/);
#  - one read (get upper-limit.ch1 at 9600 8N1) by kv27ctl.exe under wine
#    and by kv27ctl on Linux, against the same kv27-sim on a pty (COM1 for
#    both: wine's port map, KV27_PORTS): whole processes timed by hyperfine,
#    both commands in one hyperfine run, in each of several rounds; the
#    range of each and of their ratio.
# Run after scripts/windows/build.sh and the Linux build (kv27ctl, kv27-sim).
#
#   bash scripts/figures/windows.sh [--rounds N]
set -euo pipefail
cd "$(dirname "$0")/../.."
win_script=figures/windows.sh
# shellcheck source=scripts/windows/lib.sh
source scripts/windows/lib.sh

rounds=3
runs=10
case "${1:-}" in
  --rounds) rounds=$2 ;;
  "") ;;
  *) win_fail "usage: figures/windows.sh [--rounds N]" ;;
esac
command -v hyperfine >/dev/null || win_fail "hyperfine is missing (scripts/install-deps.sh)"
wbuild=build/windows/build
# shellcheck disable=SC1091  # written by packaging/windows/CMakeLists.txt
source "$wbuild/windows-package.env"
zip_file=build/windows/kv27-$version-win64.zip
setup=build/windows/kv27-$version-setup.exe
ctl=$PWD/build/ctl/kv27ctl
sim=$PWD/build/sim/kv27-sim
for f in "$zip_file" "$setup" "$ctl" "$sim"; do [ -e "$f" ] || win_fail "no $f"; done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kv27-windows-figures.XXXXXX")
# pids and the cleanup on exit, calc, hyper, add, range.
# shellcheck source=scripts/figures/lib.sh
source scripts/figures/lib.sh
export WINEPREFIX=$tmp/wine WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d'
# The wineserver ends before kv27-sim closes its pty.
trap 'wineserver -k 2>/dev/null || true; cleanup' EXIT

unzip -q "$zip_file" -d "$tmp/zip"
exe=$tmp/zip/kv27-$version-win64/bin/kv27ctl.exe
mkdir -p "$tmp/ports"
"$sim" --link "$tmp/ports/COM1" >"$tmp/sim.out" 2>&1 &
pids+=($!)
for _ in $(seq 600); do grep -q ': ready$' "$tmp/sim.out" && break; sleep 0.1; done
grep -q ': ready$' "$tmp/sim.out" || win_fail "kv27-sim did not get ready"
DISPLAY= wineboot --init >/dev/null 2>&1
wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /t REG_SZ /d "$tmp/ports/COM1" /f >/dev/null
wineserver -k 2>/dev/null || true
wineserver -w
# A wineserver that stays up between the runs, as a Windows system does.
wineserver -p
[ "$(wine "$exe" -p COM1 get upper-limit.ch1 | tr -d '\r')" = "$(KV27_PORTS=$tmp/ports "$ctl" -p COM1 get upper-limit.ch1)" ] ||
  win_fail "kv27ctl.exe and kv27ctl do not read the same value"

for round in $(seq "$rounds"); do
  mapfile -t ms < <(hyper "$runs" \
    "wine $exe -p COM1 get upper-limit.ch1" \
    "env KV27_PORTS=$tmp/ports $ctl -p COM1 get upper-limit.ch1")
  add wine "${ms[0]}"
  add linux "${ms[1]}"
  add ratio "$(calc %.1f "${ms[0]} / ${ms[1]}")"
  echo "round $round: kv27ctl.exe under wine ${ms[0]} ms, kv27ctl ${ms[1]} ms" >&2
done

echo "| Figure | Value |"
echo "|---|---|"
echo "| zip | $(du -k "$zip_file" | cut -f1) KiB |"
echo "| installer | $(du -k "$setup" | cut -f1) KiB |"
echo "| one read, kv27ctl.exe under wine | $(range wine) ms |"
echo "| one read, kv27ctl on Linux | $(range linux) ms |"
echo "| ratio | $(range ratio) |"
