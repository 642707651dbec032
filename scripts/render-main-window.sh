#!/usr/bin/env bash
# Renders the main window to docs/main-window.png (Chinese) and
# docs/main-window-en.png (English) on the offscreen platform (no display
# needed). Builds the renderer first.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh --target kv27-render-main-window
mkdir -p docs
QT_QPA_PLATFORM=offscreen KV27_LANG=zh build/tools/pictures/kv27-render-main-window docs/main-window.png
QT_QPA_PLATFORM=offscreen KV27_LANG=en build/tools/pictures/kv27-render-main-window docs/main-window-en.png
echo "wrote docs/main-window.png and docs/main-window-en.png"
