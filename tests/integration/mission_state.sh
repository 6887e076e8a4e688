#!/bin/sh
# The script-state fixture (missions/kld_mp04_state.sol, module "state"),
# once headless (no sound device at all) and once drawn on OpenAL's null
# device: its voice line holds the script for its length in game time
# (2 s, read from the file's header) whatever plays it, and then the
# script waits for the confirm key. Nobody presses the key: the program
# ends on SIGTERM with exit 0. (The same tick drawn and headless, on
# fixed frames, is the program test StateMission's.)
. "$(dirname "$0")/common.inc"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy

[ -f scripts/state.so ] || { echo "the state module is not built"; exit 1; }
[ -f missions/kld_mp04_state.sol ] || { echo "the state mission is not written"; exit 1; }
log_to state.txt StateChecksum LOG_AUDIO


# Plays the mission with the arguments up to the confirm key's wait;
# leaves the module's lines in $1.script and the log in $1.log.
play() {
  mkdir -p logs
  : > "$log"
  out=$1
  shift
  "$exe" "$@" -SYNC_FIXED_GAMECYCLE missions/kld_mp04_state.sol 2> "$tmp/stderr.txt" &
  pid=$!
  if ! wait_for_line "state: tick [0-9]* waits for the confirm key" "$tmp/stderr.txt" 1200; then
    echo "$out: the script never reached the confirm key"
    tail -n 40 "$tmp/stderr.txt" "$log"
    exit 1
  fi
  stop_program
  [ $rc -eq 0 ] || { echo "$out: exit $rc after SIGTERM"; exit 1; }
  if grep -q -e "is wrong" -e "is not built" -e "UNABLE TO LOAD" "$tmp/stderr.txt" "$log"; then
    echo "$out: a slot answered wrong or was not built"
    grep -e "is wrong" -e "is not built" -e "UNABLE TO LOAD" "$tmp/stderr.txt" "$log"
    exit 1
  fi
  grep "state:" "$tmp/stderr.txt" > "$out.script"
  cp "$log" "$out.log"
}

play headless -headless
ALSOFT_DRIVERS=null play drawn -nointro

grep -q "no sound device" headless.log || { echo "the headless run had a sound device"; exit 1; }
if grep -q -e "audio was not enabled" -e "no sound device" drawn.log; then
  echo "the drawn run had no sound device"
  grep -e "audio was not enabled" -e "no sound device" drawn.log | head -n 3
  exit 1
fi
for f in headless drawn; do
  # Its 2 s, to the tick after: 33 ms frames headless, the wall clock's drawn.
  if ! grep -q "^state: tick [0-9]* the voice line held 2\.[01][0-9] s$" "$f.script"; then
    echo "$f: the voice line did not hold its 2 s:"
    cat "$f.script"
    exit 1
  fi
  sed 's/tick [0-9]* //; s/held [0-9.]* s/held/' "$f.script" > "$f.lines"
done
if ! cmp -s headless.lines drawn.lines; then
  echo "the script saw otherwise with and without a sound device:"
  diff headless.script drawn.script
  exit 1
fi
echo "mission_state ok: the voice line held 2 s of game time with and without a sound device"
