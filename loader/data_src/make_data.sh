#!/usr/bin/env bash
# Regenerates the demo firmware images in data/firmware/ with the generator beside this script.
# Edit sample_firmware.cpp, run this from a configured tree, and commit both.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$here/../.."
build="${1:-$top/build/default}"
cmake --build "$build" --target omt-make-firmware
"$build/bin/omt-make-firmware" "$top/data/firmware"
