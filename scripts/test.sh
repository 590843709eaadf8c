#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build Debug
cd build
QT_QPA_PLATFORM=offscreen ctest -j2 --output-on-failure --timeout 600
