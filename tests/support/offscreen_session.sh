# shellcheck shell=bash
# What the tests of the whole programs without a display share; sourced after
# `set -euo pipefail`, it gives:
#   work          a folder removed at the end, with the program in `pid`
#                 killed first
#   fail MESSAGE  the failure, on stderr, and the end of the test
work=$(mktemp -d)
pid=
cleanup() {
  # shellcheck disable=SC2317  # run by the trap
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
  # shellcheck disable=SC2317
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
