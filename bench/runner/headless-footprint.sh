#!/usr/bin/env bash
# Measures the headless run against its floor, each process on its own:
#  - CPU per 1.5 s tick, from two run lengths (SHORT and LONG seconds) so that start-up and shutdown cancel out;
#  - the running program's peak resident set (VmHWM, since its exec) and the Qt GUI libraries mapped at the end
#    of the run;
# for the simulated run (unit emulated inside the process), the run over the BlueZ radio against
# zelvora-fake-bluez (unit emulated in another process, as a real unit is), and a bare Qt Core + D-Bus +
# Network + Bluetooth process ticking every 1.5 s (the floor);
# and beside them the peer: lm-sensors' fancontrol (Debian package "fancontrol", installed through apt if
# missing, as root) driving one PWM output from one temperature every second (INTERVAL=1) in a fake hwmon tree
# made in the run folder: its CPU per tick, and how far below it each Zelvora run is.
# Usage: bench/runner/headless-footprint.sh [SHORT LONG]   (default 30 90; builds the release preset first)
set -euo pipefail
cd "$(dirname "$0")/../.."
short=${1:-30}
long=${2:-90}

# /usr/sbin is not on every user's PATH.
fancontrol=$(PATH=$PATH:/usr/sbin:/sbin command -v fancontrol || true)
if [ -z "$fancontrol" ]; then
  if [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends fancontrol >/dev/null
    fancontrol=$(PATH=$PATH:/usr/sbin:/sbin command -v fancontrol)
  else
    echo "fancontrol is missing: sudo apt-get install fancontrol" >&2
    exit 1
  fi
fi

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

# fancontrol's fake hwmon tree. Absolute paths in its configuration make it work from "/" rather than
# /sys/class/hwmon, and it needs no DEVPATH/DEVNAME then; a fan reading above 0 and the 255 it starts the PWM
# at keep it off its one-second spin-up pause, so every tick is a plain read, compute and write. Its pid file
# is fixed at /var/run/fancontrol.pid: a copy of the script keeps it in the run folder instead, so a fancontrol
# already running on this machine neither stops the bench nor is disturbed by it.
peer=$run_dir/fancontrol
hwmon=$peer/hwmon0
mkdir -p "$hwmon"
echo zelvora_bench >"$hwmon/name"
echo 45000 >"$hwmon/temp1_input"
echo 1200 >"$hwmon/fan1_input"
echo 128 >"$hwmon/pwm1"
echo 2 >"$hwmon/pwm1_enable"
cat >"$peer/fancontrol.conf" <<CONF
INTERVAL=1
FCTEMPS=$hwmon/pwm1=$hwmon/temp1_input
FCFANS=$hwmon/pwm1=$hwmon/fan1_input
MINTEMP=$hwmon/pwm1=30
MAXTEMP=$hwmon/pwm1=60
MINSTART=$hwmon/pwm1=150
MINSTOP=$hwmon/pwm1=100
CONF
sed "s|^PIDFILE=.*|PIDFILE=\"$peer/fancontrol.pid\"|" "$fancontrol" >"$peer/fancontrol"
chmod +x "$peer/fancontrol"
if ! grep -qxF "PIDFILE=\"$peer/fancontrol.pid\"" "$peer/fancontrol"; then
  echo "$fancontrol sets its pid file in a way this bench does not know: not running it" >&2
  exit 1
fi

# A private system bus with the fake BlueZ on it, for the run over the real radio code.
bus_output=$(dbus-daemon --config-file=tests/fakes/bluez/system-bus.conf --print-address=1 --print-pid=1 --fork)
export DBUS_SYSTEM_BUS_ADDRESS=$(sed -n 1p <<<"$bus_output")
bus_pid=$(sed -n 2p <<<"$bus_output")
build/release/tests/fakes/bluez/zelvora-fake-bluez --unit ZelvoraSim-3 >"$run_dir/fake-bluez.log" 2>&1 &
fake_pid=$!
for _ in $(seq 50); do grep -q '^ready$' "$run_dir/fake-bluez.log" && break; sleep 0.1; done

HOME="$run_dir" XDG_CONFIG_HOME="$run_dir/config" XDG_DATA_HOME="$run_dir/data" \
XDG_RUNTIME_DIR="$run_dir/runtime" \
dbus-run-session -- /usr/bin/python3 - "$short" "$long" build/release "$peer" <<'PY'
import os, signal, subprocess, sys, threading
short, long, build, peer = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
zelvora = f"{build}/runner/zelvora"
gui_libs = ("libQt6Gui", "libQt6Widgets", "libQt6Charts", "libQt6OpenGL", "libX11", "libxcb", "libGL")

def run(cmd, seconds, env=None):
    """Runs one process for SECONDS; returns its CPU seconds, the running program's peak RSS (MiB), the process's
    peak RSS (MiB, which counts `zelvora` before it replaced itself), output lines and GUI libraries.
    With ENV, the process takes no --duration and is ended by SIGTERM instead. The CPU seconds include the
    children the process waited for (fancontrol's sleep, sed and cat)."""
    stop = None
    if env is None:
        proc = subprocess.Popen(cmd + ["--duration", str(seconds)], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True)
    else:
        proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                env={**os.environ, **env})
        stop = threading.Timer(seconds, proc.send_signal, [signal.SIGTERM])
        stop.daemon = True
        stop.start()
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
    if stop is not None:
        stop.cancel()  # a process that ended by itself is not signalled later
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

# The peer ticks every second plus its own work; DEBUG makes it print one "new pwmval" line per tick, so its
# ticks are counted rather than assumed.
peer_cmd = [f"{peer}/fancontrol", f"{peer}/fancontrol.conf"]
peer_runs = []
for seconds in (short, long):
    cpu, rss, _, lines, _ = run(peer_cmd, seconds, env={"DEBUG": "1"})
    peer_runs.append((cpu, rss, sum(line.startswith("new pwmval=") for line in lines)))
(cpu_short, _, ticks_short), (cpu_long, peer_rss, ticks_long) = peer_runs
if ticks_long <= ticks_short:
    sys.exit(f"fancontrol did not tick: {ticks_short} ticks over {short} s, {ticks_long} over {long} s")
peer_tick = 1000 * (cpu_long - cpu_short) / (ticks_long - ticks_short)
print(f"fancontrol (lm-sensors, INTERVAL=1, fake hwmon tree): {peer_tick:.2f} ms CPU per tick ({cpu_short:.2f} s "
      f"over {ticks_short} ticks in {short} s, {cpu_long:.2f} s over {ticks_long} ticks in {long} s), "
      f"peak RSS {peer_rss:.1f} MiB", flush=True)
for label, (per_tick, _) in results.items():
    if label.startswith("bare"):
        continue
    if per_tick <= 0:
        verdict = "no CPU per tick measured (the kernel counts in 10 ms steps: lengthen the runs)"
    elif per_tick <= peer_tick:
        verdict = f"{peer_tick / per_tick:.1f}× below fancontrol"
    else:
        verdict = f"{per_tick / peer_tick:.1f}× above fancontrol"
    print(f"{label}: {per_tick:.2f} ms per tick beside fancontrol's {peer_tick:.2f} ms: {verdict}", flush=True)
PY
