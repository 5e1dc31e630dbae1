# Shared set-up of the PDF/A benchmarks: the shared data and a built einvoice-check.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
shared=${QDX_SHARED_DIR:-$root/../shared}
if [ -z "${QDX_SHARED_DIR:-}" ] && [ ! -d "$shared" ]; then
  # a linked worktree: the shared data lies beside the main checkout
  common=$(git -C "$root" rev-parse --path-format=absolute --git-common-dir 2>/dev/null || true)
  [ -n "$common" ] && shared=$(dirname "$(dirname "$common")")/shared
fi
[ -d "$shared" ] || { echo "shared data not found at $shared (set QDX_SHARED_DIR)" >&2; exit 2; }
shared=$(cd "$shared" && pwd)
check=${EINVOICE_CHECK:-$build/app/einvoice-check}
if [ -z "${EINVOICE_CHECK:-}" ]; then
  if [ ! -f "$build/build.ninja" ]; then
    "$root/scripts/install-deps.sh"
    cmake -S "$root" -B "$build" -G Ninja >/dev/null
  fi
  cmake --build "$build" --target einvoice-check pdf-xpansion >/dev/null
fi
