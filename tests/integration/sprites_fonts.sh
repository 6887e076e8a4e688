#!/bin/sh
# The real executable headless on the starter data: the global sprite table
# and the five font sets load at start-up without an error line.
. "$(dirname "$0")/common.inc"
log_to sprites_fonts.txt

SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "$exe" -nointro &
pid=$!
if ! wait_for_line "Main menu shown"; then
  echo "palisade did not reach its main menu"
  cat "$log" 2>/dev/null
  exit 1
fi
stop_program
[ $rc -eq 0 ] || { echo "palisade exited with $rc"; exit 1; }
expect_in_order "Font sets: 20 fonts
Sprite table sprites.spr read" || exit 1
if grep -i -E "\.spr|sprite|font" logs/error.txt; then
  echo "error lines of the sprite table or the fonts"
  exit 1
fi
echo "sprites and fonts ok"
