#!/usr/bin/env bash
# Installs what is missing, builds the release build and runs Zelvora.
# Extra arguments go to the program instead (see `scripts/run.sh --help`).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)" --target zelvora

exe=build/release/runner/zelvora
if [ $# -gt 0 ]; then
  exec "$exe" "$@"
fi
# Without a display: the headless run, printing one status line per update (Ctrl-C stops it).
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "$(uname)" != Darwin ]; then
  echo "No display: running headless, one status line per update (Ctrl-C to stop)."
  set -- --headless
fi
# The real radio when this computer has a Bluetooth adapter, otherwise the built-in simulated cooling unit.
if compgen -G "/sys/class/bluetooth/hci*" >/dev/null; then
  echo "Bluetooth adapter found: using the real radio."
  exec "$exe" "$@"
fi
echo "No Bluetooth adapter: using the simulated cooling unit ZelvoraSim-3."
exec "$exe" "$@" --simulate --connect ZelvoraSim-3 --mode auto
