#!/usr/bin/env bash
# Measures the account service with wrk on loopback, SQLite backend, Release build:
# requests per second and p99 latency of /m/api/user_info and /m/api/login.
# Usage: bench/server/run.sh [SECONDS] (default 10 per endpoint). WRK_THREADS / WRK_CONNECTIONS override the load.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
duration=${1:-10}
threads=${WRK_THREADS:-2}
# Fewer connections than service threads (32): a kept-alive connection holds its thread.
connections=${WRK_CONNECTIONS:-16}

if ! command -v wrk >/dev/null; then
    if [ "$(id -u)" -eq 0 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends wrk >/dev/null
    else
        echo "wrk is missing: sudo apt-get install wrk" >&2
        exit 1
    fi
fi

# The release preset configures the whole tree; only the service and what it links are built.
build=$root/build/release
(cd "$root" && cmake --preset release >/dev/null)
cmake --build "$build" --target zelvora-account-service >/dev/null
service=$build/server/zelvora-account-service

work=$(mktemp -d /tmp/zelvora-bench.XXXXXX)
pid=
cleanup() {
    if [ -n "$pid" ]; then kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

db=$work/accounts.db
password=bench-password-$RANDOM$RANDOM
echo "$password" | "$service" --db "$db" create-user --name bench --email bench@example.com --control >/dev/null

# The rate limits would otherwise turn most of the login load into refusals.
"$service" --db "$db" --listen 127.0.0.1:0 --attempts-per-address 1000000000 --failures-per-account 1000000000 \
    2>"$work/service.log" &
pid=$!
for _ in $(seq 100); do
    grep -q "listening on" "$work/service.log" 2>/dev/null && break
    sleep 0.1
done
port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/service.log" | head -1)
[ -n "$port" ] || { cat "$work/service.log" >&2; exit 1; }

login_body="{\"username\":\"bench\",\"password\":\"$password\",\"version\":\"1.0\",\"build\":\"1\",\"dev_version\":0,\"serial_number\":\"BENCH\",\"platform\":\"bench\"}"

# One sign-in over a bare socket (no HTTP client needed) for the token user_info sends.
exec 3<>"/dev/tcp/127.0.0.1/$port"
printf 'POST /m/api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s' \
    "${#login_body}" "$login_body" >&3
token=$(grep -o '"token":"[0-9a-f]\{64\}"' <&3 | cut -d'"' -f4 || true)
exec 3<&-
[ -n "$token" ] || { echo "sign-in failed" >&2; exit 1; }

measure() {
    local name=$1 path=$2 body=$3 token=$4 out
    out=$(BENCH_BODY=$body BENCH_TOKEN=$token wrk -t"$threads" -c"$connections" -d"${duration}s" --latency \
        -s "$root/bench/server/post.lua" "http://127.0.0.1:$port$path")
    local rps p99 non2xx
    rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
    p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
    non2xx=$(awk '/Non-2xx/ {print $NF}' <<<"$out")
    printf '%-10s %10s req/s   p99 %8s   (%d threads, %d connections, %ss%s)\n' "$name" "$rps" "$p99" \
        "$threads" "$connections" "$duration" "${non2xx:+, non-2xx: $non2xx}"
}

echo "zelvora-account-service, SQLite, Release, loopback, $(nproc) cores"
measure user_info /m/api/user_info '{"version":"1.0","build":"1","dev_version":0,"serial_number":"BENCH","platform":"bench"}' "$token"
measure login /m/api/login "$login_body" ""
# Sanity: the measured replies were successes, not refusals.
codes=$(grep -c ' code=0 ' "$work/service.log" || true)
errors=$(grep -c ' code=[1-9]' "$work/service.log" || true)
echo "replies with code 0: $codes, with a failure code: $errors"
