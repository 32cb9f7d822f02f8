#!/usr/bin/env bash
# Installs what is missing, builds the viewer, and opens it on the bundled
# example.  Without a reachable display the viewer runs on a private X server
# (xvfb-run); once it has drawn for a few seconds a screenshot of its window
# is saved and the viewer is ended.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$QW_ROOT"

viewer="$QW_ROOT/build/quirlwerk"
shot="$QW_ROOT/build/example.png"

# On the private X server: the viewer, a screenshot, q.
screenshot() {
  cd "$QW_ROOT/examples"
  "$viewer" streaklines.dat &
  local pid=$! window
  window=$(timeout 20 xdotool search --sync --name '^Quirlwerk$' | head -n 1) || true
  if [ -z "$window" ]; then
    echo "the viewer's window did not appear" >&2
    kill "$pid" 2>/dev/null || true
    return 1
  fi
  xdotool windowmove "$window" 0 0
  sleep 3
  import -window "$window" "$shot"
  # q ends the viewer on key press, so xdotool may find the window gone for the release.
  xdotool key --window "$window" q 2>/dev/null || true
  wait "$pid" || true
  echo "# screenshot of the viewer: $shot"
}

if [ "${1:-}" = "--screenshot" ]; then
  screenshot
  exit
fi

qw_install "${QW_RUN_PACKAGES[@]}"
qw_configure build
cmake --build "$QW_ROOT/build" -j "$(nproc)" --target quirlwerk

if qw_display_reachable; then
  cd "$QW_ROOT/examples"
  exec "$viewer" streaklines.dat
fi
echo "# no display reachable: the viewer runs on a private X server"
qw_on_display "$0" --screenshot
