#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the tests of the
# ordinary build, the same tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer, and a bounded run of each fuzz target.  Tests
# that open windows start X servers of their own.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$QW_ROOT"

# Runs a command as one named stage and prints how long it took.
qw_stage() {
  local name=$1 start=$SECONDS rc=0
  shift
  echo "# $name"
  "$@" || rc=$?
  echo "# $name: $((SECONDS - start)) s"
  return $rc
}

qw_install "${QW_TEST_PACKAGES[@]}"
qw_stage "build" qw_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIRLWERK_WERROR=ON
qw_stage "sanitized build" qw_build build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIRLWERK_WERROR=ON \
  -DQUIRLWERK_SANITIZE=ON
qw_stage "fuzz build" qw_build build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIRLWERK_WERROR=ON -DQUIRLWERK_FUZZ=ON

failed=0
qw_stage "tests" ctest --test-dir build --output-on-failure -j "$(nproc)" || failed=1
qw_stage "sanitized tests" ctest --test-dir build-asan --output-on-failure -j "$(nproc)" || failed=1
# The two fuzz targets side by side, each for QUIRLWERK_FUZZ_SECONDS (60).
qw_stage "fuzzing" ctest --test-dir build-fuzz --output-on-failure -j 2 || failed=1
exit $failed
