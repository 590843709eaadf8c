#!/usr/bin/env bash
# Configures and builds into build/ (or $1 with build type $2).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
type=${2:-Debug}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type"
cmake --build "$dir" -j2
