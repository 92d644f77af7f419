# Sourced by scripts/test-inner.sh: starts a private PostgreSQL server for the account-service tests and
# exports ZELVORA_TEST_PG_URL (a database the tests may create further databases from). The server listens
# only on a Unix socket in its own temporary folder, so it never clashes with another server or port.
# initdb refuses to run as root, so as root the cluster belongs to the "postgres" system user; as anyone
# else it belongs to the current user.

zelvora_start_postgres() {
    local bin=${ZELVORA_PG_BIN:-/usr/lib/postgresql/15/bin}
    if [ ! -x "$bin/initdb" ]; then
        echo "postgres.sh: $bin/initdb is missing (install the postgresql package)" >&2
        return 1
    fi
    local dir owner
    local -a as_owner=()
    dir=$(mktemp -d /tmp/zelvora-pg.XXXXXX)
    owner=$(id -un)
    if [ "$(id -u)" -eq 0 ]; then
        owner=postgres
        chown postgres: "$dir"
        as_owner=(runuser -u postgres --)
    fi
    chmod 700 "$dir"

    if ! "${as_owner[@]}" "$bin/initdb" -D "$dir/data" --username="$owner" --auth=trust --encoding=UTF8 \
        --no-sync >"$dir/initdb.log" 2>&1; then
        cat "$dir/initdb.log" >&2
        rm -rf "$dir"
        return 1
    fi
    # No TCP at all; fsync off because the cluster is thrown away after the run.
    if ! "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "-c listen_addresses= -k $dir -c fsync=off -c max_connections=200" start >/dev/null; then
        cat "$dir/server.log" >&2
        rm -rf "$dir"
        return 1
    fi
    cleanups+=("${as_owner[*]} '$bin/pg_ctl' -D '$dir/data' -m immediate -w stop >/dev/null 2>&1; rm -rf '$dir'")

    "${as_owner[@]}" "$bin/createdb" -h "$dir" -U "$owner" zelvora_test
    export ZELVORA_TEST_PG_URL="postgresql:///zelvora_test?host=$dir&user=$owner"
}

zelvora_start_postgres
