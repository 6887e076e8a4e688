#!/bin/sh
# Starts the real executable headless on the starter map's instant-action
# session: the computer player buys its fleet and it is spawned around its
# start path "Camera_2" inside the playable area; the teams number their
# captains after the starter fleet voice sets.
. "$(dirname "$0")/common.inc"
log_to skirmish.txt LOG_DIAG LOG_AIFLEET LOG_NET_XBOX Error

SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "$exe" sol/kld_mp04_test_map.ias &
pid=$!
if ! wait_for_line "Program::GameOpenPostLoad() took"; then
  echo "palisade did not open the skirmish"
  cat "$log" 2>/dev/null
  exit 1
fi
sleep 1
stop_program
if [ $rc -ne 0 ]; then
  echo "palisade exited with $rc after SIGTERM"
  cat "$log"
  exit 1
fi

expect_in_order "Fleet voice sets: concord 8, sorvani 4, varrak 6, skarn 4
Creating new Instant Action Session
Opening game sol/kld_mp04_test_map.sol
AI slot: 1 class:
Program::GameOpenPostLoad() took
Closing the game after" || exit 1

# The computer's team has a captain pool of its race's voice sets.
if ! grep -q "Team 2 (Computer (Medium), race [a-z]*): [1-9][0-9]* captains in its pool" "$log"; then
  echo "team 2 got no captain pool"
  cat "$log"
  exit 1
fi

# Every ship bought is spawned, each within 300 units of "Camera_2" at
# (6000, 0, 6000): the fleet spacing.
bought=$(grep -c "AI slot: 1 class:" "$log")
placed=$(sed -n 's/.*spawn_fleet_object(prjid==[0-9]*) team 2 at (\(-*[0-9]*\), \(-*[0-9]*\), \(-*[0-9]*\)).*/\1 \2 \3/p' "$log")
count=$(echo "$placed" | grep -c .)
if [ "$bought" -lt 1 ] || [ "$count" -ne "$bought" ]; then
  echo "bought $bought ships, spawned $count"
  cat "$log"
  exit 1
fi
far=$(echo "$placed" | awk '{ dx = $1 - 6000; dz = $3 - 6000; if (dx * dx + dz * dz > 300 * 300 || $2 != 0) print }')
if [ -n "$far" ]; then
  echo "ships away from Camera_2: $far"
  exit 1
fi
# The spawned ships lived in the world until the game closed.
entities=$(sed -n 's/.*Entities High Water Mark is \([0-9]*\).*/\1/p' "$log")
if [ -z "$entities" ] || [ "$entities" -lt "$bought" ]; then
  echo "entities high water mark ${entities:-missing} below the $bought ships"
  cat "$log"
  exit 1
fi
if grep -q "outside playable map area" logs/*.txt; then
  echo "a spawned ship lies outside the playable area"
  cat "$log"
  exit 1
fi
# Every craft spawned (both fleets; the player's roster may be empty) is
# driven by its craft process.
spawned=$(grep -c "spawn_fleet_object(prjid==[0-9]*) team [0-9]* at" "$log")
processes=$(grep -c "Unit process CraftProcess for .*, team [0-9]" "$log")
if [ "$spawned" -lt "$count" ] || [ "$processes" -ne "$spawned" ]; then
  echo "$spawned crafts spawned, $processes craft processes"
  cat "$log"
  exit 1
fi
echo "skirmish ok: $count ships spawned around Camera_2, $processes craft processes"
