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
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
# A private display has no file manager: a small window at the top left
# offers a sample picture to drag, as one would.
work=$(mktemp -d)
trap 'kill $xvfb_pid ${source_pid:-} 2>/dev/null || true; rm -rf "$work"' EXIT
dragsrc=$(dirname "$bin")/tests/corvalind_dragsrc
echo "corvalind: no display was set; running under Xvfb on $display."
if [ -x "$dragsrc" ] && convert -size 640x480 plasma:fractal "$work/sample.png" 2>/dev/null; then
  DISPLAY=$display "$dragsrc" --at 40,40 "$work/sample.png" >/dev/null 2>&1 &
  source_pid=$!
  # Press on it, drag out (the drag begins), tap Shift, and move once more so
  # that the drag reaches the wheel that came under the pointer.
  echo "  open the wheel on $work/sample.png:"
  echo "    DISPLAY=$display xdotool mousemove 120 90 mousedown 1 sleep 0.3 mousemove 140 90 sleep 0.3" \
       "mousemove 900 540 sleep 0.5 key shift sleep 1 mousemove 901 540"
  echo "  close it:       DISPLAY=$display xdotool mousemove 900 540 sleep 0.3 mouseup 1"
else
  echo "  (build the tests' drag source, corvalind_dragsrc, to drag a file onto the wheel)"
fi
echo "  look at it:     DISPLAY=$display import -window root screen.png"
# The private session bus, and the services it starts, speak to the run's
# log: their chatter would bury the lines above.
log=$(dirname "$bin")/run.log
: >"$log"
printf '#!/usr/bin/env bash\nexec dbus-daemon "$@" >>%q 2>&1\n' "$log" >"$work/bus-daemon"
chmod +x "$work/bus-daemon"
echo "  the session bus's messages: $log"
# Injected input is the only input this private display has.
DISPLAY=$display NO_AT_BRIDGE=1 CORVALIND_ACCEPT_INJECTED=1 \
  dbus-run-session --dbus-daemon="$work/bus-daemon" -- "$bin"
