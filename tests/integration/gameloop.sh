#!/bin/sh
# Starts the real executable headless on the starter mission named on the
# command line: it must enter the game loop, open the game (pre-load, load and
# post-load with their timings in the log), run frames and game cycles, and
# close the game and quit cleanly on SIGTERM.
. "$(dirname "$0")/common.inc"
log_to gameloop.txt LOG_DIAG StateChecksum

SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "$exe" sol/kld_mp04_test_map.sol &
pid=$!
if ! wait_for_line "Program::GameOpenPostLoad() took"; then
  echo "palisade did not open the game"
  cat "$log" 2>/dev/null
  exit 1
fi
# Let it run frames and game cycles for a while (counted, not timed: a busy
# machine draws fewer frames in a second).
# Each checksum line is a frame that ran a game cycle.
i=0
until [ "$(grep -c 'state checksum' "$log" 2>/dev/null)" -ge 12 ]; do
  i=$((i + 1))
  if [ $i -gt 300 ] || ! kill -0 "$pid" 2>/dev/null; then
    echo "palisade ran no twelve game cycles in 30 s"
    cat "$log"
    exit 1
  fi
  sleep 0.1
done
stop_program
if [ $rc -ne 0 ]; then
  echo "palisade exited with $rc after SIGTERM"
  cat "$log"
  exit 1
fi

expect_in_order "SystemOpen Ends
First loop: Game
Opening game sol/kld_mp04_test_map.sol
GameOpenPreLoad() took
LoadGame() took
Program::GameOpenLoad() took
Program::GameOpenPostLoad() took
Program::GameOpen() total PDB load time
Close requested
Closing the game after
Winmain: exit code 0" || exit 1
if grep -q "Load Game Error" logs/*.txt; then
  echo "the starter mission did not load"
  cat "$log"
  exit 1
fi

# Frames and cycles ran.
counts=$(sed -n 's/.*Closing the game after \([0-9]*\) frames and \([0-9]*\) game cycles.*/\1 \2/p' "$log")
set -- $counts
if [ -z "$1" ] || [ "$1" -lt 10 ] || [ "$2" -lt 10 ]; then
  echo "too few frames or cycles: $counts"
  cat "$log"
  exit 1
fi
echo "game loop ok: $1 frames, $2 game cycles"
