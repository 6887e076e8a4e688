#!/bin/sh
# The game a new player gets, left alone: the real executable headless and
# unpaced on the starter conquest, sol/kld_mp04_conquest.ias. The computer
# finds the idle player's fleet and destroys every ship of it, the game is
# decided for the computer and the program quits by itself, all within
# 150 s of wall time.
. "$(dirname "$0")/common.inc"
log_to conquest.txt LOG_DIAG LOG_AIFLEET LOG_DAMAGE

SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "$exe" -headless sol/kld_mp04_conquest.ias &
pid=$!
i=0
while kill -0 "$pid" 2>/dev/null && [ $i -lt 1500 ]; do
  sleep 0.1
  i=$((i + 1))
done
if kill -0 "$pid" 2>/dev/null; then
  echo "the conquest was not over within 150 s"
  grep "Game decided\|Ship Destroyed" "$log"
  exit 1
fi
wait "$pid"
rc=$?
pid=""
if [ $rc -ne 0 ]; then
  echo "palisade exited with $rc"
  tail -n 40 "$log"
  exit 1
fi

expect_in_order "Creating new Instant Action Session
Program::GameOpenPostLoad() took
Ship Destroyed
Game decided at
Closing the game after" || exit 1
if ! grep -q "Game decided at .*: team 2 victorious" "$log"; then
  echo "the computer's team 2 did not win"
  grep "Game decided" "$log"
  exit 1
fi

# The player's fleet, as bought for slot 0: each ship of it is destroyed
# before the decision.
decided=$(grep -n "Game decided at" "$log" | head -n 1 | cut -d: -f1)
fleet=$(sed -n 's/.*AI slot: 0 class: \([a-z_0-9]*\.odf\).*/\1/p' "$log" | sort | uniq -c)
if [ -z "$fleet" ]; then
  echo "the player bought no fleet"
  grep "AI slot" "$log"
  exit 1
fi
echo "$fleet" | while read -r bought class; do
  lost=$(head -n "$decided" "$log" | grep -F "$class[0x" | grep -c "Ship Destroyed")
  if [ "$lost" -lt "$bought" ]; then
    echo "$lost of the player's $bought $class destroyed before the decision"
    grep "Ship Destroyed\|Game decided" "$log"
    exit 1
  fi
done || exit 1
echo "conquest ok: the player's fleet ($(echo $fleet)) destroyed, $(grep -o 'Game decided at [0-9.]* s: team 2 victorious' "$log")"
