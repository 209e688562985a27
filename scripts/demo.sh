#!/usr/bin/env bash
# Builds the station, creates a fresh embedded demo database (build/demo.db) and runs the station
# on it: the station window when there is a display, otherwise the production cycle of the demo's
# Torfresma line without a window (stop it with Ctrl+C).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/build.sh"
db="${DEMO_DB:-$build/demo.db}"
rm -f "$db" "$db-wal" "$db-shm"
"$build/src/host/station" db init --db "$db" --demo
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$build/src/host/station" open --db "$db"
fi
echo
echo "Sem tela: rodando a linha 1 (Torfresma) sem janela na porta 127.0.0.1:5100."
echo "Envie a leitura da linha 1 acima por TCP para essa porta; Ctrl+C encerra."
exec "$build/src/host/station" run --db "$db" --line 1
