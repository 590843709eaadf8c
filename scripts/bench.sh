#!/usr/bin/env bash
# Installs what is needed, builds in Release mode and runs every benchmark.
# Each prints BENCH lines: measured time, floor from the same run, ratio.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build-release Release
rc=0
for b in build-release/bench/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  echo "== $b"
  "$b" || rc=1
done
exit $rc
