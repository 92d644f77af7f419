#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer build and runs the whole test suite.
# Every run gets its own HOME, XDG folders and D-Bus session with an unlocked Secret Service,
# so nothing of the user's own settings or keyring is touched.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/deps.sh

preset=${ZELVORA_TEST_PRESET:-debug-asan}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j"$(nproc)"

run_dir=$(mktemp -d /tmp/zelvora-test.XXXXXX)
chmod 700 "$run_dir"
cleanup() { rm -rf "$run_dir"; }
trap cleanup EXIT
mkdir -p "$run_dir/home" "$run_dir/runtime" "$run_dir/config" "$run_dir/data" "$run_dir/cache"
chmod 700 "$run_dir/runtime"
export HOME="$run_dir/home"
export XDG_RUNTIME_DIR="$run_dir/runtime"
export XDG_CONFIG_HOME="$run_dir/config"
export XDG_DATA_HOME="$run_dir/data"
export XDG_CACHE_HOME="$run_dir/cache"
export ZELVORA_TEST_RUN_DIR="$run_dir"
export ZELVORA_SOURCE_DIR="$root"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

# The inner script starts the services the tests need (scripts/test-services/*.sh, each sourced in
# turn; each may export variables and append to the cleanup list) and then runs CTest.
exec dbus-run-session -- bash "$root/scripts/test-inner.sh" "$preset" "$@"
