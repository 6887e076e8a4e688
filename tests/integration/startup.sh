#!/bin/sh
# Starts the real executable headless on a copy of the starter data, waits
# until it runs its loops, closes it with SIGTERM and expects a clean exit 0
# with the start-up and close lines in its log file, in order.
. "$(dirname "$0")/common.inc"
log_to startup.txt

SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "$exe" -nointro &
pid=$!
if ! wait_for_line "Main menu shown"; then
  echo "palisade did not reach its main menu"
  cat "$log" 2>/dev/null
  exit 1
fi
stop_program
if [ $rc -ne 0 ]; then
  echo "palisade exited with $rc after SIGTERM"
  cat "$log"
  exit 1
fi

expect_in_order "Winmain: processed log.cfg
SystemOpen Begins
Processing Command Line
Configuring RTS
SystemOpen Ends
First loop: MainMenu
Main menu shown
Close requested
Winmain: exit code 0" || exit 1
echo "start-up and close ok"
