#!/usr/bin/env bash
# Measures the headless run against its floor, each process on its own:
#  - CPU per 1.5 s tick, from two run lengths (SHORT and LONG seconds) so that start-up and shutdown cancel out;
#  - peak resident set and the Qt GUI libraries mapped at the end of the run;
# for the simulated run (unit emulated inside the process), the run over the BlueZ radio against
# zelvora-fake-bluez (unit emulated in another process, as a real unit is), and a bare Qt Core + D-Bus +
# Network + Bluetooth process ticking every 1.5 s (the floor).
# Usage: bench/runner/headless-footprint.sh [SHORT LONG]   (default 30 90; builds the release preset first)
set -euo pipefail
cd "$(dirname "$0")/../.."
short=${1:-30}
long=${2:-90}

cmake --preset release >/dev/null
cmake --build --preset release --target zelvora zelvora-fake-bluez zelvora-bare-headless >/dev/null

run_dir=$(mktemp -d)
bus_pid=
fake_pid=
cleanup() {
  [ -n "$fake_pid" ] && kill "$fake_pid" 2>/dev/null || true
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null || true
  rm -rf "$run_dir"
}
trap cleanup EXIT
mkdir -p "$run_dir/runtime" && chmod 700 "$run_dir/runtime"

# A private system bus with the fake BlueZ on it, for the run over the real radio code.
bus_output=$(dbus-daemon --config-file=tests/fakes/bluez/system-bus.conf --print-address=1 --print-pid=1 --fork)
export DBUS_SYSTEM_BUS_ADDRESS=$(sed -n 1p <<<"$bus_output")
bus_pid=$(sed -n 2p <<<"$bus_output")
build/release/tests/fakes/bluez/zelvora-fake-bluez --unit ZelvoraSim-3 >"$run_dir/fake-bluez.log" 2>&1 &
fake_pid=$!
for _ in $(seq 50); do grep -q '^ready$' "$run_dir/fake-bluez.log" && break; sleep 0.1; done

HOME="$run_dir" XDG_CONFIG_HOME="$run_dir/config" XDG_DATA_HOME="$run_dir/data" \
XDG_RUNTIME_DIR="$run_dir/runtime" \
dbus-run-session -- /usr/bin/python3 - "$short" "$long" build/release <<'PY'
import os, subprocess, sys, threading
short, long, build = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
zelvora = f"{build}/runner/zelvora"
gui_libs = ("libQt6Gui", "libQt6Widgets", "libQt6Charts", "libQt6OpenGL", "libX11", "libxcb", "libGL")

def run(cmd, seconds):
    """Runs one process for SECONDS; returns its CPU seconds, the running program's peak RSS (MiB), the process's
    peak RSS (MiB, which counts `zelvora` before it replaced itself), output lines and GUI libraries."""
    proc = subprocess.Popen(cmd + ["--duration", str(seconds)], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    lines, libs, peak = [], set(), [0.0]
    def maps():
        # Read the mappings and the program's peak (VmHWM: since its exec) shortly before the run ends, when
        # everything it loads is loaded.
        threading.Event().wait(max(seconds - 3, 1))
        try:
            with open(f"/proc/{proc.pid}/maps") as f:
                for line in f:
                    name = os.path.basename(line.split()[-1]) if len(line.split()) > 5 else ""
                    libs.update(lib for lib in gui_libs if name.startswith(lib))
            with open(f"/proc/{proc.pid}/status") as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        peak[0] = int(line.split()[1]) / 1024
        except OSError:
            pass
    reader = threading.Thread(target=maps, daemon=True)
    reader.start()
    for line in proc.stdout:
        lines.append(line.rstrip())
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    reader.join()
    return usage.ru_utime + usage.ru_stime, peak[0], usage.ru_maxrss / 1024, lines, sorted(libs)

cases = [
    ("zelvora --headless --simulate", [zelvora, "--headless", "--simulate", "--connect", "ZelvoraSim-3", "--mode", "auto"]),
    ("zelvora --headless, BlueZ radio", [zelvora, "--headless", "--connect", "ZelvoraSim-3", "--mode", "auto"]),
    ("bare Core+DBus+Network+Bluetooth", [f"{build}/bench/runner/zelvora-bare-headless"]),
]
ticks = (long - short) / 1.5
results = {}
for label, cmd in cases:
    cpu_short, _, _, _, _ = run(cmd, short)
    cpu_long, rss, process_rss, lines, libs = run(cmd, long)
    per_tick = 1000 * (cpu_long - cpu_short) / ticks
    results[label] = (per_tick, rss)
    print(f"{label}: {per_tick:.2f} ms CPU per tick ({cpu_short:.2f} s over {short} s, {cpu_long:.2f} s over "
          f"{long} s), peak RSS {rss:.1f} MiB (the process, `zelvora` before its exec included: {process_rss:.1f} MiB), "
          f"GUI libraries mapped: {', '.join(libs) or 'none'}", flush=True)
    if lines and not label.startswith("bare"):
        print(f"  last status line: {lines[-1]}", flush=True)
floor_tick, floor_rss = results["bare Core+DBus+Network+Bluetooth"]
for label, (per_tick, rss) in results.items():
    if not label.startswith("bare"):
        print(f"{label} against the floor: {per_tick - floor_tick:+.2f} ms per tick, "
              f"{rss / floor_rss:.2f}× its peak RSS", flush=True)
PY
