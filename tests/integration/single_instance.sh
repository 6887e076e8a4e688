#!/bin/sh
# A second copy started while the first runs exits at once with 0, and the
# first raises its window; the first still closes cleanly afterwards.
. "$(dirname "$0")/common.inc"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
log_to startup.txt

"$exe" -nointro &
pid=$!
wait_for_line "Main menu shown" || { echo "the first copy did not start"; cat "$log"; exit 1; }

# The second copy writes no log of its own; it must end quickly and cleanly.
start=$(date +%s)
timeout 20 "$exe" -nointro
rc=$?
took=$(( $(date +%s) - start ))
if [ $rc -ne 0 ]; then
  echo "the second copy exited with $rc"
  exit 1
fi
if [ $took -gt 10 ]; then
  echo "the second copy took $took s to give up"
  exit 1
fi
wait_for_line "Another copy was started: raising the window" || {
  echo "the first copy was not asked to raise its window"
  cat "$log"
  exit 1
}
if [ "$(grep -c "SystemOpen Begins" "$log")" -ne 1 ]; then
  echo "a second copy opened its systems"
  exit 1
fi

stop_program
[ $rc -eq 0 ] || { echo "the first copy exited with $rc"; exit 1; }
# With the lock released a new copy is the first again.
rm -f "$log"
"$exe" -nointro &
pid=$!
wait_for_line "Main menu shown" || { echo "a copy started after the first ended did not run"; exit 1; }
stop_program
[ $rc -eq 0 ] || { echo "a copy started after the first ended exited with $rc"; exit 1; }
echo "single instance ok"
