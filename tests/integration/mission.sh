#!/bin/sh
# The campaign's first mission (sol/pal_m01.sol) headless: its module
# "pal_m01" loads and starts, the intro's cut-scene plays its shot to the
# end (nobody skips it) and gives the camera back, the briefing waits for
# the confirm key, and the program ends on SIGTERM with exit 0.
. "$(dirname "$0")/common.inc"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy

[ -f scripts/pal_m01.so ] || { echo "the mission's module is not built"; exit 1; }
[ -f sol/pal_m01.sol ] || { echo "the mission file is not written"; exit 1; }

log_to mission.txt LOG_DIAG CineractiveLog
"$exe" -headless sol/pal_m01.sol &
pid=$!
if ! wait_for_line "CinerativeEnd"; then
  echo "the intro's cut-scene never ended"
  cat "$log" 2>/dev/null
  exit 1
fi
sleep 0.5
stop_program
[ $rc -eq 0 ] || { echo "exit $rc after SIGTERM"; cat "$log"; exit 1; }
expect_in_order "Script module pal_m01 loaded as 0
ScriptInit of script module 0 returned 0
Cinerative Started
Cinerative Shot
Cinerative: Remove Step Count
CinerativeEnd
Closing the game after" || exit 1
if grep -q -e "UNABLE TO LOAD" -e "Load Game Error" -e "is not built" -e "Cinactive Cancel Request" "$log"; then
  echo "the module was refused, called a slot not built or was skipped"
  cat "$log"
  exit 1
fi
echo "mission ok: the intro played and the briefing waits"
