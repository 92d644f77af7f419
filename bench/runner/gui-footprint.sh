#!/usr/bin/env bash
# Measures the window run on the simulated unit (connected, automatic mode) under Xvfb, in a session whose
# panel (zelvora-fake-tray-host) reads the tray icon and tool tip on every change, as desktop panels do:
#  - launch to first paint of the window;
#  - peak RSS and CPU over SECONDS with the window shown;
#  - the same with the window hidden in the tray (--minimized);
#  - hidden again on a desktop with no tray host (the icon is then never drawn);
# and beside each, the floor: a bare Qt Widgets window with one line chart, a tray icon and a 1.5 s timer
# (bench/runner/BareWindow.cpp), shown and hidden in the same session, with Zelvora's ratio to it.
# Usage: bench/runner/gui-footprint.sh [SECONDS]   (default 120; builds the release preset first)
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-120}

# The bundled font is built into the program: without it (a fresh clone), the window measured is not the one
# that ships. Does nothing once the font is there.
bash scripts/fonts.sh
cmake --preset release >/dev/null
cmake --build --preset release --target zelvora zelvora-fake-tray-host zelvora-bare-window >/dev/null

run_dir=$(mktemp -d)
trap 'rm -rf "$run_dir"' EXIT
mkdir -p "$run_dir/runtime" && chmod 700 "$run_dir/runtime"

HOME="$run_dir" XDG_CONFIG_HOME="$run_dir/config" XDG_DATA_HOME="$run_dir/data" \
XDG_RUNTIME_DIR="$run_dir/runtime" QT_QPA_PLATFORM=xcb \
xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session -- \
/usr/bin/python3 - "$seconds" build/release/runner/zelvora build/release/tests/fakes/trayhost/zelvora-fake-tray-host \
  build/release/bench/runner/zelvora-bare-window <<'PY'
import os, subprocess, sys, time, threading
seconds, exe, host_exe, bare_exe = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
tick = os.sysconf("SC_CLK_TCK")
settle = 15  # connection and the first automatic-mode command come within this

def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / tick

def peak_rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return float("nan")

def run(extra, label, program=None):
    cmd = [exe, "--simulate", "--connect", "ZelvoraSim-3", "--mode", "auto"] + extra if program is None \
        else [program] + extra
    start = time.monotonic()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    first_paint = [None]
    def read():
        for line in proc.stderr:
            if first_paint[0] is None and "first paint" in line:
                first_paint[0] = (time.monotonic() - start) * 1000
    threading.Thread(target=read, daemon=True).start()
    time.sleep(settle)
    cpu0, t0 = cpu_seconds(proc.pid), time.monotonic()
    time.sleep(seconds)
    cpu1, t1 = cpu_seconds(proc.pid), time.monotonic()
    rss = peak_rss_mib(proc.pid)
    share = 100 * (cpu1 - cpu0) / (t1 - t0)
    print(f"{label}: peak RSS {rss:.1f} MiB, CPU {cpu1 - cpu0:.2f} s over {t1 - t0:.0f} s = {share:.2f} % of one core",
          flush=True)
    ended = time.monotonic()
    proc.terminate()
    proc.wait(timeout=120)
    print(f"{label}: SIGTERM to exit {time.monotonic() - ended:.1f} s", flush=True)
    figures[label] = (rss, share)
    return first_paint[0]

figures = {}
def compare(label, floor):
    (rss, share), (floor_rss, floor_share) = figures[label], figures[floor]
    cpu = f"{share / floor_share:.2f}×" if floor_share > 0 else "n/a"
    print(f"{label} against {floor}: {rss / floor_rss:.2f}× the resident set, {cpu} the CPU", flush=True)

# The panel is up before the application: Qt looks for a tray host once, when the tray icon is made.
host = subprocess.Popen([host_exe], stdout=subprocess.PIPE, text=True)
if host.stdout.readline().strip() != "ready":
    sys.exit("the tray host did not start")
paint = run([], "window shown")
print(f"launch to first paint: {paint:.0f} ms" if paint is not None else "launch to first paint: not seen")
run(["--minimized"], "window hidden in the tray")
run([], "bare window shown", bare_exe)
run(["--minimized"], "bare window hidden in the tray", bare_exe)
compare("window shown", "bare window shown")
compare("window hidden in the tray", "bare window hidden in the tray")
host.terminate()
print("tray host: " + host.communicate(timeout=30)[0].strip(), flush=True)
run(["--minimized"], "window hidden, no tray host")
PY
