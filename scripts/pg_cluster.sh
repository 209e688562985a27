#!/usr/bin/env bash
# A throwaway PostgreSQL server for tests, benchmarks and the demo, in a folder of its own.
#
#   scripts/pg_cluster.sh start FOLDER   creates the cluster there, starts it on a free port of
#                                        127.0.0.1 with the orafce extension in database "station",
#                                        and writes FOLDER/env: the variables that name it
#                                        (STATION_POSTGRES, PGPASSFILE)
#   scripts/pg_cluster.sh halt FOLDER    stops it at once, as a crash would, keeping its data
#   scripts/pg_cluster.sh resume FOLDER  starts a halted server again on its port
#   scripts/pg_cluster.sh stop FOLDER    stops it and removes the folder
#
# initdb and the server refuse to run as root: under root they run as the user "nobody". The
# login "station" has a password kept only in FOLDER/pgpass (mode 600), which libpq reads through
# PGPASSFILE; it never goes on a command line.
set -euo pipefail

command="${1:-}"
folder="${2:-}"
if [ -z "$command" ] || [ -z "$folder" ]; then
  echo "uso: $0 start|halt|resume|stop PASTA" >&2
  exit 2
fi

bindir="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
if [ -z "$bindir" ] || [ ! -x "$bindir/initdb" ]; then
  echo "PostgreSQL não instalado (rode scripts/setup.sh)" >&2
  exit 1
fi

as_server() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u nobody -- "$@"
  else
    "$@"
  fi
}

case "$command" in
start)
  mkdir -p "$folder"
  folder="$(cd "$folder" && pwd)"
  password="$(head -c 18 /dev/urandom | base64 | tr -d '/+=')"
  printf '%s\n' "$password" > "$folder/initdb.pw"
  if [ "$(id -u)" -eq 0 ]; then
    chown nobody "$folder" "$folder/initdb.pw"
  fi
  chmod 700 "$folder"
  chmod 600 "$folder/initdb.pw"
  as_server "$bindir/initdb" -D "$folder/data" -U station --auth=scram-sha-256 \
    --pwfile="$folder/initdb.pw" -E UTF8 --locale=C.UTF-8 --no-sync > "$folder/initdb.log" 2>&1 || {
    cat "$folder/initdb.log" >&2
    exit 1
  }
  rm -f "$folder/initdb.pw"
  # A port that nothing listens on; another program may take it before the server does, so the
  # start is tried a few times.
  started=0
  for attempt in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 40000))
    if as_server "$bindir/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w -t 30 \
      -o "-p $port -k $folder -c listen_addresses=127.0.0.1 -c max_connections=60" start > /dev/null; then
      started=1
      break
    fi
  done
  if [ "$started" -ne 1 ]; then
    cat "$folder/server.log" >&2
    exit 1
  fi
  # The password file belongs to whoever runs the clients (tests, the station), not the server.
  if [ "$(id -u)" -eq 0 ]; then
    chmod 755 "$folder"
  fi
  printf '127.0.0.1:%s:*:station:%s\n' "$port" "$password" > "$folder/pgpass"
  chmod 600 "$folder/pgpass"
  export PGPASSFILE="$folder/pgpass"
  psql -X -q -h 127.0.0.1 -p "$port" -U station -d postgres -v ON_ERROR_STOP=1 \
    -c "CREATE DATABASE station" > /dev/null
  psql -X -q -h 127.0.0.1 -p "$port" -U station -d station -v ON_ERROR_STOP=1 \
    -c "CREATE EXTENSION orafce" > /dev/null
  {
    printf 'STATION_POSTGRES=%q\n' "postgresql://station@127.0.0.1:$port/station"
    printf 'PGPASSFILE=%q\n' "$folder/pgpass"
  } > "$folder/env"
  cat "$folder/env"
  ;;
halt)
  # The server stops at once, as a crash or a power cut would; `resume` starts it again on the
  # same port (the fault drills and the tests of a server that goes away).
  as_server "$bindir/pg_ctl" -D "$folder/data" -m immediate -w stop > /dev/null
  ;;
resume)
  port="$(sed -n 's/^STATION_POSTGRES=.*:\([0-9]*\)\/station$/\1/p' "$folder/env")"
  as_server "$bindir/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w -t 30 \
    -o "-p $port -k $folder -c listen_addresses=127.0.0.1 -c max_connections=60" start > /dev/null
  ;;
stop)
  if [ -d "$folder/data" ]; then
    as_server "$bindir/pg_ctl" -D "$folder/data" -m immediate -w stop > /dev/null 2>&1 || true
  fi
  rm -rf "$folder"
  ;;
*)
  echo "uso: $0 start|halt|resume|stop PASTA" >&2
  exit 2
  ;;
esac
