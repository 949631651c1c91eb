#!/usr/bin/env bash
# Regenerates the shipped data files in data/ from the UTF-8 sources beside this script.
# The program reads GBK text with Windows line ends, so each source is converted with iconv and
# given CR LF line ends. Edit the sources, run this, and commit both.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/../../data"
cd "$here"
mkdir -p "$out/机型文件"
find . -name '*.txt' -print0 | while IFS= read -r -d '' src; do
  dst="$out/${src#./}"
  iconv -f UTF-8 -t GBK "$src" | sed 's/$/\r/' > "$dst.tmp"
  mv "$dst.tmp" "$dst"
  echo "wrote ${dst#"$here/../../"}"
done
