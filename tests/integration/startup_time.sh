#!/bin/sh
# Start-up has no fixed wait: with the graphics device, effects, models and
# sounds loading, the first game frame on the starter mission is logged within
# 1 s of "SystemOpen Begins" (the log's own time stamps, which start with the
# process; twice that under the sanitizer build, which runs everything slower).
. "$(dirname "$0")/common.inc"
printf '\nLOG_SYSTEM SET FLUSH TIMESTAMP startup_time.txt\n' >> log.cfg
log="$tmp/work/logs/startup_time.txt"

SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "$exe" sol/kld_mp04_test_map.sol &
pid=$!
if ! wait_for_line "First game frame"; then
  echo "palisade did not reach its first game frame"
  cat "$log" 2>/dev/null
  exit 1
fi
stop_program
begin=$(sed -n 's/^\([0-9.]*\): SystemOpen Begins.*/\1/p' "$log")
first=$(sed -n 's/^\([0-9.]*\): First game frame.*/\1/p' "$log" | head -n 1)
limit=1.0
if ldd "$exe" 2>/dev/null | grep -q libasan; then limit=3.0; fi
if [ -z "$begin" ] || [ -z "$first" ] || ! awk -v b="$begin" -v f="$first" -v l="$limit" 'BEGIN { exit !(f - b < l) }'; then
  echo "first game frame at ${first:-?} s, SystemOpen Begins at ${begin:-?} s (limit $limit s)"
  cat "$log"
  exit 1
fi
echo "first game frame $(awk -v b="$begin" -v f="$first" 'BEGIN { printf "%.3f", f - b }') s after SystemOpen Begins"
