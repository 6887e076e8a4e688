#!/bin/sh
# The game window runs frames on the starter mission and "-quitafterframe:120"
# closes it after 120 presented frames with exit code 0: headless on the
# offscreen driver, then in a real X window (a private Xvfb server). With no
# mission named the intro and then the main menu present frames too, so the
# limit ends it within a minute.
. "$(dirname "$0")/common.inc"
export SDL_AUDIODRIVER=dummy
log_to quit.txt LOG_DIAG

run_once() {
  rm -f "$log"
  timeout 120 "$exe" sol/kld_mp04_test_map.sol -quitafterframe:120
  rc=$?
  [ $rc -eq 0 ] || { echo "$1: palisade exited with $rc"; cat "$log"; exit 1; }
  grep -q "DeviceUpdateCallback: HWND" "$log" || { echo "$1: no device was made"; cat "$log"; exit 1; }
  frames=$(sed -n 's/.*Closing the game after \([0-9]*\) frames.*/\1/p' "$log")
  if [ -z "$frames" ] || [ "$frames" -lt 120 ] || [ "$frames" -gt 125 ]; then
    echo "$1: expected about 120 frames, got '$frames'"
    cat "$log"
    exit 1
  fi
  grep -q "Winmain: exit code 0" "$log" || { echo "$1: no clean close in the log"; cat "$log"; exit 1; }
  # The starter events.dat names only sounds the data holds.
  ! grep -q "GameEvent .* does not exist" "$log" || { echo "$1: an event names a missing sound"; cat "$log"; exit 1; }

  # Without a mission the intro movies come first (about 200 frames), then
  # the main menu presents the rest.
  rm -f "$log"
  timeout 60 "$exe" -quitafterframe:600
  rc=$?
  [ $rc -eq 0 ] || { echo "$1, no mission: palisade exited with $rc"; cat "$log"; exit 1; }
  grep -q "Main menu shown" "$log" ||
    { echo "$1, no mission: the main menu did not open"; cat "$log"; exit 1; }
  grep -q "Winmain: exit code 0" "$log" || { echo "$1, no mission: no clean close in the log"; cat "$log"; exit 1; }
}

SDL_VIDEODRIVER=offscreen run_once offscreen

if command -v Xvfb >/dev/null; then
  unset SDL_VIDEODRIVER WAYLAND_DISPLAY
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
  xpid=$!
  i=0
  while [ ! -s "$tmp/display" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
  [ -s "$tmp/display" ] || { echo "Xvfb did not start"; exit 1; }
  export DISPLAY=":$(cat "$tmp/display")"
  run_once Xvfb
fi
echo "quit after frame ok"
