#!/bin/sh
# The same start and close in a real X window (a private Xvfb server): the
# splash window is shown, and SIGTERM still ends the program with 0.
exe="$1"
data="$2"
command -v Xvfb >/dev/null || { echo "Xvfb is missing (scripts/install-deps installs it)"; exit 1; }
tmp=$(mktemp -d) || exit 1
pid=""
xpid=""
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  [ -n "$xpid" ] && kill -TERM "$xpid" 2>/dev/null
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
unset SDL_VIDEODRIVER WAYLAND_DISPLAY
export SDL_AUDIODRIVER=dummy
cp -R "$data" "$tmp/work" || exit 1
cd "$tmp/work" || exit 1
printf '\nLOG_SYSTEM SET FLUSH startup.txt\nRNKLD_Main ADD FLUSH startup.txt\n' >> log.cfg
log="$tmp/work/logs/startup.txt"

# A display number no other run uses: Xvfb writes the one it took.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
xpid=$!
i=0
while [ ! -s "$tmp/display" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
[ -s "$tmp/display" ] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$(cat "$tmp/display")"

"$exe" -nointro &
pid=$!
i=0
until grep -q "waiting for the window to close" "$log" 2>/dev/null; do
  kill -0 "$pid" 2>/dev/null || { echo "palisade ended early"; cat "$log"; exit 1; }
  [ $i -lt 300 ] || { echo "palisade did not reach its first loop"; cat "$log"; exit 1; }
  sleep 0.1
  i=$((i + 1))
done
grep -q "Winmain: splash window shown" "$log" || { echo "no splash window on the X display"; cat "$log"; exit 1; }
kill -TERM "$pid"
wait "$pid"
rc=$?
pid=""
[ $rc -eq 0 ] || { echo "palisade exited with $rc"; exit 1; }
grep -q "Winmain: exit code 0" "$log" || { echo "no clean close in the log"; cat "$log"; exit 1; }
echo "window start and close ok"
