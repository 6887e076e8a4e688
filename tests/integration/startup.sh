#!/bin/sh
# Starts the real executable headless on the starter data and expects a clean exit.
exe="$1"
data="$2"
cd "$data" || exit 1
SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy timeout 60 "$exe"
rc=$?
if [ $rc -ne 0 ]; then
  echo "palisade exited with $rc"
  exit 1
fi
