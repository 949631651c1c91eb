#!/usr/bin/env bash
# ./scripts/demo.sh's window path under a virtual display, from a folder that holds no data:
# the window must appear on the display (found by its title) and its pages fill with the
# simulated repeater's parameters (omt reports the rows when it draws the window's picture).
#   demo_window_test.sh SOURCE_DIR BIN_DIR
set -euo pipefail
src=$1
bin=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export OMT_BIN_DIR=$bin
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  "$0/scripts/demo.sh" --no-build --auto-read --screenshot shot.png >out.txt 2>err.txt &
  pid=$!
  found=""
  for _ in $(seq 1 200); do
    found=$(xwininfo -root -tree 2>/dev/null | grep "直放站OMT-V01.17" | head -1 || true)
    [ -n "$found" ] && break
    sleep 0.1
  done
  echo "$found" >window.txt
  wait "$pid"
' "$src"
cat out.txt err.txt >&2
# The title bar text and the window's size on the display.
grep -q '"直放站OMT-V01.17": .* 1136x780' window.txt || { echo "no window on the display: $(cat window.txt)" >&2; exit 1; }
grep -q "Starting the window against the simulated repeater" out.txt
line=$(grep "^omt: wrote shot.png" err.txt)
for grid in Eqip_Info WG_Info Alarm_Info RT_Alarm SET_Info RT_Info; do
  rows=$(sed -n "s/.* $grid=\([0-9]*\).*/\1/p" <<<"$line")
  [ "${rows:-0}" -gt 0 ] || { echo "$grid has no rows: $line" >&2; exit 1; }
done
[ -s shot.png ]
echo "window found and filled: $line"
