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
# Usage: bench/runner/headless-footprint.sh [SHORT LONG [STEADY]]   (default 30 90 300; builds the release
# preset first). The journal's lines are counted over the second half of a STEADY-second run under
# JOURNAL_STREAM, once the unit's temperatures have settled.
set -euo pipefail
cd "$(dirname "$0")/../.."
short=${1:-30}
long=${2:-90}
steady=${3:-300}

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
dbus-run-session -- /usr/bin/python3 - "$short" "$long" build/release "$peer" "$steady" <<'PY'
import os, signal, subprocess, sys, threading
short, long, build, peer, steady = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4], int(sys.argv[5])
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

# The journal: a run whose standard output and error are one pipe that JOURNAL_STREAM names (as systemd's
# unit has), with a log socket of the bench's own at /dev/log in a private mount namespace (root only), so its
# syslog lines are counted too; and the same run with --verbose. Lines and bytes are counted from `settle`
# seconds after the start (connected, automatic mode) to the end, per hour.
syslog_ok = os.geteuid() == 0
def with_log_socket(cmd, sock):
    # A /dev of the namespace's own: the real nodes the run needs, and the bench's socket as /dev/log.
    script = r"""set -e
orig=$(mktemp -d); mount --rbind /dev "$orig"
mount -t tmpfs tmpfs /dev
for n in null zero full random urandom tty ptmx; do
  if [ -e "$orig/$n" ]; then touch "/dev/$n"; mount --bind "$orig/$n" "/dev/$n"; fi
done
for d in pts shm; do mkdir -p "/dev/$d"; [ -d "$orig/$d" ] && mount --rbind "$orig/$d" "/dev/$d"; done
touch /dev/log; mount --bind "$1" /dev/log
shift; exec "$@"
"""
    return ["unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh", sock] + cmd

settle = min(15, short - 5)

def observed(cmd, seconds, journal, settle=settle):
    """One run of SECONDS: its CPU seconds, the program's peak RSS (MiB), the output lines after `settle`
    (count, bytes), the syslog lines after `settle` (count, bytes; None when not counted), the context switches
    of all its threads per second from `settle` to 3 s before the end, the status notifications per second
    (verbose runs: "recv fans data" lines), its CPU per 1.5 s in that window (ms, from every thread's schedstat,
    which counts in nanoseconds rather than the 10 ms steps of the process accounting) and its last status
    line."""
    import socket, time
    sock_path = f"{os.environ['XDG_RUNTIME_DIR']}/bench-log-{len(cmd)}-{time.monotonic_ns()}"
    log = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    log.bind(sock_path)
    log.settimeout(0.5)
    r, w = os.pipe()
    st = os.fstat(w)
    env = dict(os.environ)
    args = cmd + ["--duration", str(seconds)]
    if journal:
        env["JOURNAL_STREAM"] = f"{st.st_dev}:{st.st_ino}"
    else:
        env.pop("JOURNAL_STREAM", None)
        args.append("--verbose")
    if syslog_ok:
        args = with_log_socket(args, sock_path)
    t0 = time.monotonic()
    proc = subprocess.Popen(args, stdout=w, stderr=w, env=env)
    os.close(w)
    syslog = [0, 0]
    done = threading.Event()
    def read_log():
        while not done.is_set():
            try:
                data = log.recv(65536)
            except socket.timeout:
                continue
            if time.monotonic() - t0 >= settle:
                text = data.split(b"]: ", 1)[-1]
                syslog[0] += 1
                syslog[1] += len(text) + 1
    log_reader = threading.Thread(target=read_log, daemon=True)
    log_reader.start()
    switches, steady_cpu, peak = [], [], [0.0]
    def sample():
        # unshare and sh exec the program (which execs zelvora-headless): one pid throughout.
        def program_pid():
            return proc.pid
        def count(pid):
            # Context switches and CPU time (ns, schedstat's first field) of every thread.
            total, cpu = 0, 0
            for task in os.listdir(f"/proc/{pid}/task"):
                with open(f"/proc/{pid}/task/{task}/status") as f:
                    for line in f:
                        if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                            total += int(line.split()[1])
                with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                    cpu += int(f.read().split()[0])
            return total, cpu
        try:
            threading.Event().wait(settle)
            pid = program_pid()
            (a, ca), ta = count(pid), time.monotonic()
            threading.Event().wait(max(seconds - settle - 3, 1))
            (b, cb), tb = count(pid), time.monotonic()
            switches.append((b - a) / (tb - ta))
            steady_cpu.append((cb - ca) / 1e6 / ((tb - ta) / 1.5))
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        peak[0] = int(line.split()[1]) / 1024
        except OSError:
            pass
    sampler = threading.Thread(target=sample, daemon=True)
    sampler.start()
    out_lines, out_bytes, status_frames, last = 0, 0, 0, ""
    with os.fdopen(r, "rb") as stream:
        for raw in stream:
            if time.monotonic() - t0 >= settle:
                out_lines += 1
                out_bytes += len(raw)
                if b"recv fans data " in raw:
                    status_frames += 1
            text = raw.decode(errors="replace").rstrip()
            if " | " in text:
                last = text
    _, status, usage = os.wait4(proc.pid, 0)
    window = time.monotonic() - t0 - settle
    done.set()
    log_reader.join()
    sampler.join()
    log.close()
    os.unlink(sock_path)
    per_hour = 3600 / window
    return {"cpu": usage.ru_utime + usage.ru_stime, "rss": peak[0],
            "lines_h": out_lines * per_hour, "bytes_h": out_bytes * per_hour,
            "syslog_h": syslog[0] * per_hour if syslog_ok else None,
            "syslog_bytes_h": syslog[1] * per_hour if syslog_ok else None,
            "switches": switches[0] if switches else float("nan"),
            "tick_ms": steady_cpu[0] if steady_cpu else float("nan"),
            "notifications": status_frames / window, "last": last}

cases = [
    ("zelvora --headless --simulate", [zelvora, "--headless", "--simulate", "--connect", "ZelvoraSim-3", "--mode", "auto"]),
    ("zelvora --headless, BlueZ radio", [zelvora, "--headless", "--connect", "ZelvoraSim-3", "--mode", "auto"]),
    ("bare Core+DBus+Network+Bluetooth", [f"{build}/bench/runner/zelvora-bare-headless"]),
]
ticks = (long - short) / 1.5
results = {}
journal_rows = []
for label, cmd in cases:
    cpu_short, _, _, _, _ = run(cmd, short)
    cpu_long, rss, process_rss, lines, libs = run(cmd, long)
    per_tick = 1000 * (cpu_long - cpu_short) / ticks
    results[label] = (per_tick, rss)
    print(f"{label}, on a pipe: {per_tick:.2f} ms CPU per tick ({cpu_short:.2f} s over {short} s, {cpu_long:.2f} s over "
          f"{long} s), peak RSS {rss:.1f} MiB (the process, `zelvora` before its exec included: {process_rss:.1f} MiB), "
          f"GUI libraries mapped: {', '.join(libs) or 'none'}", flush=True)
    if lines and not label.startswith("bare"):
        print(f"  last status line: {lines[-1]}", flush=True)
    if label.startswith("bare"):
        floor = observed(cmd, long, True)
        results[label] = (per_tick, rss, floor["switches"], floor["tick_ms"])
        continue
    j_short = observed(cmd, short, True)
    j_long = observed(cmd, long, True)
    verbose = observed(cmd, long, False)
    j_tick = 1000 * (j_long["cpu"] - j_short["cpu"]) / ticks
    results[label] = (per_tick, rss, j_tick, j_long, verbose)
    # The journal once the unit has settled: the second half of a longer run.
    j_steady = observed(cmd, steady, True, settle=steady // 2)
    journal_rows.append((label, j_steady, verbose))
    print(f"{label}, under the journal (JOURNAL_STREAM): {j_tick:.2f} ms CPU per tick ({j_short['cpu']:.2f} s over "
          f"{short} s, {j_long['cpu']:.2f} s over {long} s), peak RSS {j_long['rss']:.1f} MiB", flush=True)

floor_tick, floor_rss, floor_switches, floor_steady = results["bare Core+DBus+Network+Bluetooth"]
print(f"CPU per 1.5 s in the steady state (schedstat of every thread): bare floor {floor_steady:.3f} ms", flush=True)
for label, j, v in journal_rows:
    print(f"  {label}: {j['tick_ms']:.3f} ms under the journal, {v['tick_ms']:.3f} ms verbose "
          f"(goal: 0.4 ms)", flush=True)
print("journal per hour (JOURNAL_STREAM: from %d s of a %d s run; --verbose: from %d s of a %d s run; syslog "
      "lines %s):" % (steady // 2, steady, settle, long,
                      "at the bench's /dev/log" if syslog_ok else "not counted: run as root"), flush=True)
for label, j, v in journal_rows:
    def fmt(x):
        return "-" if x is None else f"{x:,.0f}"
    print(f"  {label}: JOURNAL_STREAM {fmt(j['lines_h'])} lines, {fmt(j['bytes_h'])} bytes on the stream + "
          f"{fmt(j['syslog_h'])} syslog lines, {fmt(j['syslog_bytes_h'])} bytes; --verbose {fmt(v['lines_h'])} lines, "
          f"{fmt(v['bytes_h'])} bytes + {fmt(v['syslog_h'])} syslog lines, {fmt(v['syslog_bytes_h'])} bytes "
          f"(goal: at most 60 lines an hour at the unit's LogLevelMax=info)", flush=True)
print(f"wake-ups (context switches of all threads per second, steady state): bare floor {floor_switches:.2f}/s "
      f"(its 1.5 s timer alone: 0.67/s)", flush=True)
for label, j, v in journal_rows:
    unavoidable = v["notifications"] + 1 / 1.5
    print(f"  {label}: {j['switches']:.2f}/s under the journal, {v['switches']:.2f}/s verbose; "
          f"unavoidable {unavoidable:.2f}/s ({v['notifications']:.2f} status notifications/s + 0.67 ticks/s): "
          f"{j['switches'] / unavoidable:.2f}× (goal over BlueZ: 1.5×)", flush=True)
for label, value in results.items():
    if not label.startswith("bare"):
        per_tick, rss, j_tick, _, _ = value
        print(f"{label} against the floor: {per_tick - floor_tick:+.2f} ms per tick on a pipe, "
              f"{j_tick:.2f} ms per tick under the journal ({j_tick - floor_tick:+.2f}; goal 0.4 ms), "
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
for label, value in results.items():
    if label.startswith("bare"):
        continue
    per_tick = value[2]
    if per_tick <= 0:
        verdict = "no CPU per tick measured (the kernel counts in 10 ms steps: lengthen the runs)"
    elif per_tick <= peer_tick:
        verdict = f"{peer_tick / per_tick:.1f}× below fancontrol"
    else:
        verdict = f"{per_tick / peer_tick:.1f}× above fancontrol"
    print(f"{label}: {per_tick:.2f} ms per tick beside fancontrol's {peer_tick:.2f} ms: {verdict}", flush=True)
PY
