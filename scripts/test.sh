#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the tests of the
# ordinary build, the same tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer, and a bounded run of each fuzz target.  Tests
# that open windows start X servers of their own.  Ends with a summary, one
# line per stage with its result and time, and the failed stages named last;
# the status is 1 when any stage failed.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$QW_ROOT"

QW_LINES=()   # the summary's lines, one per stage
QW_FAILED=()  # names of the stages that failed
declare -A QW_RESULT

# Notes the result of a stage: ok, FAILED or skipped, its time, and a remark.
qw_record() {
  local name=$1 result=$2 seconds=$3 remark=${4:-}
  QW_RESULT[$name]=$result
  local time="$seconds s"
  [ "$seconds" = - ] && time="-  "
  QW_LINES+=("$(printf '#   %-16s %-8s %7s%s' "$name" "$result" "$time" "${remark:+  $remark}")")
  [ "$result" = FAILED ] && QW_FAILED+=("$name")
  echo "# $name: $result, $time"
}

# Runs a command as one named stage and records how it went.  The command
# runs in a subshell with -e, so that any failing step fails the stage; the
# stage itself always returns 0, so that the later stages and the summary
# still come.  Call it as a plain command, never in a condition: a condition
# would switch -e off inside it.
qw_stage() {
  local name=$1 start=$SECONDS rc
  shift
  echo "# $name"
  set +e
  ( set -e; "$@" )
  rc=$?
  set -e
  qw_record "$name" "$([ "$rc" -eq 0 ] && echo ok || echo FAILED)" $((SECONDS - start)) \
    "$([ "$rc" -ne 0 ] && qw_failed_tests "$name")"
}

# A stage whose prerequisite failed.
qw_skip() {
  qw_record "$1" skipped - "($2 failed)"
}

# True when every named stage succeeded.
qw_ok() {
  local s
  for s in "$@"; do [ "${QW_RESULT[$s]:-}" = ok ] || return 1; done
}

# How many tests failed in a test stage and the first eight of them by
# name, from CTest's record of them: "128 failed: A, B, ..., H and 120 more".
declare -A QW_TEST_DIR
qw_failed_tests() {
  local dir=${QW_TEST_DIR[$1]:-} log count names
  [ -n "$dir" ] || return 0
  log=$dir/Testing/Temporary/LastTestsFailed.log
  [ -s "$log" ] || return 0
  count=$(grep -c . "$log")
  names=$(cut -d: -f2- "$log" | head -n 8 | paste -sd, - | sed 's/,/, /g')
  if [ "$count" -gt 8 ]; then
    echo "$count failed: $names and $((count - 8)) more"
  else
    echo "$count failed: $names"
  fi
}

qw_tests() {
  rm -f "$1/Testing/Temporary/LastTestsFailed.log"
  ctest --test-dir "$1" --output-on-failure "${@:2}"
}

qw_summary() {
  echo "# summary"
  printf '%s\n' "${QW_LINES[@]}"
  echo "#   total $((SECONDS / 60)) min $((SECONDS % 60)) s"
  if [ ${#QW_FAILED[@]} -gt 0 ]; then
    local IFS=,
    echo "# failed: ${QW_FAILED[*]}" | sed 's/,/, /g'
  fi
}

qw_stage "packages" qw_install "${QW_TEST_PACKAGES[@]}"
builds=("build" "sanitized build" "fuzz build")
if qw_ok "packages"; then
  qw_stage "build" qw_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIRLWERK_WERROR=ON
  qw_stage "sanitized build" qw_build build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIRLWERK_WERROR=ON \
    -DQUIRLWERK_SANITIZE=ON
  qw_stage "fuzz build" qw_build build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIRLWERK_WERROR=ON -DQUIRLWERK_FUZZ=ON
else
  for b in "${builds[@]}"; do qw_skip "$b" "packages"; done
fi

QW_TEST_DIR=([tests]=build [sanitized tests]=build-asan [fuzzing]=build-fuzz)
run_tests() {  # stage, its build, ctest options
  local stage=$1 built=$2
  shift 2
  if ! qw_ok "$built"; then
    qw_skip "$stage" "$built"
  else
    qw_stage "$stage" qw_tests "${QW_TEST_DIR[$stage]}" "$@"
  fi
}
run_tests "tests" "build" -j "$(nproc)"
run_tests "sanitized tests" "sanitized build" -j "$(nproc)"
# The cluster recipes on a one-node SLURM cluster of their own (needs root).
if ! qw_ok "build"; then
  qw_skip "cluster" "build"
elif [ "$(id -u)" -ne 0 ]; then
  qw_record "cluster" skipped - "(slurmd needs root)"
else
  qw_stage "cluster" tests/cluster_slurm_test.sh build
fi
# The two fuzz targets side by side, each for QUIRLWERK_FUZZ_SECONDS (60).
run_tests "fuzzing" "fuzz build" -j 2

qw_summary
[ ${#QW_FAILED[@]} -eq 0 ]
