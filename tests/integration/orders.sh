#!/bin/sh
# The orders fixture (missions/kld_mp04_orders.sol): the starter map as a
# mission whose script module "orders" builds two frigates, takes them as
# free ships and sends them along "Orders_Route", builds a cruiser fading in,
# and freezes the world for 100 cycles. Played headless twice:
# the frigates reach the route's end, the frozen world stood while its
# timer ran, and both runs give the same state checksums frame by frame.
# (A replay starts from a saved chapter, and a module keeps its rules only
# through the script-state save, not built yet: the program test replays a
# freeze driven from the rule engine's tick instead.)
. "$(dirname "$0")/common.inc"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
# Frames compared between the runs: the freeze and well past it.
frames=1500

[ -f scripts/orders.so ] || { echo "the orders module is not built"; exit 1; }
log_to orders.txt StateChecksum LOG_NET_ERR

checksums() {
  sed -n 's/.*\(Frame [0-9]* state checksum [0-9a-f]*\).*/\1/p' "$log"
}

# Waits up to 120 s for a line of the module on its standard error.
wait_for_script_line() {
  i=0
  while [ $i -lt 1200 ]; do
    grep -q "$1" "$tmp/stderr.txt" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

# Plays the mission; leaves its checksums in $1 and its script
# lines in $1.script.
record() {
  mkdir -p logs
  : > "$log"
  "$exe" -headless -SYNC_FIXED_GAMECYCLE missions/kld_mp04_orders.sol 2> "$tmp/stderr.txt" &
  pid=$!
  if ! wait_for_script_line "orders: the frigates reached the route's end"; then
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
expect="orders: the world freezes at cycle 150
orders: frozen 100 cycles, the timer ran and nothing moved"
printf '%s\n' "$expect" > want.txt
if ! grep -v "reached the route's end" first.txt.script | cmp -s - want.txt; then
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
cmp -s first.txt.script second.txt.script || { echo "the script's lines differ between the runs"; exit 1; }
# The first frames into the folder of the run that asked for them: the
# same in the normal and the sanitizer build (scripts/test compares them).
if [ -n "$PALISADE_CHECKSUM_DIR" ]; then
  cp a.txt "$PALISADE_CHECKSUM_DIR/orders_checksums.txt.part$$"
  mv "$PALISADE_CHECKSUM_DIR/orders_checksums.txt.part$$" "$PALISADE_CHECKSUM_DIR/orders_checksums.txt"
fi

echo "orders ok: the frigates went the route, the frozen world stood, two runs agree"
