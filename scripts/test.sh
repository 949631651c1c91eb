#!/usr/bin/env bash
# Sets up, checks the formatting, builds and runs every test. --sanitize also runs the ASan+UBSan
# and TSan builds and the clang build; every build treats warnings as errors. Each stage's time
# is printed as it ends, and all of them at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
sanitize=0
for a in "$@"; do
  case "$a" in
    --sanitize) sanitize=1 ;;
    *) echo "usage: $0 [--sanitize]" >&2; exit 2 ;;
  esac
done
times=()
stage() {
  local name=$1 start=$SECONDS
  shift
  echo "=== $name ==="
  "$@"
  local took=$((SECONDS - start))
  times+=("$(printf '%-16s %4d:%02d' "$name" $((took / 60)) $((took % 60)))")
  echo "=== $name: $((took / 60)) min $((took % 60)) s ==="
}
# Compiles served from the cache during this run (the counters are the cache's, kept across runs).
cache_counts() {
  command -v ccache >/dev/null || return 0
  ccache --print-stats 2>/dev/null |
    awk '$1 ~ /^(direct|preprocessed)_cache_hit$/ {h += $2} $1 == "cache_miss" {m += $2} END {print h + 0, m + 0}'
}
hits0=0
misses0=0
summary() {
  echo "=== stage times (min:s) ==="
  printf '%s\n' "${times[@]}"
  echo "total            $((SECONDS / 60)):$(printf '%02d' $((SECONDS % 60)))"
  local hits misses
  read -r hits misses <<<"$(cache_counts || echo 0 0)"
  if [[ -n $hits ]]; then
    echo "ccache while this ran (all its users): $((hits - hits0)) compiles from the cache, $((misses - misses0)) compiled"
  fi
}
trap summary EXIT
stage setup ./scripts/setup.sh
read -r hits0 misses0 <<<"$(cache_counts)"
: "${hits0:=0}" "${misses0:=0}"
stage format ./scripts/check_format.sh
presets=(default)
((sanitize)) && presets+=(asan tsan clang)
for p in "${presets[@]}"; do
  stage "$p build" ./scripts/build.sh "$p"
  stage "$p tests" ctest --preset "$p" -j "$(nproc)"
done
