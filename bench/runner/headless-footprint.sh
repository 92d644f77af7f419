#!/usr/bin/env bash
# Measures the headless simulated run: peak resident memory and CPU time over a fixed duration.
# Usage: bench/runner/headless-footprint.sh [SECONDS]   (default 120; builds the release preset first)
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-120}

cmake --preset release >/dev/null
cmake --build --preset release --target zelvora >/dev/null

run_dir=$(mktemp -d)
trap 'rm -rf "$run_dir"' EXIT
mkdir -p "$run_dir/runtime" && chmod 700 "$run_dir/runtime"

HOME="$run_dir" XDG_CONFIG_HOME="$run_dir/config" XDG_DATA_HOME="$run_dir/data" \
XDG_RUNTIME_DIR="$run_dir/runtime" \
/usr/bin/python3 - "$seconds" build/release/runner/zelvora <<'PY'
import resource, subprocess, sys
seconds, exe = int(sys.argv[1]), sys.argv[2]
cmd = ["dbus-run-session", "--", exe, "--headless", "--simulate", "--connect", "ZelvoraSim-3",
       "--mode", "auto", "--duration", str(seconds)]
with open("/dev/null", "w") as devnull:
    lines = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=devnull, check=True, text=True).stdout.splitlines()
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
cpu = usage.ru_utime + usage.ru_stime
print(f"status lines: {len(lines)}")
print(f"last line: {lines[-1] if lines else '-'}")
print(f"peak RSS: {usage.ru_maxrss / 1024:.1f} MiB (largest child process)")
print(f"CPU time: {cpu:.2f} s over {seconds} s = {100 * cpu / seconds:.2f} % of one core")
PY
