#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for building, testing and running the terminal.
set -euo pipefail
pkgs=(build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
      qt6-base-dev qt6-charts-dev libqt6opengl6-dev clang clang-format libclang-rt-14-dev xvfb xauth x11-utils openbox fonts-noto-cjk fonts-wqy-microhei socat ser2net bsdextrautils ccache
      scdoc dpkg-dev file appstream desktop-file-utils  # the man pages; the package and its checks
      qt6-l10n-tools                                    # the English translation
      libsqlite3-dev sqlite3 libpq-dev postgresql)     # the fleet poller's stores and their tests
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
