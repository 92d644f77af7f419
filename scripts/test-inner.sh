#!/usr/bin/env bash
# Runs inside the private D-Bus session started by test.sh.
set -euo pipefail
preset=$1
shift
root=$(cd "$(dirname "$0")/.." && pwd)

cleanups=()
run_cleanups() {
  for ((i = ${#cleanups[@]} - 1; i >= 0; i--)); do eval "${cleanups[$i]}" || true; done
}
trap run_cleanups EXIT

# Secret Service for the credential-store tests.
echo -n ci | gnome-keyring-daemon --unlock --components=secrets >/dev/null

for service in "$root"/scripts/test-services/*.sh; do
  [ -e "$service" ] || continue
  # shellcheck disable=SC1090
  source "$service"
done

cd "$root"
ctest --preset "$preset" -j"$(nproc)" "$@"
