#!/usr/bin/env bash
# Sets up, builds and runs the terminal against its built-in simulated repeater: the window when
# there is a display, otherwise every page of parameters read by the command-line console.
# Works from any folder. --no-build runs what is already built; other arguments go to omt
# (for example --auto-read). OMT_BIN_DIR names another folder of built programs.
# --fleet polls 20 simulated boards once into a SQLite database with omt-fleet and prints their
# status; the database stays in a temporary folder whose name is printed.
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
  sims=()
  stop_sims() { for p in "${sims[@]}"; do kill "$p" 2>/dev/null || true; done; }
  trap stop_sims EXIT
  echo "name,port,station,equipment,interval,params" >"$work/sites.csv"
  for i in $(seq 1 20); do
    station=$(printf '%08X' $((0x00100000 + i)))
    "$bin/omt-sim" --station "$station" --equipment 1 --alarm-every $((20 + i)) >"$work/sim$i.out" 2>&1 &
    sims+=($!)
    port=
    for _ in $(seq 1 100); do
      port=$(sed -n 's/^port: //p' "$work/sim$i.out")
      [ -n "$port" ] && break
      sleep 0.05
    done
    [ -n "$port" ] || { echo "omt-sim $i did not start: $(cat "$work/sim$i.out")" >&2; exit 1; }
    # Every fourth site reads its real-time values only.
    params=all
    ((i % 4 == 0)) && params=RT_Info
    echo "site-$(printf '%02d' "$i"),$port,$station,1,300,$params" >>"$work/sites.csv"
  done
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
