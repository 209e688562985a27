#!/usr/bin/env bash
# Builds the station and runs it on a fresh embedded demo database (demo.db in the build folder).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/build.sh"
db="${DEMO_DB:-$build/demo.db}"
rm -f "$db" "$db-wal" "$db-shm"
"$build/src/host/station" db init --db "$db" --demo
