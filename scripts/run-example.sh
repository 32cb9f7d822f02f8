#!/usr/bin/env bash
# Installs what is missing, builds, and opens the viewer on the bundled example.
# Without a reachable display the viewer runs on a private X server; after a few
# seconds a screenshot of its window is saved and the viewer is ended.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$QW_ROOT"

qw_install "${QW_RUN_PACKAGES[@]}"
qw_build build
viewer="$QW_ROOT/build/quirlwerk"
cd "$QW_ROOT/examples"

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$viewer" streaklines.dat
fi

echo "# no display reachable: the viewer runs on a private X server"
trap qw_stop_xvfb EXIT
qw_start_xvfb
"$viewer" streaklines.dat &
pid=$!
window=$(timeout 20 xdotool search --sync --name '^Quirlwerk$' | head -n 1) || true
if [ -z "$window" ]; then
  echo "the viewer's window did not appear" >&2
  kill "$pid" 2>/dev/null || true
  exit 1
fi
xdotool windowmove "$window" 0 0
sleep 3
shot="$QW_ROOT/build/example.png"
import -window "$window" "$shot"
# q ends the viewer on key press, so xdotool may find the window gone for the release.
xdotool key --window "$window" q 2>/dev/null || true
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
echo "# screenshot of the viewer: $shot"
