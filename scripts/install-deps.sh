#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing the KV27
# tool need, when they are missing. Runs apt-get as root, or through sudo when
# that works without a password prompt; otherwise says what to install.
#
#   install-deps.sh --check   only asks dpkg-query whether every package is
#                             installed (no network, no root): exit 0 when all
#                             are, 1 with the missing ones named on stderr.
#   install-deps.sh --windows [--check]
#                             the same for the Windows build and its tests
#                             (scripts/windows/build.sh, scripts/windows/test.sh)
set -euo pipefail

check=
windows=
for arg in "$@"; do
  case "$arg" in
    --check) check=1 ;;
    --windows) windows=1 ;;
    *) echo "usage: install-deps.sh [--windows] [--check]" >&2; exit 2 ;;
  esac
done

packages=(
  build-essential cmake ninja-build pkg-config python3
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev libxcb1-dev
  qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
  libqcustomplot-dev libqcustomplot2.1-qt6
  libgtest-dev libgmock-dev googletest
  libmodbus-dev mbpoll hyperfine python3-pymodbus python3-serial-asyncio
  xvfb xauth x11-apps x11-utils xdotool imagemagick desktop-file-utils
  fonts-wqy-microhei fontconfig
  clang libclang-rt-14-dev clang-format
  pandoc appstream lintian
  bash-completion zsh
  libudev-dev udev
  libmosquitto-dev mosquitto mosquitto-clients openssl
  protobuf-compiler libprotobuf-dev python3-protobuf python3-paho-mqtt
  systemd
)
# The Windows programs: cross-compiled with mingw-w64 against Qt and
# QCustomPlot built from Debian's source packages (dpkg-dev), with
# googletest from its sources; packed as a zip and an NSIS installer; tested
# under wine, on Xvfb, driven by xdotool and read through xclip, with the
# fonts the window's Chinese and Latin texts need in wine.
windows_packages=(
  g++-mingw-w64-x86-64-posix dpkg-dev googletest
  wine wine64 nsis zip unzip xvfb xauth xdotool xclip fonts-wqy-microhei fonts-wine
)
[ -z "$windows" ] || packages+=("${windows_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
if [ -n "$check" ]; then
  echo "missing Debian packages: ${missing[*]}" >&2
  exit 1
fi

echo "Installing missing packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  run=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  run=(sudo -n)
else
  echo "error: these Debian packages are missing and this user cannot install them:" >&2
  echo "  ${missing[*]}" >&2
  echo "Install them as root (apt-get install ${missing[*]}) and run this again." >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
"${run[@]}" apt-get update -qq
"${run[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
