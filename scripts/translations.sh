#!/usr/bin/env bash
# Refreshes translations/omt_*.ts from the sources: the window's own texts (gui/) and the texts
# of the form model and the tables it shows, marked OMT_TR("...") where no Qt is at hand.
# lupdate reads those marks as translations of the context "Window", the one the window looks
# them up in. Translate the new entries (Qt Linguist, or by hand) and commit the .ts file; the
# build turns it into the .qm.
set -euo pipefail
cd "$(dirname "$0")/.."
lupdate=${LUPDATE:-$(command -v lupdate || echo /usr/lib/qt6/bin/lupdate)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
files=()
while IFS= read -r f; do
  mkdir -p "$work/$(dirname "$f")"
  sed 's/OMT_TR(/QT_TRANSLATE_NOOP("Window", /g' "$f" >"$work/$f"
  files+=("$work/$f")
done < <(git ls-files 'console/*.h' 'console/*.cpp' 'modules/*.cpp' 'gui/*.cpp' | xargs grep -l 'OMT_TR(\|translate("Window"')
for ts in translations/omt_*.ts; do
  "$lupdate" -silent -locations none -no-obsolete "${files[@]}" -ts "$ts"
done
