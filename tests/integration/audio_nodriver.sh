#!/bin/sh
# The skirmish with no sound driver at all (ALSOFT_DRIVERS names none that
# exists): the audio manager stays disabled and says so once; the sounds the
# battle asks for are each named once at most, however often they come, so
# audio.txt stays small: in a window past the idle ambience's longest
# interval, and in a minute of headless play (which runs unpaced, hours of
# game time). The program exits cleanly both times.
. "$(dirname "$0")/common.inc"
log_to nodriver.txt LOG_DIAG
printf '\nLOG_AUDIO SET FLUSH audio.txt\nLOG_SOUND ADD FLUSH audio.txt\n' >> log.cfg
audio="$tmp/work/logs/audio.txt"

check_audio() {
  count=$(grep -c "Update called while audio was not enabled." "$audio" 2>/dev/null || echo 0)
  if [ "$count" != 1 ]; then
    echo "$1: the disabled update was logged $count times"
    exit 1
  fi
  repeated=$(grep "requested\." "$audio" | sort | uniq -d)
  if [ -n "$repeated" ]; then
    echo "$1: a request was logged more than once:"
    echo "$repeated"
    exit 1
  fi
  # Every line ends: no message runs into the next one.
  joined=$(grep -c "[a-z]\.[A-Z][a-z]" "$audio" 2>/dev/null || true)
  if [ "$joined" != 0 ]; then
    echo "$1: lines run together:"
    grep "[a-z]\.[A-Z][a-z]" "$audio"
    exit 1
  fi
}

ALSOFT_DRIVERS=no_such_driver SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "$exe" sol/kld_mp04_test_map.ias &
pid=$!
if ! wait_for_line "Program::GameOpenPostLoad() took"; then
  echo "palisade did not open the skirmish"
  cat "$log" 2>/dev/null
  exit 1
fi
# The bridge ambience asks again every 2 to 8 s.
sleep 9
stop_program
if [ $rc -ne 0 ]; then
  echo "palisade exited with $rc"
  cat "$log"
  exit 1
fi
check_audio windowed

rm -f "$audio" "$log"
ALSOFT_DRIVERS=no_such_driver SDL_AUDIODRIVER=dummy "$exe" -headless sol/kld_mp04_test_map.ias &
pid=$!
if ! wait_for_line "Program::GameOpenPostLoad() took"; then
  echo "palisade -headless did not open the skirmish"
  cat "$log" 2>/dev/null
  exit 1
fi
sleep 60
stop_program
if [ $rc -ne 0 ]; then
  echo "palisade -headless exited with $rc"
  cat "$log"
  exit 1
fi
check_audio headless
lines=$(wc -l < "$audio")
if [ "$lines" -ge 20 ]; then
  echo "audio.txt holds $lines lines after a minute of headless play"
  head -30 "$audio"
  exit 1
fi
echo "no sound driver: quiet and clean ($lines lines in a minute of headless play)"
