#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test on a private X server.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$QW_ROOT"

qw_install "${QW_TEST_PACKAGES[@]}"
qw_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIRLWERK_WERROR=ON

trap qw_stop_xvfb EXIT
qw_start_xvfb
echo "# tests on DISPLAY=$DISPLAY"
ctest --test-dir build --output-on-failure -j "$(nproc)"
