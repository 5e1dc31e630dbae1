# Shared set-up of the differential scripts: the Debian packages the official pipeline and the harness need,
# and the two targets they run.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
source "$root/bench/shared.sh"
shared=$(qdx_shared_dir "$root")
[ -d "$shared/einvoice" ] || { echo "shared data not found at $shared (set QDX_SHARED_DIR)" >&2; exit 2; }
qdx_install default-jre-headless libsaxonhe-java libxml2-utils qpdf python3 python3-lxml hyperfine

if [ ! -f "$build/build.ninja" ]; then
  "$root/scripts/install-deps.sh"
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" --target einvoice-check make_hybrids >/dev/null
