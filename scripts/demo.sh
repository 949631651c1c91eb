#!/usr/bin/env bash
# Sets up, builds and runs the terminal against its built-in simulated repeater: the window when
# there is a display, otherwise every page of parameters read by the command-line console.
# Works from any folder. --no-build runs what is already built; other arguments go to omt
# (for example --auto-read). OMT_BIN_DIR names another folder of built programs.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=1
args=()
for a in "$@"; do
  case "$a" in
    --no-build) build=0 ;;
    *) args+=("$a") ;;
  esac
done
if ((build)); then
  (cd "$here" && ./scripts/setup.sh && ./scripts/build.sh default omt omtctl omt-sim)
fi
bin=${OMT_BIN_DIR:-$here/build/default/bin}
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$bin/omt" ]; then
  echo "Starting the window against the simulated repeater; press [AutomaticGetAll]."
  exec "$bin/omt" --demo "${args[@]}"
fi
echo "No display here: reading every parameter with omtctl instead."
echo "(For the window, run this script in a desktop session. Without one, a picture of it:"
echo " $bin/omt --demo --auto-read --screenshot window.png)"
rows=$("$bin/omtctl" --demo get 2>/dev/null)
for grid in Eqip_Info WG_Info Alarm_Info RT_Alarm SET_Info RT_Info; do
  printf '\n== %s ==\n' "$grid"
  # ID, name, value, unit; column lines up Chinese names by their display width.
  awk -F'\t' -v g="$grid" '$2 == g { printf "%s\t%s\t%s\t%s\n", $1, $3, ($4 == "" ? "-" : $4), $5 }' <<<"$rows" |
    column -t -s $'\t'
done
