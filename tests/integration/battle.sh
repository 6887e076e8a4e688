#!/bin/sh
# The starter skirmish fought headless and recorded: "-headless -record"
# writes a replay and exits 0 on SIGTERM; the replay, played headless, goes
# through every recorded frame with the same state checksums and exits 0. A
# replay with one round byte changed is found out of sync at that round's
# cycle (exit 3); the battle milestone test's replay, fought to its end,
# plays with the test's outcome and checksums (exit 0); one cut short plays to its last whole record (exit 0); one
# with a record no game writes is refused (exit 1). Nothing crashes.
. "$(dirname "$0")/common.inc"
log_to battle.txt StateChecksum LOG_NET_ERR Error
saves="$XDG_DATA_HOME/palisade/VXPSave"

checksums() {
  sed -n 's/.*\(Frame [0-9]* state checksum [0-9a-f]*\).*/\1/p' "$log"
}

"$exe" -headless -record sol/kld_mp04_test_map.ias &
pid=$!
if ! wait_for_line "Replay recorded to"; then
  echo "palisade did not start recording"
  cat "$log" 2>/dev/null
  exit 1
fi
# Some hundreds of frames at least.
if ! wait_for_line "Frame 300 state checksum"; then
  echo "the recorded game did not reach frame 300"
  exit 1
fi
stop_program
if [ $rc -ne 0 ]; then
  echo "palisade -headless -record exited with $rc after SIGTERM"
  cat "$log"
  exit 1
fi
checksums > recorded.txt
# The first 300 frames' checksums into the folder of the run that asked
# for them: the same in the normal and the sanitizer build (scripts/test
# compares them). Written whole, then renamed.
if [ -n "$PALISADE_CHECKSUM_DIR" ]; then
  head -n 300 recorded.txt > "$PALISADE_CHECKSUM_DIR/battle_checksums.txt.part$$"
  mv "$PALISADE_CHECKSUM_DIR/battle_checksums.txt.part$$" "$PALISADE_CHECKSUM_DIR/battle_checksums.txt"
fi
replay=$(ls "$saves"/R_*.rpl 2>/dev/null | head -n 1)
if [ -z "$replay" ] || ! grep -q "Replay recorded to $replay" "$log"; then
  echo "no replay in $saves"
  cat "$log"
  exit 1
fi

# Plays the replay file $1 headless; leaves the exit status in rc.
play() {
  : > "$log"
  "$exe" -headless "$1" &
  pid=$!
  wait "$pid"
  rc=$?
  pid=""
}

play "$replay"
if [ $rc -ne 0 ] || ! grep -q "Replay played to its end" "$log"; then
  echo "the replay exited with $rc"
  cat "$log"
  exit 1
fi
checksums > played.txt
if ! cmp -s recorded.txt played.txt; then
  echo "the replay's checksums differ from the recorded game's"
  diff recorded.txt played.txt | head -n 20
  exit 1
fi

# The battle milestone test's replay, fought to its end: played headless it
# exits 0 with the test's outcome and its checksums. The test publishes it
# into the run's folder; when this build's test has not yet, it is run here
# into a folder of this script's own.
build=$(dirname "$exe")
published="${PALISADE_CHECKSUM_DIR:-$tmp/published}"
if [ ! "$published/battle_milestone_checksums.txt" -nt "$build/test_program" ]; then
  published="$tmp/published"
  mkdir -p "$published"
  if ! (cd "$build" && PALISADE_CHECKSUM_DIR="$published" "$build/test_program" \
    --gtest_filter='BattleMilestoneTest.*' > "$tmp/milestone.txt" 2>&1); then
    echo "the battle milestone test failed"
    tail -n 40 "$tmp/milestone.txt"
    exit 1
  fi
fi
cp "$published/battle_milestone.rpl" milestone.rpl || exit 1
play milestone.rpl
if [ $rc -ne 0 ] || ! grep -q "Replay played to its end" "$log"; then
  echo "the battle milestone's replay exited with $rc"
  grep -i "sync\|error" "$log" | head
  exit 1
fi
sed 's/^\([0-9]*\) \([0-9a-f]*\)$/Frame \1 state checksum \2/' "$published/battle_milestone_checksums.txt" > milestone.txt
checksums > milestone_played.txt
if ! cmp -s milestone.txt milestone_played.txt; then
  echo "the battle milestone's replay has other checksums than the test's game"
  diff milestone.txt milestone_played.txt | head -n 20
  exit 1
fi
sed -n 's/.*\(Game decided at.*\)/\1/p' "$log" > milestone_outcome.txt
if [ ! -s milestone_outcome.txt ] || ! cmp -s "$published/battle_milestone_outcome.txt" milestone_outcome.txt; then
  echo "the battle milestone's replay decided otherwise than the test's game"
  cat "$published/battle_milestone_outcome.txt" milestone_outcome.txt
  exit 1
fi

# The file ends with the last round's last byte, the top byte of the
# checksum the recorder's last frame began that round with.
size=$(wc -c < "$replay")
cp "$replay" flipped.rpl
last=$(od -An -tu1 -j $((size - 1)) -N 1 "$replay" | tr -d ' ')
printf "$(printf '\\%03o' $(((last + 1) % 256)))" |
  dd of=flipped.rpl bs=1 seek=$((size - 1)) count=1 conv=notrunc 2>/dev/null
play flipped.rpl
frames=$(wc -l < recorded.txt)
if [ $rc -ne 3 ] || ! grep -q "Replay out of sync at cycle $((frames - 1))\$" "$log"; then
  echo "the flipped replay exited with $rc (want 3, out of sync at cycle $((frames - 1)))"
  grep -i "sync" "$log" | head
  exit 1
fi

# Cut among its records (some hundreds of bytes a frame): plays to its
# last whole record.
head -c $((size - 2003)) "$replay" > cut.rpl
play cut.rpl
if [ $rc -ne 0 ] || ! grep -q "Replay played to its end" "$log"; then
  echo "the cut replay exited with $rc"
  cat "$log"
  exit 1
fi
checksums > cut.txt
n=$(wc -l < cut.txt)
if [ "$n" -lt 10 ] || ! head -n "$n" recorded.txt | cmp -s - cut.txt; then
  echo "the cut replay played $n frames, not a start of the recorded ones"
  exit 1
fi

# Cut inside its opening chapter: refused.
head -c 3000 "$replay" > chapter.rpl
play chapter.rpl
if [ $rc -ne 1 ] || ! grep -q "is cut inside its opening chapter" "$log"; then
  echo "the replay cut in its chapter exited with $rc (want 1)"
  cat "$log"
  exit 1
fi

# A record kind no game writes, after the last frame: refused whole.
cp "$replay" bad.rpl
printf '\004\000\000\000\004\000\000\000\011\000\000\000' >> bad.rpl
play bad.rpl
if [ $rc -ne 1 ] || ! grep -q "unknown record kind 9" "$log"; then
  echo "the bad replay exited with $rc (want 1)"
  cat "$log"
  exit 1
fi
exit 0
