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
# KV27_WERROR=ON (the test script sets it) makes a warning an error.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV27_WERROR="${KV27_WERROR:-OFF}" >/dev/null
cmake --build build "$@"
