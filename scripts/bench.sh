#!/usr/bin/env bash
# Installs what is needed, builds in Release mode and runs every benchmark
# (or those named: scripts/bench.sh bench_seats).
# Each prints BENCH lines: measured time, floor from the same run, ratio.
# A PostgreSQL server of its own, stopped whatever happens, gives the
# benchmarks that measure the server engine their database through
# SMSCLIENT_BENCH_PG_URL.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build-release Release
pgdir=$(mktemp -d /tmp/smsclient-bench-pg.XXXXXX)
trap 'scripts/pg-server.sh stop "$pgdir"' EXIT
trap 'exit 130' INT TERM HUP
scripts/pg-server.sh start "$pgdir"
export SMSCLIENT_BENCH_PG_URL="postgresql://smsclient@/smstest?host=$pgdir"
rc=0
# Names given (bench_seats, ...): only those benchmarks.
for b in build-release/bench/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qxF "$(basename "$b")"; then
    continue
  fi
  echo "== $b"
  "$b" || rc=1
done
exit $rc
