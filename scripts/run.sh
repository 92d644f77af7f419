#!/usr/bin/env bash
# Installs what is missing, builds the release build and runs Zelvora.
# Extra arguments go to the program (see `zelvora --help`).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)" --target zelvora

exe=build/release/runner/zelvora
if [ $# -gt 0 ]; then
  exec "$exe" "$@"
fi
# No window yet: the headless run with the built-in simulated cooling unit.
echo "Running headless with the simulated cooling unit (Ctrl-C to stop)."
exec "$exe" --headless --simulate --connect ZelvoraSim-3 --mode auto
