#!/bin/sh
# The load-save test (-loadsavetest seconds): every interval of game time the
# game is saved and the save loaded in a new game loop. The loop must load
# that save (not the mission again), keep cycling from the save's own time,
# and still end cleanly on SIGTERM.
. "$(dirname "$0")/common.inc"
log_to loadsave.txt LOG_DIAG

SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "$exe" -loadsavetest 1 sol/kld_mp04_test_map.sol &
pid=$!
wait_for_line "Opening game .*\.sav" || { echo "the load-save test never loaded its save"; cat "$log"; exit 1; }
# The sanitizer build runs slower than game time: it is given longer for its
# next loads.
if ldd "$exe" 2>/dev/null | grep -q libasan; then sleep 6; else sleep 2; fi
stop_program
[ $rc -eq 0 ] || { echo "exit $rc after SIGTERM"; cat "$log"; exit 1; }
loads=$(grep -c "Opening game .*\.sav" "$log")
# About one save a second of game time: a few in three seconds, not a storm.
if [ "$loads" -lt 2 ] || [ "$loads" -gt 20 ]; then
  echo "the save was loaded $loads times"
  cat "$log"
  exit 1
fi
if grep -q "Load Game Error" "$log"; then
  echo "a load-save cycle failed to load"
  cat "$log"
  exit 1
fi
echo "load-save test ok: $loads loads"
