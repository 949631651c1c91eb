#!/usr/bin/env bash
# Sets up, builds and runs the terminal against its built-in simulated repeater: the window when
# there is a display, otherwise every page of parameters read by the command-line console.
# Works from any folder. --no-build runs what is already built; other arguments go to omt
# (for example --auto-read). OMT_BIN_DIR names another folder of built programs.
# --fleet polls 20 simulated boards (omt-sim --boards 20) once into a SQLite database with
# omt-fleet and prints their status; the database stays in a temporary folder whose name is
# printed. It exits as omt-fleet does (0: every board answered).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=1
fleet=0
args=()
for a in "$@"; do
  case "$a" in
    --no-build) build=0 ;;
    --fleet) fleet=1 ;;
    *) args+=("$a") ;;
  esac
done
if ((build)); then
  (cd "$here" && ./scripts/setup.sh && ./scripts/build.sh default omt omtctl omt-sim omt-fleet)
fi
bin=${OMT_BIN_DIR:-$here/build/default/bin}

if ((fleet)); then
  work=$(mktemp -d -t omt-fleet-demo.XXXXXX)
  # One simulator serves the fleet: 20 boards, each on a pseudo-terminal of its own.
  "$bin/omt-sim" --boards 20 --station 00100001 --equipment 1 >"$work/boards.txt" 2>&1 &
  sim=$!
  trap 'kill "$sim" 2>/dev/null || true' EXIT
  for _ in $(seq 1 200); do
    grep -q '^ready:' "$work/boards.txt" && break
    kill -0 "$sim" 2>/dev/null || { echo "omt-sim did not start: $(cat "$work/boards.txt")" >&2; exit 1; }
    sleep 0.05
  done
  echo "name,port,station,equipment,interval,params" >"$work/sites.csv"
  # "board K port PATH station HEX8 equipment N fault KIND"; every fourth site reads its real-time
  # values only.
  awk '$1 == "board" { printf "site-%02d,%s,%s,%s,300,%s\n", $2 + 1, $4, $6, $8, ($2 % 4 == 3 ? "RT_Info" : "all") }' \
    "$work/boards.txt" >>"$work/sites.csv"
  cd "$work"
  echo "Polling 20 simulated boards once into $work/fleet.db"
  rc=0
  "$bin/omt-fleet" run sites.csv --once --db sqlite:fleet.db || rc=$?
  echo
  "$bin/omt-fleet" status --db sqlite:fleet.db | column -t -s $'\t'
  echo
  echo "Readings: $bin/omt-fleet export --db sqlite:$work/fleet.db --since $(date -u +%F) --csv"
  exit "$rc"
fi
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
