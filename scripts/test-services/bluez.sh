# Sourced by scripts/test-inner.sh (uses $root, $preset and the array `cleanups`).
# A private system bus with zelvora-fake-bluez on it, so that nothing in the test run can reach the machine's
# real bluetoothd: any code that opens the system bus finds the fake's emulated units instead.
# The BlueZ end-to-end tests start a private bus and a fake of their own per test process (they run in
# parallel and each needs org.bluez to itself); this bus serves everything else.
bluez_bus_output=$(dbus-daemon --config-file="$root/tests/fakes/bluez/system-bus.conf" --print-address=1 --print-pid=1 --fork)
DBUS_SYSTEM_BUS_ADDRESS=$(sed -n 1p <<<"$bluez_bus_output")
bluez_bus_pid=$(sed -n 2p <<<"$bluez_bus_output")
export DBUS_SYSTEM_BUS_ADDRESS
cleanups+=("kill $bluez_bus_pid")

bluez_fake="$root/build/$preset/tests/fakes/bluez/zelvora-fake-bluez"
if [ -x "$bluez_fake" ]; then
  bluez_fake_log="${ZELVORA_TEST_RUN_DIR:-/tmp}/fake-bluez.log"
  "$bluez_fake" >"$bluez_fake_log" 2>&1 &
  bluez_fake_pid=$!
  cleanups+=("kill $bluez_fake_pid")
  for _ in $(seq 50); do
    grep -q '^ready$' "$bluez_fake_log" 2>/dev/null && break
    sleep 0.1
  done
  grep -q '^ready$' "$bluez_fake_log" || { echo "zelvora-fake-bluez did not start:" >&2; cat "$bluez_fake_log" >&2; }
fi
unset bluez_bus_output bluez_fake bluez_fake_log
