#!/usr/bin/env bash
# Renders the main window as scripts/demo.sh starts it (COM1 and 9600 bit/s
# selected) to docs/kv27-main-window.png (Chinese, the README's first picture)
# and docs/main-window-en.png (English) on the offscreen platform (no display
# needed). Builds the renderer first.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/build.sh --target kv27-render-main-window
mkdir -p docs
QT_QPA_PLATFORM=offscreen KV27_LANG=zh build/tools/pictures/kv27-render-main-window docs/kv27-main-window.png
QT_QPA_PLATFORM=offscreen KV27_LANG=en build/tools/pictures/kv27-render-main-window docs/main-window-en.png
echo "wrote docs/kv27-main-window.png and docs/main-window-en.png"
