#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test with CTest; then builds the ThreadSanitizer
# tree and runs the threaded tests in it (scripts/test_tsan.sh). SKIP_TSAN=1 leaves that second tree
# out, for a quick local run; CI runs both. The tests that run on both engines (label "postgres")
# get a throwaway PostgreSQL server, started here and removed at the end.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen

server="$(mktemp -d /tmp/station-pg.XXXXXX)"
trap '"$root/scripts/pg_cluster.sh" stop "$server"' EXIT
"$root/scripts/pg_cluster.sh" start "$server" > /dev/null
set -a
# shellcheck disable=SC1091
. "$server/env"
set +a
echo "PostgreSQL de teste: $STATION_POSTGRES"
(cd "$build" && ctest --output-on-failure -j "$(nproc)" "$@")
if [ "${SKIP_TSAN:-0}" = 1 ]; then
  echo "ThreadSanitizer: skipped (SKIP_TSAN=1)"
  exit 0
fi
"$root/scripts/test_tsan.sh"
