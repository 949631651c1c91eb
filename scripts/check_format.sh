#!/usr/bin/env bash
# Fails when a C++ source of the project differs from what .clang-format makes of it.
# Fix with: clang-format -i FILE...
set -euo pipefail
cd "$(dirname "$0")/.."
format=clang-format
command -v clang-format-14 >/dev/null && format=clang-format-14
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
  mapfile -t files < <(find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
fi
if ! "$format" --dry-run --Werror "${files[@]}"; then
  echo "Formatting differs from .clang-format (see above); run: $format -i <files>" >&2
  exit 1
fi
echo "Formatting: ${#files[@]} files as .clang-format wants them."
