#!/bin/sh
# The orders fixture (missions/kld_mp04_orders.sol): the starter map as a
# mission whose script module "orders" builds two frigates, takes them as
# free ships and sends them along "Orders_Route", builds a cruiser fading in,
# and freezes the world for 100 cycles. Played headless twice:
# the frigates reach the route's end, the frozen world stood while its
# timer ran, both runs give the same state checksums frame by frame, and
# the script drew the same RandomVector in both.
# The first run is recorded, and its replay, which starts from the saved
# chapter and so holds the module's rule only through the module's own
# save and load callbacks, freezes alike and gives the recorded checksums.
. "$(dirname "$0")/common.inc"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
# Frames compared between the runs: the freeze and well past it.
frames=1500

[ -f scripts/orders.so ] || { echo "the orders module is not built"; exit 1; }
log_to orders.txt StateChecksum LOG_NET_ERR

checksums() {
  sed -n 's/.*\(Frame [0-9]* state checksum [0-9a-f]*\).*/\1/p' "$log"
}


# Plays the mission; leaves its checksums in $1 and its script
# lines in $1.script.
record() {
  mkdir -p logs
  : > "$log"
  "$exe" -headless -record -SYNC_FIXED_GAMECYCLE missions/kld_mp04_orders.sol 2> "$tmp/stderr.txt" &
  pid=$!
  if ! wait_for_line "orders: the frigates reached the route's end" "$tmp/stderr.txt" 1200; then
    echo "the frigates did not reach the route's end"
    cat "$tmp/stderr.txt" "$log" | grep -v "state checksum" | tail -n 40
    exit 1
  fi
  stop_program
  [ $rc -eq 0 ] || { echo "exit $rc after SIGTERM"; exit 1; }
  grep "orders:" "$tmp/stderr.txt" > "$1.script"
  checksums > "$1"
  [ "$(wc -l < "$1")" -ge $frames ] || { echo "only $(wc -l < "$1") frames in $1"; exit 1; }
}

record first.txt
replay=$(ls "$XDG_DATA_HOME"/palisade/VXPSave/R_*.rpl 2>/dev/null | head -n 1)
[ -n "$replay" ] || { echo "the first run left no replay"; exit 1; }
mv "$replay" "$tmp/first.rpl"
expect="orders: the world freezes at cycle 150
orders: frozen 100 cycles, the timer ran and nothing moved"
printf '%s\n' "$expect" > want.txt
if ! grep -v -e "reached the route's end" -e "RandomVector" first.txt.script | cmp -s - want.txt; then
  echo "the script saw otherwise:"
  cat first.txt.script
  exit 1
fi
if grep -q -e "is wrong" -e "is not built" -e "UNABLE TO LOAD" "$tmp/stderr.txt" "$log"; then
  echo "a slot answered wrong or was not built"
  grep -e "is wrong" -e "is not built" "$tmp/stderr.txt" "$log"
  exit 1
fi
record second.txt
head -n $frames first.txt > a.txt
head -n $frames second.txt > b.txt
if ! cmp -s a.txt b.txt; then
  echo "two runs of the orders mission differ"
  diff a.txt b.txt | head -n 10
  exit 1
fi
grep -q "orders: RandomVector(10) gave" first.txt.script || { echo "the script drew no RandomVector"; exit 1; }
# Its RandomVector among them: the lockstep draws are the same every run.
cmp -s first.txt.script second.txt.script || { echo "the script's lines differ between the runs"; exit 1; }
# The replay of the first run: its chapter loads the module without its
# start, the module's load callback puts its rule back, and the replay
# freezes as the recording did.
: > "$log"
"$exe" -headless "$tmp/first.rpl" 2> "$tmp/stderr.txt" &
pid=$!
wait "$pid"
rc=$?
pid=""
[ $rc -eq 0 ] || { echo "the replay exited with $rc"; tail -n 40 "$log"; exit 1; }
grep -q "Replay played to its end" "$log" || { echo "the replay did not play to its end"; tail -n 40 "$log"; exit 1; }
if grep -q "out of sync" "$log"; then
  echo "the replay went out of sync"
  grep "out of sync" "$log" | head -n 3
  exit 1
fi
grep "orders:" "$tmp/stderr.txt" > replay.script
printf 'orders: the rules came back at cycle 0\n%s\n' "$expect" > want_replay.txt
if ! grep -v "reached the route's end" replay.script | cmp -s - want_replay.txt; then
  echo "the replay's script saw otherwise:"
  cat replay.script
  exit 1
fi
checksums > replay.txt
played=$(wc -l < replay.txt)
[ "$played" -ge $frames ] || { echo "only $played frames in the replay"; exit 1; }
head -n "$played" first.txt > recorded.txt
if ! cmp -s recorded.txt replay.txt; then
  echo "the replay's checksums differ from the recording's"
  diff recorded.txt replay.txt | head -n 10
  exit 1
fi

# The first frames into the folder of the run that asked for them: the
# same in the normal and the sanitizer build (scripts/test compares them).
if [ -n "$PALISADE_CHECKSUM_DIR" ]; then
  cp a.txt "$PALISADE_CHECKSUM_DIR/orders_checksums.txt.part$$"
  mv "$PALISADE_CHECKSUM_DIR/orders_checksums.txt.part$$" "$PALISADE_CHECKSUM_DIR/orders_checksums.txt"
fi

echo "orders ok: the frigates went the route, the frozen world stood, two runs and the replay agree"
