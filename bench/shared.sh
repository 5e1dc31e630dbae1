# Pieces the benchmark scripts share (sourced): where the shared data lie, and
# the Debian packages a script needs beyond scripts/install-deps.sh.

# The shared data folder: QDX_SHARED_DIR, ../shared beside the checkout, or
# beside the main checkout of a linked worktree.
qdx_shared_dir() {
  local root=$1 shared=${QDX_SHARED_DIR:-$1/../shared}
  if [ -z "${QDX_SHARED_DIR:-}" ] && [ ! -d "$shared" ]; then
    local common
    common=$(git -C "$root" rev-parse --path-format=absolute --git-common-dir 2>/dev/null || true)
    [ -n "$common" ] && shared=$(dirname "$(dirname "$common")")/shared
  fi
  [ -d "$shared" ] || { echo "shared data not found at $shared (set QDX_SHARED_DIR)" >&2; return 2; }
  (cd "$shared" && pwd)
}

# Installs the named Debian packages that are missing.
qdx_install() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}
