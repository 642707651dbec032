#!/usr/bin/env bash
# Photographs the live trend for the README: the real program and kv27-sim
# with --wave 30 on a private Xvfb, the trend read every 0.5 s for a minute,
# in Chinese (docs/trend.png) and in English (docs/trend-en.png). Needs the
# build (bash scripts/build.sh) and takes about a minute.
set -euo pipefail
cd "$(dirname "$0")/../.."
shots=$(mktemp -d "${TMPDIR:-/tmp}/kv27-shots.XXXXXX")
trap 'rm -rf "$shots"' EXIT
bash tests/app/xvfb_trend_test.sh build "$shots/zh" zh 30 60 0.5 &
zh=$!
bash tests/app/xvfb_trend_test.sh build "$shots/en" en 30 60 0.5 &
en=$!
wait "$zh"
wait "$en"
mkdir -p docs
cp "$shots/zh/kv27-trend.png" docs/trend.png
cp "$shots/en/kv27-trend-en.png" docs/trend-en.png
echo "wrote docs/trend.png and docs/trend-en.png"
