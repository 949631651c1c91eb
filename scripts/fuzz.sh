#!/usr/bin/env bash
# Builds the fuzz preset and runs every libFuzzer target (or the ones named) for SECONDS each.
# Each target starts from its corpus in fuzz/corpus/<target>/; inputs that reach new code are
# merged back there, so the replay in ctest keeps what the fuzzing found. Crashes are kept under
# build/fuzz/artifacts/<target>/ and make the script exit 1.
#   scripts/fuzz.sh [SECONDS] [TARGET ...]     FUZZ_JOBS=N runs N targets at a time (default: cores)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=60
if [[ $# -gt 0 && $1 =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
./scripts/setup.sh
./scripts/build.sh fuzz >/dev/null
bin=build/fuzz/bin
targets=("$@")
if ((${#targets[@]} == 0)); then
  for f in fuzz/*.cmake; do targets+=("$(basename "$f" .cmake)"); done
fi
for t in "${targets[@]}"; do
  [[ -x $bin/fuzz_$t ]] || { echo "no fuzz target: $t" >&2; exit 2; }
done
jobs=${FUZZ_JOBS:-$(nproc)}
logs=build/fuzz/logs
mkdir -p "$logs"

run_one() {
  local t=$1 work=build/fuzz/work/$1 art=build/fuzz/artifacts/$1/
  # What an earlier run found was reported then; this run's count starts empty.
  rm -rf "$art"
  mkdir -p "$work" "$art" "fuzz/corpus/$t"
  local extra=()
  [[ -f fuzz/$t.dict ]] && extra+=("-dict=fuzz/$t.dict")
  "$bin/fuzz_$t" "$work" "fuzz/corpus/$t" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$art" "${extra[@]}" >"$logs/$t.log" 2>&1 || true
  # The repository keeps the hand-named seeds plus a minimal set of found inputs that covers
  # everything the seeds and the work corpus reach (files named by their SHA-1, as libFuzzer does).
  local min
  min=$(mktemp -d)
  if "$bin/fuzz_$t" -merge=1 "$min" "fuzz/corpus/$t" "$work" >"$logs/$t.merge.log" 2>&1; then
    find "fuzz/corpus/$t" -maxdepth 1 -type f -regextype posix-extended -regex '.*/[0-9a-f]{40}' -delete
    local seeds
    seeds=$(find "fuzz/corpus/$t" -maxdepth 1 -type f -exec sha1sum {} + | cut -d' ' -f1)
    for f in "$min"/*; do
      [[ -f $f ]] || continue
      grep -qx "$(basename "$f")" <<<"$seeds" || cp "$f" "fuzz/corpus/$t/"
    done
  fi
  rm -rf "$min"
}

running=0
for t in "${targets[@]}"; do
  echo "fuzzing $t for ${seconds}s"
  run_one "$t" &
  running=$((running + 1))
  if ((running >= jobs)); then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

status=0
printf '%-20s %14s %10s %8s\n' target executions exec/s crashes
for t in "${targets[@]}"; do
  runs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$logs/$t.log" | grep -oE '[0-9]+$' || echo 0)
  rate=$(grep -oE 'stat::average_exec_per_sec: *[0-9]+' "$logs/$t.log" | grep -oE '[0-9]+$' || echo 0)
  crashes=$(find "build/fuzz/artifacts/$t" -type f | wc -l)
  printf '%-20s %14s %10s %8s\n' "$t" "$runs" "$rate" "$crashes"
  ((crashes == 0)) || status=1
done
exit $status
