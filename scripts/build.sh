#!/usr/bin/env bash
# Installs what the build needs and builds into BUILD_DIR (default: build).
# SANITIZE=address,undefined builds with sanitizers (default dir: build-sanitize).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
if [ -n "${SANITIZE:-}" ]; then
  build=${BUILD_DIR:-$root/build-sanitize}
  extra=(-DQDX_SANITIZE="$SANITIZE" -DCMAKE_BUILD_TYPE=Debug)
else
  build=${BUILD_DIR:-$root/build}
  extra=()
fi
cmake -S "$root" -B "$build" -G Ninja "${extra[@]}" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
