#!/usr/bin/env bash
# Configures and builds one preset (default, asan, tsan, clang, fuzz); targets named after the
# preset are built alone (the demo builds only the three programs).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
# ccache settings for this project's builds only (the user's own configuration is left alone):
# compiles that use a precompiled header are cached only with this sloppiness, and paths are
# taken relative to the tree so that another clone of it hits the same cache.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_BASEDIR=$PWD
export CCACHE_NOHASHDIR=1
shift || true
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)" "${targets[@]}"
