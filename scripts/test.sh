#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test with CTest; then builds the ThreadSanitizer
# tree and runs the threaded tests in it (scripts/test_tsan.sh). SKIP_TSAN=1 leaves that second tree
# out, for a quick local run; CI runs both.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
(cd "$build" && ctest --output-on-failure -j "$(nproc)" "$@")
if [ "${SKIP_TSAN:-0}" = 1 ]; then
  echo "ThreadSanitizer: skipped (SKIP_TSAN=1)"
  exit 0
fi
"$root/scripts/test_tsan.sh"
