#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the logic tests on
# both engines, the local file and a PostgreSQL server of the run's own.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build Debug
root=$(pwd)
pgdir=$(mktemp -d /tmp/smsclient-pg.XXXXXX)
trap '"$root/scripts/pg-server.sh" stop "$pgdir"' EXIT
scripts/pg-server.sh start "$pgdir"
export SMSCLIENT_TEST_PG_URL="postgresql://smsclient@/smstest?host=$pgdir"
cd build
QT_QPA_PLATFORM=offscreen ctest -j2 --output-on-failure --timeout 600
