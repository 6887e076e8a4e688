#!/bin/sh
# Starts the executable on OpenAL Soft's null output driver, then with
# "-nods" (audio off): both load the sound tables, open and close the audio
# manager, and exit cleanly.
. "$(dirname "$0")/common.inc"
log_to audio_run.txt LOG_AUDIO

for opt in "" "-nods"; do
  rm -f "$log"
  ALSOFT_DRIVERS=null SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "$exe" -nointro $opt &
  pid=$!
  if ! wait_for_line "Main menu shown"; then
    echo "palisade $opt did not reach its main menu"
    cat "$log" 2>/dev/null
    exit 1
  fi
  stop_program
  if [ $rc -ne 0 ]; then
    echo "palisade $opt exited with $rc"
    cat "$log"
    exit 1
  fi
  expect_in_order "Opening AudioManager
Sound tables loaded: 
Winmain: exit code 0" || exit 1
done
echo "audio start-up and close ok"
