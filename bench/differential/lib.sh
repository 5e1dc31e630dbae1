# Shared set-up of the differential scripts: the Debian packages the official pipeline and the harness need,
# and the two targets they run.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
shared=${QDX_SHARED_DIR:-$root/../shared}
if [ -z "${QDX_SHARED_DIR:-}" ] && [ ! -d "$shared" ]; then
  # a linked worktree: the shared data lies beside the main checkout
  common=$(git -C "$root" rev-parse --path-format=absolute --git-common-dir 2>/dev/null || true)
  [ -n "$common" ] && shared=$(dirname "$(dirname "$common")")/shared
fi
[ -d "$shared/einvoice" ] || { echo "shared data not found at $shared (set QDX_SHARED_DIR)" >&2; exit 2; }
shared=$(cd "$shared" && pwd)

need=(default-jre-headless libsaxonhe-java libxml2-utils qpdf python3 python3-lxml hyperfine)
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [ ! -f "$build/build.ninja" ]; then
  "$root/scripts/install-deps.sh"
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" --target einvoice-check make_hybrids >/dev/null
