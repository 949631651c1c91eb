#!/usr/bin/env bash
# Sets up, checks the formatting, builds and runs every test. --sanitize also runs the ASan+UBSan
# and TSan builds and the clang build; every build treats warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
sanitize=0
for a in "$@"; do
  case "$a" in
    --sanitize) sanitize=1 ;;
    *) echo "usage: $0 [--sanitize]" >&2; exit 2 ;;
  esac
done
./scripts/setup.sh
./scripts/check_format.sh
presets=(default)
((sanitize)) && presets+=(asan tsan clang)
for p in "${presets[@]}"; do
  echo "=== $p build ==="
  ./scripts/build.sh "$p"
  echo "=== $p tests ==="
  ctest --preset "$p" -j "$(nproc)"
done
