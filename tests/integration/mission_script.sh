#!/bin/sh
# The starter map as a scripted mission (missions/kld_mp04_script_test.sol):
# its mission names the script module "test_mission", which the game loads,
# checks and starts once when the mission opens fresh, and whose rule on
# WORLD runs in the game cycle. In the load-save test every save of the
# running mission loads its module again but never starts it a second time.
. "$(dirname "$0")/common.inc"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy

[ -f scripts/test_mission.so ] || { echo "the test mission's module is not built"; exit 1; }

log_to mission_script.txt LOG_DIAG
"$exe" -headless missions/kld_mp04_script_test.sol &
pid=$!
if ! wait_for_line "Program::GameOpenPostLoad() took"; then
  echo "palisade did not open the scripted mission"
  cat "$log" 2>/dev/null
  exit 1
fi
sleep 1
stop_program
[ $rc -eq 0 ] || { echo "exit $rc after SIGTERM"; cat "$log"; exit 1; }
expect_in_order "Script module test_mission loaded as 0
ScriptInit of script module 0 returned 7
Program::GameOpenPostLoad() took
Closing the game after" || exit 1
n=$(grep -c "ScriptInit of script module" "$log")
[ "$n" -eq 1 ] || { echo "ScriptInit ran $n times"; cat "$log"; exit 1; }
if grep -q -e "UNABLE TO LOAD" -e "Load Game Error" -e "is not built" "$log"; then
  echo "the module was refused or called a slot not built"
  cat "$log"
  exit 1
fi

log_to mission_script_saves.txt LOG_DIAG
"$exe" -headless -loadsavetest 1 missions/kld_mp04_script_test.sol &
pid=$!
wait_for_line "Opening game .*\.sav" || { echo "the load-save test never loaded its save"; cat "$log"; exit 1; }
if ldd "$exe" 2>/dev/null | grep -q libasan; then sleep 6; else sleep 2; fi
stop_program
[ $rc -eq 0 ] || { echo "exit $rc after SIGTERM"; cat "$log"; exit 1; }
loads=$(grep -c "Opening game .*\.sav" "$log")
modules=$(grep -c "Script module test_mission loaded as" "$log")
starts=$(grep -c "ScriptInit of script module" "$log")
if [ "$modules" -le "$loads" ] || [ "$starts" -ne 1 ]; then
  echo "$loads loads of the save: the module loaded $modules times and started $starts times"
  cat "$log"
  exit 1
fi
if grep -q -e "Load Game Error" -e "UNABLE TO LOAD" "$log"; then
  echo "a save of the scripted mission failed to load"
  cat "$log"
  exit 1
fi
echo "scripted mission ok: $loads loads of its saves, $modules module loads, $starts start"
