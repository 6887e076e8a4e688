#!/bin/sh
# Starts the real executable headless on the starter session with the random
# map flag, sol/random_skirmish.ias: the map's box and its start paths are
# drawn as the game opens, and both places' fleets are spawned around their
# start paths "Camera_1" and "Camera_2" of the random map; SIGTERM ends it
# cleanly.
. "$(dirname "$0")/common.inc"
log_to random_skirmish.txt LOG_DIAG LOG_AIFLEET LOG_NET_XBOX Error

open_for_a_second "random skirmish" -headless sol/random_skirmish.ias

expect_in_order "Creating new Instant Action Session
Random map:
Random map start position Camera_1 at
Random map start position Camera_2 at
Program::GameOpenPostLoad() took
Closing the game after" || exit 1

# The map is 10000 to 20000 wide, for two players, with 2 to 8 positions.
size=$(sed -n 's/.*Random map: \([0-9]*\) wide, \([0-9]*\) start positions for 2 players.*/\1 \2/p' "$log")
if ! echo "$size" | awk '{ exit !($1 >= 10000 && $1 <= 20000 && $2 >= 2 && $2 <= 8) }'; then
  echo "random map size or position count out of range: '$size'"
  cat "$log"
  exit 1
fi

# Every ship bought is spawned within 300 of its place's random start path.
count=0
for place in 1 2; do
  at=$(sed -n "s/.*Random map start position Camera_$place at (\(-*[0-9]*\), \(-*[0-9]*\), \(-*[0-9]*\)).*/\1 \3/p" "$log")
  expect_fleet_around $place "$at"
  count=$((count + n))
done
echo "random skirmish ok: $size, $count ships around Camera_1 and Camera_2"
