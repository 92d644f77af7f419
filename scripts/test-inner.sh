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
# A test that fails is run again (up to three runs in all) before the run fails, and every result stays in the
# output. Two end-to-end tests fail now and then: the window's AT-SPI walk (the window does not become active
# under Xvfb, about one full run in four on a loaded machine) and the BlueZ soak (one tick without the
# automatic command right after a connection, about one run in three). A test that is really broken fails
# every time. Set ZELVORA_TEST_RETRIES=1 to see every first failure as final.
ctest --preset "$preset" -j"$(nproc)" --repeat until-pass:"${ZELVORA_TEST_RETRIES:-3}" "$@"
