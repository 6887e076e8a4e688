#!/bin/sh
# A saved game goes on as the game it was saved from: the starter skirmish
# run headless with "-loadsavetest 300" is saved at 300 s of game time and
# reopened in a new game loop, and from the load on its state checksums are
# those of the same skirmish run without a break (it is not decided at once
# for want of a set-up). The same save opened from the command line goes on
# with the same checksums too (its own set-up, not a default one).
. "$(dirname "$0")/common.inc"
log_to continue.txt StateChecksum LOG_DIAG
saves="$XDG_DATA_HOME/palisade/VXPSave"
frames=11000

checksums() {
  sed -n 's/.*Frame [0-9]* state checksum \([0-9a-f]*\).*/\1/p' "$log"
}

run() {
  mkdir -p logs && : > "$log"
  "$exe" -headless "$@" &
  pid=$!
  wait "$pid"
  rc=$?
  pid=""
  [ $rc -eq 0 ] || { echo "palisade $* exited with $rc"; tail -n 40 "$log"; exit 1; }
}

run -quitafterframe:$frames sol/kld_mp04_test_map.ias
checksums > plain.txt

run -loadsavetest 300 -quitafterframe:$frames sol/kld_mp04_test_map.ias
checksums > cycled.txt
if grep -q "Game decided" "$log"; then
  echo "the reopened game was decided"
  grep "Game decided\|eliminated" "$log"
  exit 1
fi
# The reopened game counts its frames from 1 again; its first frame is the
# one after the saved game's last.
first=$(sed -n 's/.*Frame \([0-9]*\) state checksum.*/\1/p' "$log" | grep -n '^1$' | sed -n '2p' | cut -d: -f1)
[ -n "$first" ] || { echo "the load-save test never reopened its save"; tail -n 40 "$log"; exit 1; }
after=$(($(wc -l < cycled.txt) - first + 1))
if [ "$after" -lt 1000 ]; then
  echo "only $after frames after the load"
  exit 1
fi
tail -n +"$first" cycled.txt > cycled_after.txt
tail -n +"$first" plain.txt | head -n "$after" > plain_after.txt
if ! cmp -s plain_after.txt cycled_after.txt; then
  echo "after the load the checksums differ from the uninterrupted game's"
  diff plain_after.txt cycled_after.txt | head -n 10
  exit 1
fi

save=$(ls "$saves"/IG_*.sav 2>/dev/null | head -n 1)
[ -n "$save" ] || { echo "no save in $saves"; exit 1; }
cp "$save" "$tmp/opened.sav"
run -quitafterframe:$((after - 1)) "$tmp/opened.sav"
checksums | head -n "$after" > opened.txt
if ! cmp -s plain_after.txt opened.txt; then
  echo "the save opened from the command line has other checksums than the uninterrupted game"
  diff plain_after.txt opened.txt | head -n 10
  exit 1
fi
echo "load-save continuation ok: $after frames after the load"
