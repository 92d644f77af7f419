#!/usr/bin/env bash
# Measures the account service under hostile load and on PostgreSQL, Release build, loopback only:
#  1. 200 slow-drip and 1,000 idle keep-alive connections held for SECONDS while a healthy client (wrk,
#     4 connections) calls user_info: its p99, and the service's memory before, at peak and after;
#  2. one chunked 100 MB upload: how much was sent before the refusal, and the memory growth;
#  3. user_info throughput with one and with two service processes on one PostgreSQL database.
# Usage: bench/server/load.sh [SECONDS] (default 20). Every client and server process ends with the script.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
duration=${1:-20}

if ! command -v wrk >/dev/null; then
    if [ "$(id -u)" -eq 0 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends wrk >/dev/null
    else
        echo "wrk is missing: sudo apt-get install wrk" >&2
        exit 1
    fi
fi
# 1,200 held connections need more descriptors than the usual soft limit of 1,024.
ulimit -n "$(ulimit -Hn)"

# The release preset configures the whole tree; only the service and what it links are built.
build=$root/build/release
(cd "$root" && cmake --preset release >/dev/null)
cmake --build "$build" --target zelvora-account-service >/dev/null
service=$build/server/zelvora-account-service

work=$(mktemp -d /tmp/zelvora-load.XXXXXX)
pids=()
cleanups=()
cleanup() {
    for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null && wait "$p" 2>/dev/null || true; done
    for c in "${cleanups[@]}"; do eval "$c"; done
    rm -rf "$work"
}
trap cleanup EXIT

common='"version":"1.0","build":"1","dev_version":0,"serial_number":"BENCH","platform":"bench"'
password=bench-password-$RANDOM$RANDOM

# start_service DB LOG [OPTIONS...]: starts the service on a free loopback port; sets $port and $pid.
start_service() {
    local db=$1 log=$2
    shift 2
    "$service" --db "$db" --listen 127.0.0.1:0 "$@" 2>"$log" &
    pid=$!
    pids+=("$pid")
    for _ in $(seq 200); do
        grep -q "listening on" "$log" 2>/dev/null && break
        sleep 0.1
    done
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$log" | head -1)
    [ -n "$port" ] || { cat "$log" >&2; exit 1; }
}

sign_in() {
    local body="{\"username\":\"bench\",\"password\":\"$password\",$common}"
    exec 3<>"/dev/tcp/127.0.0.1/$1"
    printf 'POST /m/api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s' \
        "${#body}" "$body" >&3
    grep -o '"token":"[0-9a-f]\{64\}"' <&3 | cut -d'"' -f4 || true
    exec 3<&-
}

rss() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
peak() { awk '/^VmHWM/ {print $2}' "/proc/$1/status"; }

# wrk_user_info PORT TOKEN CONNECTIONS SECONDS: prints "requests/s p99".
wrk_user_info() {
    local out
    out=$(BENCH_BODY="{$common}" BENCH_TOKEN=$2 wrk -t2 -c"$3" -d"$4s" --latency \
        -s "$root/bench/server/post.lua" "http://127.0.0.1:$1/m/api/user_info")
    echo "$(awk '/^Requests\/sec:/ {print $2}' <<<"$out") $(awk '$1 == "99%" {print $2}' <<<"$out")"
}

echo "zelvora-account-service, Release, loopback, $(nproc) cores, load average $(cut -d' ' -f1 /proc/loadavg)"

# 1 and 2: SQLite, hostile clients.
db=$work/accounts.db
echo "$password" | "$service" --db "$db" create-user --name bench --email bench@example.com >/dev/null
start_service "$db" "$work/one.log" --attempts-per-address 1000000 --max-connections 2000
token=$(sign_in "$port")
[ -n "$token" ] || { echo "sign-in failed" >&2; exit 1; }
before=$(rss "$pid")
python3 "$root/bench/server/clients.py" hold "$port" 1000 200 "$duration" >"$work/hold.out" &
holder=$!
pids+=("$holder")
sleep 5 # the crowd connects
read -r rps p99 < <(wrk_user_info "$port" "$token" 4 $((duration - 8)))
during=$(rss "$pid")
wait "$holder" || true
echo "held: 1000 idle + 200 slow-drip connections for ${duration}s: $(cat "$work/hold.out")"
echo "healthy user_info meanwhile: $rps req/s, p99 $p99"
echo "service memory (RSS): before ${before} KiB, during ${during} KiB, peak $(peak "$pid") KiB, after $(rss "$pid") KiB"

before=$(rss "$pid")
upload=$(python3 "$root/bench/server/clients.py" upload "$port" 100)
echo "chunked 100 MB upload: $upload; RSS before ${before} KiB, after $(rss "$pid") KiB (growth $(($(rss "$pid") - before)) KiB)"
kill -TERM "$pid"; wait "$pid" 2>/dev/null || true

# 3: PostgreSQL, one and two processes.
source "$root/scripts/test-services/postgres.sh" >/dev/null
url=$ZELVORA_TEST_PG_URL
echo "$password" | "$service" --db "$url" create-user --name bench --email bench@example.com >/dev/null
start_service "$url" "$work/pg1.log" --attempts-per-address 1000000
port1=$port
token=$(sign_in "$port1")
read -r rps p99 < <(wrk_user_info "$port1" "$token" 16 10)
echo "PostgreSQL, one process:  user_info $rps req/s, p99 $p99 (16 connections)"
start_service "$url" "$work/pg2.log" --attempts-per-address 1000000
port2=$port
wrk_user_info "$port1" "$token" 8 10 >"$work/w1" &
w1=$!
wrk_user_info "$port2" "$token" 8 10 >"$work/w2"
wait "$w1"
read -r r1 p1 <"$work/w1"
read -r r2 p2 <"$work/w2"
echo "PostgreSQL, two processes: user_info $(awk "BEGIN {print $r1 + $r2}") req/s together ($r1 + $r2; p99 $p1 / $p2; 8 connections each)"
