# Shared by the scripts: bootstrap once, then configure and build one build tree.
# quill_build DIR [cmake options...]
set -euo pipefail
QUILL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
QUILL_JOBS=${QUILL_JOBS:-$(nproc)}

quill_bootstrap() {
  "$QUILL_ROOT/scripts/bootstrap"
}

quill_build() {
  local dir=$1; shift
  quill_bootstrap
  cmake -S "$QUILL_ROOT" -B "$QUILL_ROOT/$dir" -G Ninja \
    -DCMAKE_BUILD_TYPE="${QUILL_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
  cmake --build "$QUILL_ROOT/$dir" --parallel "$QUILL_JOBS"
}
