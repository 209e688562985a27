#!/usr/bin/env bash
# Builds the station, creates a fresh embedded demo database (build/demo.db) and runs the station
# on it: the station window when there is a display, otherwise the production cycle of the demo's
# Torfresma line without a window (stop it with Ctrl+C).
#
#   scripts/demo.sh --postgres   the same on a throwaway PostgreSQL server (scripts/pg_cluster.sh),
#                                removed when the station ends
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
# Only what the demo runs: the station program and the module it loads.
cmake --build "$build" -j "$(nproc)" --target station producao_automatica
if [ "${1:-}" = --postgres ]; then
  server="$(mktemp -d /tmp/station-demo-pg.XXXXXX)"
  trap '"$root/scripts/pg_cluster.sh" stop "$server"' EXIT
  "$root/scripts/pg_cluster.sh" start "$server" >/dev/null
  set -a
  # shellcheck disable=SC1091
  . "$server/env"
  set +a
  db="$STATION_POSTGRES"
  # The demo's printer file and device ports go into the build folder.
  (cd "$build" && "$build/src/host/station" db init --db "$db" --demo)
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    "$build/src/host/station" open --db "$db"
  else
    echo
    echo "Sem tela: rodando a linha 1 (Torfresma) sem janela na porta 127.0.0.1:5100, no servidor $db."
    echo "Ctrl+C encerra, mostra o resumo e remove o servidor."
    "$build/src/host/station" run --db "$db" --line 1 || true
  fi
  exit 0
fi
db="${DEMO_DB:-$build/demo.db}"
rm -f "$db" "$db-wal" "$db-shm"
"$build/src/host/station" db init --db "$db" --demo
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$build/src/host/station" open --db "$db"
fi
echo
echo "Sem tela: rodando a linha 1 (Torfresma) sem janela na porta 127.0.0.1:5100."
echo "Em outro terminal: $build/src/host/station simulate --db $db --line 1 --count 5"
echo "Ctrl+C encerra e mostra o resumo."
exec "$build/src/host/station" run --db "$db" --line 1
