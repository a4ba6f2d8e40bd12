#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer, coverage in every library) into build/fuzz and
# runs each for a bounded time over a seed corpus that our writer makes.
# QV_FUZZ_SECONDS sets the time per target (20 by default).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${QV_FUZZ_BUILD_DIR:-build/fuzz}
SECONDS_PER_TARGET=${QV_FUZZ_SECONDS:-20}
export CCACHE_BASEDIR="$(pwd)" CCACHE_NOHASHDIR=1
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DQV_SANITIZE=ON -DQV_BUILD_TESTS=ON -DQV_FUZZ=ON >/dev/null
cmake --build "$BUILD" --target fuzz_content_reader fuzz_content_seeds
corpus="$BUILD/fuzz-corpus/content"
rm -rf "$corpus"
mkdir -p "$corpus"
"$BUILD/tests/fuzz/fuzz_content_seeds" "$corpus"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
"$BUILD/tests/fuzz/fuzz_content_reader" -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$corpus" 2>&1 | tail -n 15
echo "fuzz: content reader ran ${SECONDS_PER_TARGET}s without a finding"
