#!/bin/sh
# The same start and close in a real X window (a private Xvfb server): the
# splash window is shown, and SIGTERM still ends the program with 0.
command -v Xvfb >/dev/null || { echo "Xvfb is missing (scripts/install-deps installs it)"; exit 1; }
. "$(dirname "$0")/common.inc"
unset SDL_VIDEODRIVER WAYLAND_DISPLAY
export SDL_AUDIODRIVER=dummy
log_to startup.txt

# A display number no other run uses: Xvfb writes the one it took.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
xpid=$!
i=0
while [ ! -s "$tmp/display" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
[ -s "$tmp/display" ] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$(cat "$tmp/display")"

"$exe" -nointro &
pid=$!
if ! wait_for_line "Main menu shown"; then
  if kill -0 "$pid" 2>/dev/null; then echo "palisade did not reach its main menu"; else echo "palisade ended early"; fi
  cat "$log"
  exit 1
fi
grep -q "Winmain: splash window shown" "$log" || { echo "no splash window on the X display"; cat "$log"; exit 1; }
stop_program
[ $rc -eq 0 ] || { echo "palisade exited with $rc"; exit 1; }
grep -q "Winmain: exit code 0" "$log" || { echo "no clean close in the log"; cat "$log"; exit 1; }
echo "window start and close ok"
