# Shared set-up of the PDF/A benchmarks: the shared data and a built einvoice-check.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
source "$root/bench/shared.sh"
shared=$(qdx_shared_dir "$root")
check=${EINVOICE_CHECK:-$build/app/einvoice-check}
if [ -z "${EINVOICE_CHECK:-}" ]; then
  if [ ! -f "$build/build.ninja" ]; then
    "$root/scripts/install-deps.sh"
    cmake -S "$root" -B "$build" -G Ninja >/dev/null
  fi
  cmake --build "$build" --target einvoice-check pdf-xpansion >/dev/null
fi
