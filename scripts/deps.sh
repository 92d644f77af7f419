#!/usr/bin/env bash
# Installs the Debian 12 packages Zelvora needs to build, run and test.
# Every dependency of the project is listed here, once.
set -euo pipefail

PACKAGES=(
  # toolchain
  g++ cmake ninja-build pkg-config
  # Qt 6: core, widgets, charts (needs the OpenGL dev package), Bluetooth, D-Bus, test
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-charts-dev qt6-connectivity-dev
  # credential store
  qtkeychain-qt6-dev gnome-keyring dbus
  # JSON, tests, benchmarks
  nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  # zlib: the history file is inflated with a hard cap
  zlib1g-dev
  # account service
  libcpp-httplib-dev libssl-dev libsqlite3-dev libpqxx-dev libpq-dev libsodium-dev postgresql
  libmicrohttpd-dev
  # fuzz targets (scripts/fuzz.sh): clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-14-dev
  # headless display, fonts for Chinese text
  xvfb xauth fonts-noto-cjk
  # the window driven through the accessibility tree (tests/runner/window_atspi_test.py)
  at-spi2-core python3-pyatspi
  # the bundled "kuaile" font is joined from an npm package's subsets (scripts/fonts.sh)
  python3-fonttools
  # Debian packages (scripts/package.sh, tests/package): dependencies found by dpkg-shlibdeps, lintian
  dpkg-dev lintian
  # manual pages written from each program's --help at build time
  help2man
)
# npm may come with a Node.js installed another way; Debian's package only where there is none.
if ! command -v npm >/dev/null 2>&1; then
  PACKAGES+=(npm)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exec bash "$(dirname "$0")/fonts.sh"
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Zelvora needs these Debian packages: ${missing[*]}" >&2
  echo "Install them with:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

exec bash "$(dirname "$0")/fonts.sh"
