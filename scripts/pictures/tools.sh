#!/usr/bin/env bash
# Renders the restore table, the address scan and the batch commissioning into docs/ (Chinese, and
# English with -en) on the offscreen platform (no display needed), against
# simulated modules in virtual time. Builds the renderer first.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/build.sh --target kv27-render-tool-dialogs
mkdir -p docs
QT_QPA_PLATFORM=offscreen KV27_LANG=zh build/tools/pictures/kv27-render-tool-dialogs \
  docs/restore-table.png docs/address-scan.png docs/commission.png
QT_QPA_PLATFORM=offscreen KV27_LANG=en build/tools/pictures/kv27-render-tool-dialogs \
  docs/restore-table-en.png docs/address-scan-en.png docs/commission-en.png
echo "wrote docs/restore-table*.png, docs/address-scan*.png and docs/commission*.png"
