#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test with CTest, building the ThreadSanitizer tree
# meanwhile; then runs the threaded tests in that tree (scripts/test_tsan.sh). SKIP_TSAN=1 leaves
# that second tree out, for a quick local run; CI runs both. The tests that run on both engines (label "postgres")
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
if [ "${SKIP_TSAN:-0}" = 1 ]; then
  (cd "$build" && ctest --output-on-failure -j "$(nproc)" "$@")
  echo "ThreadSanitizer: skipped (SKIP_TSAN=1)"
  exit 0
fi

# The ThreadSanitizer tree builds while these tests run: they spend much of their time waiting on
# peers and timers, and the build takes what processor they leave, at the lowest priority.
tsan_log="$(mktemp /tmp/station-tsan-build.XXXXXX)"
nice -n 19 "$root/scripts/test_tsan.sh" build >"$tsan_log" 2>&1 &
tsan_build=$!
trap 'kill "$tsan_build" 2>/dev/null || true; "$root/scripts/pg_cluster.sh" stop "$server"' EXIT
status=0
(cd "$build" && ctest --output-on-failure -j "$(nproc)" "$@") || status=$?
if ! wait "$tsan_build"; then
  cat "$tsan_log"
  echo "ThreadSanitizer: the instrumented tree did not build" >&2
  exit 1
fi
tail -n 1 "$tsan_log"
rm -f "$tsan_log"
[ "$status" -eq 0 ] || exit "$status"
"$root/scripts/test_tsan.sh" run
