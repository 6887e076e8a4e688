#!/bin/sh
# The skirmish with no sound driver at all (ALSOFT_DRIVERS names none that
# exists): the audio manager stays disabled, says so once, and its log stops
# growing while the battle runs; the program exits cleanly.
. "$(dirname "$0")/common.inc"
log_to nodriver.txt LOG_DIAG
printf '\nLOG_AUDIO SET FLUSH audio.txt\n' >> log.cfg
audio="$tmp/work/logs/audio.txt"

ALSOFT_DRIVERS=no_such_driver SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "$exe" sol/kld_mp04_test_map.ias &
pid=$!
if ! wait_for_line "Program::GameOpenPostLoad() took"; then
  echo "palisade did not open the skirmish"
  cat "$log" 2>/dev/null
  exit 1
fi
sleep 1
before=$(wc -c < "$audio" 2>/dev/null || echo 0)
sleep 2
after=$(wc -c < "$audio" 2>/dev/null || echo 0)
stop_program
if [ $rc -ne 0 ]; then
  echo "palisade exited with $rc"
  cat "$log"
  exit 1
fi
if [ "$before" != "$after" ]; then
  echo "audio.txt grew from $before to $after bytes while the battle ran"
  tail -5 "$audio"
  exit 1
fi
count=$(grep -c "Update called while audio was not enabled." "$audio" 2>/dev/null || echo 0)
if [ "$count" != 1 ]; then
  echo "the disabled update was logged $count times"
  exit 1
fi
echo "no sound driver: quiet and clean"
