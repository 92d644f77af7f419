#!/usr/bin/env bash
# The 24-hour simulated soak with heap figures, on the release build.
# Usage: bench/soak/run.sh [HOURS]   (default 24; prints the hourly heap in use and the fault figures)
set -euo pipefail
cd "$(dirname "$0")/../.."
hours=${1:-24}

cmake --preset release >/dev/null
cmake --build --preset release --target zelvora-soak-bench >/dev/null

run_dir=$(mktemp -d)
trap 'rm -rf "$run_dir"' EXIT
mkdir -p "$run_dir/runtime" && chmod 700 "$run_dir/runtime"
HOME="$run_dir" XDG_RUNTIME_DIR="$run_dir/runtime" QT_QPA_PLATFORM=offscreen \
  build/release/bench/soak/zelvora-soak-bench "$hours"
