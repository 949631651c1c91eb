#!/usr/bin/env bash
# Configures and builds one preset (default, asan, tsan, clang, fuzz); targets named after the
# preset are built alone (the demo builds only the three programs).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
shift || true
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)" "${targets[@]}"
