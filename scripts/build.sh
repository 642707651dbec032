#!/usr/bin/env bash
# Installs what is missing, then configures and builds the KV27 tool, the
# simulated module and the tests into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
# The package list is kept in scripts/install-deps.sh; its --check asks
# dpkg-query about each package, which takes no network and no root. Only
# when one is missing does the installer run.
if ! bash scripts/install-deps.sh --check; then
  bash scripts/install-deps.sh
fi
# The configuration is the preset "normal" of CMakePresets.json, as for the
# tests: a warning is an error there. KV27_WERROR=OFF builds with a compiler
# newer than Debian 12's that warns where it did not.
cmake --preset normal ${KV27_WERROR:+-DKV27_WERROR="$KV27_WERROR"} >/dev/null
cmake --build --preset normal "$@"
