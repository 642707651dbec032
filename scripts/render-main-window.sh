#!/usr/bin/env bash
# Renders the main window to docs/main-window.png on the offscreen platform
# (no display needed). Builds the renderer first.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build --target kv27-render-main-window
mkdir -p docs
QT_QPA_PLATFORM=offscreen build/ui/kv27-render-main-window docs/main-window.png
echo "wrote docs/main-window.png"
