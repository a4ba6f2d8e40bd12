#!/usr/bin/env bash
# Sets up, builds with AddressSanitizer and UndefinedBehaviorSanitizer, runs
# the whole test suite, then a short bounded fuzzing run of the content-file
# readers. Ends with one line per stage (its result and wall time); the first
# stage that fails ends the run with a non-zero status.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD=${QV_TEST_BUILD_DIR:-build/asan}
# Let worktrees and fresh clones share compiler cache entries.
export CCACHE_BASEDIR="$(pwd)" CCACHE_NOHASHDIR=1
mkdir -p "$BUILD"

summary=()
started=$SECONDS
# stage <name> <result>: one summary line, timed from the last begin.
stage() { summary+=("$(printf '%-26s %-60s %5ds' "$1" "$2" $((SECONDS - started)))"); }
begin() { started=$SECONDS; }
finish() {
  local status=$?
  echo
  echo "== summary"
  for line in "${summary[@]}"; do echo "$line"; done
  exit $status
}
trap finish EXIT

# Set-up, then set-up once more: with everything installed it must do
# nothing and say nothing.
begin
if ! bash scripts/setup.sh; then
  stage "set-up" "FAILED"
  exit 1
fi
again=$(bash scripts/setup.sh 2>&1)
if [ -n "$again" ]; then
  printf '%s\n' "$again"
  stage "set-up" "FAILED: a second run did not stay silent"
  exit 1
fi
stage "set-up" "ok, a second run installs nothing"

begin
# Warnings in our code are errors here, so that new ones fail the run.
if ! cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_SANITIZE=ON -DQV_BUILD_TESTS=ON \
  -DQV_WERROR=ON >/dev/null ||
  ! cmake --build "$BUILD"; then
  stage "build" "FAILED"
  exit 1
fi
stage "build" "ok"

begin
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$BUILD" -j"${CTEST_PARALLEL_LEVEL:-$(nproc)}" --output-on-failure --timeout 120 | tee "$BUILD/ctest.log"
tests_status=${PIPESTATUS[0]}
closing=$(grep -E "tests passed, [0-9]+ tests failed out of" "$BUILD/ctest.log" | tail -n 1)
stage "tests" "${closing:-FAILED: ctest ended without its closing line}"
[ "$tests_status" -eq 0 ] || exit 1

# The fuzz script adds a line for its build and one for each target's runs.
begin
fuzz_summary="$BUILD/fuzz-summary.txt"
: >"$fuzz_summary"
QV_FUZZ_SUMMARY="$(pwd)/$fuzz_summary" bash scripts/fuzz.sh
fuzz_status=$?
while IFS= read -r line; do summary+=("$line"); done <"$fuzz_summary"
if [ "$fuzz_status" -ne 0 ]; then
  stage "fuzz" "FAILED"
  exit 1
fi
