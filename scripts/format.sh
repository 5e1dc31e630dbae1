#!/usr/bin/env bash
# Lays the C++ sources out as .clang-format says (clang-format from Debian).
#   scripts/format.sh            formats the given files, or every tracked C++ file
#   scripts/format.sh --check    lists the files that differ and fails when there are any
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if ! command -v clang-format >/dev/null; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends clang-format
fi
check=false
if [ "${1:-}" = "--check" ]; then check=true; shift; fi
if [ $# -gt 0 ]; then files=("$@"); else mapfile -t files < <(git ls-files '*.cpp' '*.h'); fi
status=0
for f in "${files[@]}"; do
  if $check; then
    if ! clang-format --style=file "$f" | cmp -s - "$f"; then echo "$f"; status=1; fi
  else
    clang-format --style=file -i "$f"
  fi
done
exit $status
