#!/usr/bin/env bash
# Configures and builds the project in build/ (or $BUILD_DIR).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh"
# Line tables only (-g1): stack traces and sanitizer reports keep their files and lines, and the
# build takes about half the time full debug information costs. DEBUG_INFO=full gives -g.
debug="-g1"
[ "${DEBUG_INFO:-}" = full ] && debug="-g"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 $debug -DNDEBUG" >/dev/null
cmake --build "$build" -j "$(nproc)"
