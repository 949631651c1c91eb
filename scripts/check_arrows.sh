#!/usr/bin/env bash
# Lists every #include from a library's folder into a folder whose library the layer table in
# cmake/OmtTargets.cmake does not allow it to use (or into a folder that is no library: a program,
# a tool, the tests). One line per arrow, then their count; exits 1 when there is any.
# Usage: scripts/check_arrows.sh [ROOT]   (ROOT: the source tree, by default this one)
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

# The folder of each CMakeLists.txt and the library it builds ("-" for a folder that builds none).
declare -A lib_of
while IFS= read -r f; do
  dir=${f#./}
  dir=${dir%/CMakeLists.txt}
  [[ $dir == CMakeLists.txt ]] && continue
  name=$(sed -n 's/^omt_library(\([A-Za-z0-9_]*\).*/\1/p' "$f" | head -n1)
  lib_of[$dir]=${name:--}
done < <(find . -name CMakeLists.txt -not -path './build*' -not -path './.git/*' | sort)

declare -A allowed
while IFS= read -r line; do
  name=$(sed 's/^set(OMT_ALLOWED_\([A-Za-z0-9_]*\) .*/\1/' <<<"$line")
  allowed[$name]=";$(sed 's/^[^"]*"\([^"]*\)".*/\1/' <<<"$line");"
done < <(grep '^set(OMT_ALLOWED_' cmake/OmtTargets.cmake)

# The nearest folder of PATH (or above it) with a CMakeLists.txt, "" for none.
owner() {
  local d=$1
  while [[ $d == */* ]]; do
    d=${d%/*}
    [[ -n ${lib_of[$d]+x} ]] && { echo "$d"; return; }
  done
  echo ""
}

count=0
while IFS= read -r file; do
  file=${file#./}
  from_dir=$(owner "$file")
  [[ -z $from_dir ]] && continue
  from=${lib_of[$from_dir]}
  [[ $from == - ]] && continue
  while IFS= read -r inc; do
    [[ -e $inc ]] || continue
    to_dir=$(owner "$inc")
    [[ $to_dir == "$from_dir" ]] && continue
    to=${lib_of[$to_dir]:--}
    if [[ $to == - ]]; then
      echo "$file -> $inc ($from reaches into ${to_dir:-the top}/, which is no library)"
    elif [[ ${allowed[$from]-} != *";$to;"* ]]; then
      echo "$file -> $inc ($from may not use $to)"
    else
      continue
    fi
    count=$((count + 1))
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find . \( -name '*.h' -o -name '*.cpp' \) -not -path './build*' -not -path './.git/*' | sort)

echo "$count arrows the layer table does not allow"
[[ $count -eq 0 ]]
