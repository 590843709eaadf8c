#!/usr/bin/env bash
# The PostgreSQL server the tests and benchmarks use, a cluster of its own:
#   pg-server.sh start DIR   creates it in DIR (empty or missing) and starts it,
#                            listening on a Unix socket in DIR only, no TCP;
#   pg-server.sh stop DIR    stops it and removes DIR;
#   pg-server.sh pause DIR   stops it (fast: sessions are ended), keeping DIR;
#   pg-server.sh resume DIR  starts the cluster of DIR again.
# As root it runs as the unprivileged user "nobody": initdb refuses root.
# Prints nothing on success; the connection URI is
#   postgresql://smsclient@/smstest?host=DIR
set -euo pipefail
cmd=${1:?start, stop, pause or resume}
dir=${2:?folder}
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
if [ -z "$bindir" ]; then
  echo "pg-server.sh: PostgreSQL is not installed (scripts/setup.sh installs it)" >&2
  exit 1
fi

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u nobody -- "$@"
  else
    "$@"
  fi
}

start_server() {
  as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c fsync=off \
        -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" \
    start >/dev/null ||
    { cat "$dir/server.log" >&2; exit 1; }
}

case "$cmd" in
start)
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  if [ "$(id -u)" -eq 0 ]; then chown nobody "$dir"; fi
  chmod 700 "$dir"
  as_owner "$bindir/initdb" -D "$dir/data" -U smsclient --auth=trust --encoding=UTF8 \
    --no-locale --no-sync >"$dir/initdb.log" 2>&1 ||
    { cat "$dir/initdb.log" >&2; exit 1; }
  # A test server: durability is the tests' own business, not the disk's.
  start_server
  as_owner "$bindir/psql" -q -h "$dir" -U smsclient -d postgres \
    -c "CREATE DATABASE smstest" >/dev/null
  ;;
pause)
  dir=$(cd "$dir" && pwd)
  as_owner "$bindir/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null
  ;;
resume)
  dir=$(cd "$dir" && pwd)
  start_server
  ;;
stop)
  if [ -d "$dir/data" ]; then
    as_owner "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
  ;;
*)
  echo "pg-server.sh: start, stop, pause or resume" >&2
  exit 1
  ;;
esac
