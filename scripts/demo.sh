#!/usr/bin/env bash
# Sets up, builds and runs the terminal's main job.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh default
bin=build/default/bin
echo "=== serial ports offered ==="
"$bin/omtctl" ports
echo "=== a query and its reply over a pseudo-terminal ==="
"$bin/omtctl" linkdemo
