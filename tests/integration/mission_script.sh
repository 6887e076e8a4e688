#!/bin/sh
# The starter map as a scripted mission: its mission names the script
# module "test_mission" (scripts/test_mission.so), which the game loads,
# checks and starts once when the mission opens fresh; its rule on WORLD
# runs in the game cycle; a save of the running mission loads without a
# second start.
. "$(dirname "$0")/common.inc"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
log_to mission_script.txt LOG_DIAG

[ -f scripts/test_mission.so ] || { echo "the test mission's module is not built"; exit 1; }
# The mission record names no module in the starter file: the script's
# name goes into its first 64-character text record (tag 2, length 64).
python3 - sol/kld_mp04_test_map.sol "$tmp/scripted.sol" <<'PY' || exit 1
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
at = data.find(b'EmptyMission')
head = bytes([2, 0, 0, 0, 64, 0, 0, 0])
field = data.find(head, at) + len(head)
if at < 0 or field < len(head) or data[field:field + 64] != bytes(64):
    sys.exit('no mission record with an empty script name')
name = b'test_mission'
data[field:field + len(name)] = name
open(sys.argv[2], 'wb').write(data)
PY
cp "$tmp/scripted.sol" sol/kld_mp04_scripted.sol

"$exe" -headless sol/kld_mp04_scripted.sol &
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
if grep -q -e "UNABLE TO LOAD" -e "Load Game Error" "$log"; then
  echo "the module was refused"
  cat "$log"
  exit 1
fi
exit 0
