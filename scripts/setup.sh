#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing the station need.
# Idempotent and non-interactive; quick when everything is already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  lld               # the quicker linker (CMakeLists.txt uses it when present)
  qt6-base-dev qt6-serialport-dev qt6-multimedia-dev libgl-dev
  libsqlite3-dev
  libpq-dev         # the PostgreSQL engine of the session
  postgresql-15 postgresql-15-orafce   # the throwaway server the tests, benchmark and demo start
  libcups2-dev      # installed printers and raw print jobs
  cups              # the print server the printer-output tests start (cupsd, lpadmin, the socket backend)
  libzint-dev       # the barcodes of the label preview
  libzxing-dev      # reads the preview's barcodes back in its tests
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

# Node.js runs the OPC UA tag server of the OPC client library's tests; a machine that already
# has node and npm (from any source) keeps them.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Instalando pacotes: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The tag server's npm packages (node-opcua, pinned in its package-lock.json), only when missing.
opc_server="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tools/opc_server"
if [ ! -f "$opc_server/node_modules/node-opcua/package.json" ]; then
  echo "Instalando o servidor OPC de teste (node-opcua)"
  (cd "$opc_server" && npm ci --no-audit --no-fund --loglevel=error)
fi
