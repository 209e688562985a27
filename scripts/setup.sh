#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing the station need.
# Idempotent and non-interactive; quick when everything is already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-serialport-dev qt6-multimedia-dev libgl-dev
  libsqlite3-dev
  libpq-dev         # the PostgreSQL engine of the session
  postgresql-15 postgresql-15-orafce   # the throwaway server the tests, benchmark and demo start
  libcups2-dev      # installed printers and raw print jobs
  cups              # the print server the printer-output tests start (cupsd, lpadmin, the socket backend)
  fonts-dejavu-core
  valgrind
  libtsan2          # the ThreadSanitizer tree (comes with g++ too; named because the tests need it)
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Instalando pacotes: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
