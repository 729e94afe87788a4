#!/usr/bin/env bash
# Starts the program; without a display, under a private Xvfb.
set -euo pipefail
bin=${1:-build/corvalind}
if [ -n "${DISPLAY:-}" ]; then
  exec "$bin"
fi
display=:${CORVALIND_DISPLAY_NUMBER:-77}
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
echo "corvalind: no display was set; running under Xvfb on $display."
echo "  open the wheel: DISPLAY=$display xdotool mousemove 600 400 mousedown 1 sleep 0.2 mousemove 640 430 sleep 0.2 key shift"
echo "  close it:       DISPLAY=$display xdotool mouseup 1"
echo "  look at it:     DISPLAY=$display import -window root screen.png"
# Injected input is the only input this private display has.
DISPLAY=$display NO_AT_BRIDGE=1 CORVALIND_ACCEPT_INJECTED=1 dbus-run-session -- "$bin"
