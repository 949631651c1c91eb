#!/usr/bin/env bash
# A two-layer tree with one arrow of each kind: the script must list exactly the two bad ones.
set -euo pipefail
script=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
cd "$tree"
mkdir -p cmake low high app
cat > cmake/OmtTargets.cmake <<'T'
set(OMT_ALLOWED_omt_low "")
set(OMT_ALLOWED_omt_high "omt_low")
T
echo 'omt_library(omt_low SOURCES x.cpp)' > low/CMakeLists.txt
echo 'omt_library(omt_high SOURCES a.cpp)' > high/CMakeLists.txt
echo 'add_executable(tool main.cpp)' > app/CMakeLists.txt
touch app/tool.h high/a.h
printf '#include "low/x.h"\n#include "high/a.h"\n#include <vector>\n' > high/a.cpp
printf '#include "high/a.h"\n' > low/x.h
printf '  #  include "app/tool.h"\n#include "low/gone.h"\n' > low/x.cpp
printf '#include "high/a.h"\n#include "low/x.h"\n' > app/main.cpp

status=0
out=$(bash "$script" "$tree") || status=$?
expected='low/x.cpp -> app/tool.h (omt_low reaches into app/, which is no library)
low/x.h -> high/a.h (omt_low may not use omt_high)
2 arrows the layer table does not allow'
if [[ $status -ne 1 || "$out" != "$expected" ]]; then
  echo "exit $status, output:"
  echo "$out"
  exit 1
fi
echo ok
