#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer, coverage in every library) into build/fuzz and
# runs each for a bounded time over a seed corpus that our writer makes.
# QV_FUZZ_SECONDS sets the time per target (20 by default); QV_FUZZ_TARGETS
# lists the targets to run (by default the content reader and the
# object-graph stream's read pass).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${QV_FUZZ_BUILD_DIR:-build/fuzz}
SECONDS_PER_TARGET=${QV_FUZZ_SECONDS:-20}
TARGETS=${QV_FUZZ_TARGETS:-fuzz_content_reader fuzz_stream_reader}
export CCACHE_BASEDIR="$(pwd)" CCACHE_NOHASHDIR=1
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DQV_SANITIZE=ON -DQV_BUILD_TESTS=ON -DQV_FUZZ=ON >/dev/null
# shellcheck disable=SC2086
if ! cmake --build "$BUILD" --target $TARGETS fuzz_content_seeds >"$BUILD/fuzz-build.log" 2>&1; then
  cat "$BUILD/fuzz-build.log"
  exit 1
fi
seeds="$BUILD/fuzz-seeds"
rm -rf "$seeds"
mkdir -p "$seeds"
"$BUILD/tests/fuzz/fuzz_content_seeds" "$seeds"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
for target in $TARGETS; do
  corpus="$BUILD/fuzz-corpus/$target"
  rm -rf "$corpus"
  mkdir -p "$corpus"
  log="$BUILD/$target.log"
  if ! "$BUILD/tests/fuzz/$target" -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$BUILD/$target-" -print_final_stats=1 "$corpus" "$seeds" >"$log" 2>&1; then
    tail -n 80 "$log"
    echo "fuzz: $target found a fault; the input is in $BUILD/$target-crash-* (or -leak-*, -timeout-*)"
    exit 1
  fi
  grep -E "stat::number_of_executed_units|stat::new_units_added" "$log" || true
  echo "fuzz: $target ran ${SECONDS_PER_TARGET}s without a finding"
done
