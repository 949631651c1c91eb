#!/usr/bin/env bash
# The window on a laptop's 1366 x 768 display, with a window manager where one is installed: it
# starts inside the screen, its minimum size leaves room for a panel (1366 x 700), and a run
# that closed at 1300 x 900 with the splitter dragged does not raise that minimum.
#   laptop_window_test.sh BIN_DIR
set -euo pipefail
bin=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# omt keeps its settings beside itself where it may write there: a copy of its own, with the data.
cp "$bin/omt" "$work/omt"
for f in EG_menu.txt EC_menu.txt TestMod.txt 机型文件 firmware; do ln -s "$bin/$f" "$work/$f"; done
export WORK=$work
xvfb-run -a -s "-screen 0 1366x768x24" bash -c '
  if command -v openbox >/dev/null; then openbox >/dev/null 2>&1 & sleep 1; fi
  look() {  # starts omt, prints its size hints and its place, ends it
    "$WORK/omt" >>"$WORK/out.txt" 2>&1 &
    pid=$!
    id=""
    for _ in $(seq 1 150); do
      id=$(xwininfo -root -tree 2>/dev/null | grep "直放站OMT-V01.17" | head -1 | awk "{print \$1}" || true)
      [ -n "$id" ] && break
      sleep 0.1
    done
    sleep 1
    xprop -id "$id" WM_NORMAL_HINTS
    xwininfo -id "$id"
    kill "$pid"
    wait "$pid" || true
  }
  look >"$WORK/first.txt"
  printf "[Session]\r\nWindow=50,104,1300,900\r\nSplitter=1000\r\n" >"$WORK/omt.INI"
  look >"$WORK/restored.txt"
'
cat "$work/out.txt" >&2
fail() { echo "$*" >&2; cat "$work/first.txt" "$work/restored.txt" >&2; exit 1; }
minimum() { sed -n "s/.*program specified minimum size: \([0-9]*\) by \([0-9]*\).*/\1 \2/p" "$1"; }
value() { sed -n "s/^ *$2: *\(-\?[0-9]*\).*/\1/p" "$1" | head -1; }
read -r mw mh <<<"$(minimum "$work/first.txt")"
[ -n "${mw:-}" ] || fail "no minimum size"
((mw <= 1366 && mh <= 700)) || fail "minimum ${mw}x${mh} does not fit 1366 x 700"
[ "$(minimum "$work/restored.txt")" = "$mw $mh" ] || fail "the minimum changed after a restore at 1300 x 900"
for run in first restored; do
  x=$(value "$work/$run.txt" "Absolute upper-left X") y=$(value "$work/$run.txt" "Absolute upper-left Y")
  w=$(value "$work/$run.txt" Width) h=$(value "$work/$run.txt" Height)
  ((x >= 0 && y >= 0 && x + w <= 1366 && y + h <= 768)) || fail "$run: the window ${w}x${h}+$x+$y leaves the screen"
done
echo "minimum ${mw}x${mh}; the window fits the screen at first and after a restore"
