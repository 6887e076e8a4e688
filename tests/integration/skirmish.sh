#!/bin/sh
# Starts the real executable headless on the starter map's instant-action
# session: both places buy their fleets (the player's as the starter
# settings ask, cfg_RANDOM_HUMAN_FLEET) and each is spawned around its start
# path, "Camera_1" and "Camera_2", inside the playable area; the teams number
# their captains after the starter fleet voice sets.
. "$(dirname "$0")/common.inc"
log_to skirmish.txt LOG_DIAG LOG_AIFLEET LOG_NET_XBOX Error

open_for_a_second skirmish sol/kld_mp04_test_map.ias

expect_in_order "Fleet voice sets: concord 8, sorvani 4, varrak 6, skarn 4
Creating new Instant Action Session
Opening game sol/kld_mp04_test_map.sol
AI slot: 0 class:
AI slot: 1 class:
Program::GameOpenPostLoad() took
Closing the game after" || exit 1

# The computer's team has a captain pool of its race's voice sets.
if ! grep -q "Team 2 (Computer (Medium), race [a-z]*): [1-9][0-9]* captains in its pool" "$log"; then
  echo "team 2 got no captain pool"
  cat "$log"
  exit 1
fi

# Every ship bought is spawned, each within 300 units of its place's start
# path (the fleet spacing): "Camera_1" at (2000, 0, 2000) for team 1, the
# player's, and "Camera_2" at (6000, 0, 6000) for team 2, the computer's.
count=0
for place in 1 2; do
  centre=$((place * 4000 - 2000))
  expect_fleet_around $place "$centre $centre" level
  count=$((count + n))
done
bought=$count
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
# Every craft spawned (both fleets) is driven by its craft process; each
# side's starbase on the map by the stations' process (its mining station
# has one too, its freighters the mining process; team 1's trading and
# research stations and team 2's evolver a craft process).
spawned=$(grep -c "spawn_fleet_object(prjid==[0-9]*) team [0-9]* at" "$log")
processes=$(grep "Unit process CraftProcess for .*, team [0-9]" "$log" | grep -v "_trading.odf" | grep -v "_evolver.odf" | grep -vc "_research.odf")
if ! grep -q "Unit process StarbaseProcess for concord_starbase.odf, team 1" "$log" ||
   ! grep -q "Unit process StarbaseProcess for skarn_starbase.odf, team 2" "$log"; then
  echo "a starbase of the map has no station process"
  cat "$log"
  exit 1
fi
if [ "$spawned" -lt "$count" ] || [ "$processes" -ne "$spawned" ]; then
  echo "$spawned crafts spawned, $processes craft processes"
  cat "$log"
  exit 1
fi
echo "skirmish ok: $count ships spawned around Camera_1 and Camera_2, $processes craft processes"
