#!/usr/bin/env bash
# Sets up, builds and runs the terminal against its built-in simulated repeater: the window when
# there is a display, otherwise every page of parameters read by the command-line console.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh default
bin=build/default/bin
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$bin/omt" ]; then
  echo "Starting the window against the simulated repeater; press [AutomaticGetAll]."
  exec "$bin/omt" --demo
fi
echo "No display here: reading every parameter with omtctl instead."
echo "(For the window, run this script in a desktop session, or: xvfb-run $bin/omt --demo)"
cd "$bin"
./omtctl --demo get 2>/dev/null | awk -F'\t' '
  $2 != grid { grid = $2; printf "\n== %s ==\n", grid }
  { printf "%-8s %-28s %-24s %s\n", $1, $3, $4, $5 }'
