#!/usr/bin/env bash
# Builds the Debian packages from a build tree with CPack, unpacks them into a temporary root with dpkg -x and
# checks what was installed: the files the packages must hold, their control data, the application started
# headless in simulation, and the account service started the way its systemd unit starts it, answering on
# loopback.
# Usage: install-test.sh BUILD_DIR        (exit 77: skipped, no dpkg tools)
set -euo pipefail
build=$(cd "$1" && pwd)

for tool in dpkg-deb dpkg-shlibdeps cpack python3; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is missing: the package test is skipped"
    exit 77
  fi
done

work=$(mktemp -d /tmp/zelvora-package.XXXXXX)
service_pid=
cleanup() {
  if [ -n "$service_pid" ]; then kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

# Packages of this very build tree; stripped and gzip (the release packages of scripts/package.sh use xz).
if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" -D CPACK_STRIP_FILES=ON \
  -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack"
fi
app_deb=$(ls "$work"/out/zelvora_*.deb)
service_deb=$(ls "$work"/out/zelvora-account-service_*.deb)
root=$work/root
for deb in "$app_deb" "$service_deb"; do
  dpkg-deb --info "$deb" >/dev/null || fail "$deb is no Debian package"
  dpkg -x "$deb" "$root"
done

for f in usr/bin/zelvora usr/libexec/zelvora/zelvora-headless usr/bin/zelvora-smc \
  usr/share/man/man1/zelvora.1.gz usr/share/man/man1/zelvora-smc.1.gz usr/share/man/man1/zelvora-account-service.1.gz \
  usr/share/applications/zelvora.desktop usr/share/metainfo/zelvora.metainfo.xml \
  usr/share/icons/hicolor/scalable/apps/zelvora.svg usr/share/icons/hicolor/16x16/apps/zelvora.png \
  usr/share/icons/hicolor/256x256/apps/zelvora.png usr/lib/systemd/user/zelvora-headless.service \
  usr/share/doc/zelvora/copyright usr/share/doc/zelvora/changelog.gz \
  usr/bin/zelvora-account-service lib/systemd/system/zelvora-account-service.service \
  usr/lib/sysusers.d/zelvora-account-service.conf etc/zelvora/account-service.conf \
  usr/share/doc/zelvora-account-service/copyright; do
  [ -e "$root/$f" ] || fail "the packages do not install /$f"
done
[ "$(stat -c %a "$root/etc/zelvora/account-service.conf")" = 600 ] || fail "the service's settings are readable by others"

# Control data: libraries found by dpkg-shlibdeps, the settings file a conffile, the maintainer scripts.
app_depends=$(dpkg-deb -f "$app_deb" Depends)
grep -q 'libc6' <<<"$app_depends" || fail "zelvora declares no library dependencies"
grep -q 'libqt6widgets6' <<<"$app_depends" || fail "zelvora does not depend on Qt Widgets"
# Loaded only for --metrics-listen, so declared by name (dpkg-shlibdeps does not see it).
grep -Eq '(^|, )libmicrohttpd[0-9]+' <<<"$app_depends" || fail "zelvora does not depend on libmicrohttpd"
[ "$(dpkg-deb -f "$service_deb" Package)" = zelvora-account-service ] || fail "service package name"
dpkg-deb --ctrl-tarfile "$service_deb" | tar -xO ./conffiles | grep -qx /etc/zelvora/account-service.conf ||
  fail "the service's settings are not a conffile"
# The listing is read whole first: grep -q leaving early would end tar with SIGPIPE, which pipefail reports.
service_scripts=$(dpkg-deb --ctrl-tarfile "$service_deb" | tar -t)
for script in postinst prerm postrm; do
  grep -qx "./$script" <<<"$service_scripts" || fail "no $script"
done
grep -qx 'Exec=zelvora' "$root/usr/share/applications/zelvora.desktop" || fail "desktop entry Exec"
grep -qx 'ExecStart=/usr/bin/zelvora --headless' "$root/usr/lib/systemd/user/zelvora-headless.service" ||
  fail "the user unit does not run the plain headless application"
grep -qx 'LogLevelMax=info' "$root/usr/lib/systemd/user/zelvora-headless.service" ||
  fail "the user unit does not keep the journal at info"
if command -v desktop-file-validate >/dev/null 2>&1; then
  desktop-file-validate "$root/usr/share/applications/zelvora.desktop" || fail "desktop entry invalid"
fi

# The installed application, headless in simulation, in a home of its own.
mkdir -p "$work/home" "$work/config" "$work/data" "$work/cache"
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
if ! "$root/usr/bin/zelvora" --headless --simulate --connect ZelvoraSim-3 --duration 12 >"$work/app.log" 2>&1; then
  cat "$work/app.log" >&2
  fail "the installed zelvora did not run"
fi
grep -q '当前模式' "$work/app.log" || { cat "$work/app.log" >&2; fail "no status line from the installed zelvora"; }
grep '当前模式' "$work/app.log" | grep -v '设备未连接' >/dev/null || fail "the installed zelvora never connected the emulated unit"

# The installed service, started with the command line of its unit and the values of its settings file;
# only the address and the database are moved into the test's own place.
set -a
# shellcheck disable=SC1091
. "$root/etc/zelvora/account-service.conf"
set +a
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
LISTEN=127.0.0.1:$port
DATABASE=$work/accounts.db
line=$(sed -n 's/^ExecStart=//p' "$root/lib/systemd/system/zelvora-account-service.service")
line=${line//'${LISTEN}'/$LISTEN}
line=${line//'${DATABASE}'/$DATABASE}
line=${line//'$TLS'/$TLS}
line=${line//'$OPTIONS'/$OPTIONS}
line=${line//\/usr\/bin\//$root\/usr\/bin\/}
read -r -a argv <<<"$line"
"${argv[@]}" >"$work/service.log" 2>&1 &
service_pid=$!
answer=
for _ in $(seq 100); do
  answer=$(python3 - "$port" <<'PY' 2>/dev/null || true
import json, sys, urllib.request
req = urllib.request.Request("http://127.0.0.1:%s/m/api/swiper_images" % sys.argv[1], data=b"{}",
                             headers={"Content-Type": "application/json"})
print(json.loads(urllib.request.urlopen(req, timeout=2).read()).get("code"))
PY
)
  [ -n "$answer" ] && break
  kill -0 "$service_pid" 2>/dev/null || { cat "$work/service.log" >&2; fail "the installed service exited"; }
  sleep 0.1
done
[ "$answer" = 0 ] || { cat "$work/service.log" >&2; fail "the installed service did not answer (got '$answer')"; }
[ -s "$DATABASE" ] || fail "the service created no database"
echo "packages: $(basename "$app_deb") $(basename "$service_deb"); application and service run from them"
