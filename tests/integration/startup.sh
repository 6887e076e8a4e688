#!/bin/sh
# Starts the real executable headless on a copy of the starter data, waits
# until it runs its loops, closes it with SIGTERM and expects a clean exit 0
# with the start-up and close lines in its log file, in order.
exe="$1"
data="$2"
tmp=$(mktemp -d) || exit 1
pid=""
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

# Private user folders: no other run's lock, settings or saves are seen.
# Under the sanitizer build: SDL's video drivers load the system's GL and
# D-Bus libraries, which keep allocations to the end and are unloaded before
# the leak check, so their leaks can't be told from ours. Leaks of our own
# code are caught by the unit tests.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
mkdir -m 700 "$tmp/run"
export XDG_RUNTIME_DIR="$tmp/run" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config"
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

SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "$exe" -nointro &
pid=$!
if ! wait_for_line "waiting for the window to close"; then
  echo "palisade did not reach its first loop"
  cat "$log" 2>/dev/null
  exit 1
fi
kill -TERM "$pid"
wait "$pid"
rc=$?
pid=""
if [ $rc -ne 0 ]; then
  echo "palisade exited with $rc after SIGTERM"
  cat "$log"
  exit 1
fi

# The lines must appear in this order.
expected="Winmain: processed log.cfg
SystemOpen Begins
Processing Command Line
Configuring RTS
SystemOpen Ends
First loop: MainMenu
Close requested
Winmain: exit code 0"
last=0
echo "$expected" | while IFS= read -r line; do
  n=$(grep -n -F "$line" "$log" | head -n 1 | cut -d: -f1)
  if [ -z "$n" ] || [ "$n" -le "$last" ]; then
    echo "missing or out of order in the log: $line"
    cat "$log"
    exit 1
  fi
  last=$n
done || exit 1
echo "start-up and close ok"
