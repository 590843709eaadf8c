#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan and UBSan) into build-fuzz/
# and runs each in turn. Not part of the test command.
#   scripts/fuzz.sh [seconds per target, default 600] [target ...]
# Targets: fuzz_xlsx fuzz_xls fuzz_text fuzz_gateway fuzz_location (builds only
# those it runs). Findings land in build-fuzz/artifacts/. FUZZ_RSS_MB and
# FUZZ_MALLOC_MB change the memory limits (default 1024 and 256).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh fuzz
seconds=${1:-600}
# Memory limits of every run: the whole process, and any one allocation.
rss_mb=${FUZZ_RSS_MB:-1024}
malloc_mb=${FUZZ_MALLOC_MB:-256}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_xlsx fuzz_xls fuzz_text fuzz_gateway fuzz_location)

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSMSCLIENT_BUILD_TESTS=OFF -DSMSCLIENT_BUILD_BENCH=OFF -DSMSCLIENT_BUILD_SIM=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSMSCLIENT_BUILD_FUZZ=ON
cmake --build build-fuzz -j2 --target "${targets[@]}"
/usr/bin/python3 fuzz/make_seeds.py build-fuzz/seeds tests/files/data
mkdir -p build-fuzz/artifacts
found=()
for t in "${targets[@]}"; do
  case $t in
    fuzz_xlsx) seeds=xlsx ;;
    fuzz_xls) seeds=xls ;;
    fuzz_text) seeds=text ;;
    fuzz_gateway) seeds=gateway ;;
    fuzz_location) seeds=location ;;
    *) echo "unknown target $t" >&2; exit 2 ;;
  esac
  mkdir -p "build-fuzz/corpus/$t"
  cp -n build-fuzz/seeds/$seeds/* "build-fuzz/corpus/$t/"
  echo "== $t for ${seconds}s"
  # Every reader bounds what an input may cost, and the targets lower those
  # bounds: memory that grows past the limits here is a finding (an oom-
  # artifact), not a slow run.
  # A finding in one target does not keep the others from running.
  ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_may_return_null=1} \
  "build-fuzz/fuzz/$t" "build-fuzz/corpus/$t" -max_total_time="$seconds" -timeout=30 \
    -rss_limit_mb="$rss_mb" -malloc_limit_mb="$malloc_mb" -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/artifacts/$t-" || found+=("$t")
done
if [ ${#found[@]} -gt 0 ]; then
  echo "findings in: ${found[*]} (see build-fuzz/artifacts/)" >&2
  exit 1
fi
