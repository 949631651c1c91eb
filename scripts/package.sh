#!/usr/bin/env bash
# Builds the Debian package build/package/omt_<version>_amd64.deb from the default build: the
# programs, the data folder, man pages, shell completion, the desktop entry, icon and metainfo,
# with dependencies computed from the programs (dpkg-shlibdeps).
#   --no-build       package the build tree as it is
#   --build-dir DIR  the build tree (default build/default)
#   --out DIR        where the package goes (default build/package)
set -euo pipefail
cd "$(dirname "$0")/.."
build=1
dir=build/default
out=build/package
while (($#)); do
  case "$1" in
    --no-build) build=0 ;;
    --build-dir) dir=${2:?--build-dir needs a folder}; shift ;;
    --out) out=${2:?--out needs a folder}; shift ;;
    *) echo "usage: $0 [--no-build] [--build-dir DIR] [--out DIR]" >&2; exit 2 ;;
  esac
  shift
done
if ((build)); then
  ./scripts/setup.sh
  ./scripts/build.sh default omt omtctl omt-sim omt_man
fi
[[ -f $dir/CPackConfig.cmake ]] || { echo "$0: $dir is no configured build tree" >&2; exit 1; }
mkdir -p "$out"
out=$(cd "$out" && pwd)
# cpack keeps its staging tree under the output folder; only the package is kept.
cpack --config "$dir/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log" >&2; exit 1; }
rm -rf "$out/_CPack_Packages" "$out/cpack.log"
ls "$out"/omt_*_amd64.deb
