#!/bin/sh
# A second copy started while the first runs exits at once with 0, and the
# first raises its window; the first still closes cleanly afterwards.
exe="$1"
data="$2"
tmp=$(mktemp -d) || exit 1
pid=""
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

# Under the sanitizer build: SDL's video drivers load the system's GL and
# D-Bus libraries, which keep allocations to the end and are unloaded before
# the leak check, so their leaks can't be told from ours. Leaks of our own
# code are caught by the unit tests.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
mkdir -m 700 "$tmp/run"
export XDG_RUNTIME_DIR="$tmp/run" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
cp -R "$data" "$tmp/work" || exit 1
cd "$tmp/work" || exit 1
printf '\nLOG_SYSTEM SET FLUSH startup.txt\nRNKLD_Main ADD FLUSH startup.txt\n' >> log.cfg
log="$tmp/work/logs/startup.txt"

wait_for_line() {
  i=0
  while [ $i -lt 300 ]; do
    grep -q "$1" "$log" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

"$exe" -nointro &
pid=$!
wait_for_line "waiting for the window to close" || { echo "the first copy did not start"; cat "$log"; exit 1; }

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

kill -TERM "$pid"
wait "$pid"
rc=$?
pid=""
[ $rc -eq 0 ] || { echo "the first copy exited with $rc"; exit 1; }
# With the lock released a new copy is the first again.
rm -f "$log"
"$exe" -nointro &
pid=$!
wait_for_line "waiting for the window to close" || { echo "a copy started after the first ended did not run"; exit 1; }
kill -TERM "$pid"
wait "$pid"
rc=$?
pid=""
[ $rc -eq 0 ] || { echo "a copy started after the first ended exited with $rc"; exit 1; }
echo "single instance ok"
