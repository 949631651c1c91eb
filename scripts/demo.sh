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
rows=$(./omtctl --demo get 2>/dev/null)
for grid in Eqip_Info WG_Info Alarm_Info RT_Alarm SET_Info RT_Info; do
  printf '\n== %s ==\n' "$grid"
  # ID, name, value, unit; column lines up Chinese names by their display width.
  awk -F'\t' -v g="$grid" '$2 == g { printf "%s\t%s\t%s\t%s\n", $1, $3, ($4 == "" ? "-" : $4), $5 }' <<<"$rows" |
    column -t -s $'\t'
done
