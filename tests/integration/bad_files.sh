#!/bin/sh
# The real executable on the starter skirmish with a bad player key map or a
# bad battle layout: each run starts and closes after 60 frames (or refuses
# with exit 1), never ends on a signal or hangs, and says what was wrong in
# logs/error.txt.
. "$(dirname "$0")/common.inc"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LC_ALL=C
errors="$tmp/work/logs/error.txt"
keymap="$XDG_CONFIG_HOME/palisade/user.map"
cp layouts/controls.xml "$tmp/controls.xml"

# One run; $1 names the case, $2 is the line error.txt must hold.
run_case() {
  rm -f "$errors"
  timeout 120 "$exe" sol/kld_mp04_test_map.ias -quitafterframe:60 >"$tmp/out.txt" 2>&1
  rc=$?
  if [ $rc -eq 124 ]; then
    echo "$1: palisade hung"
    exit 1
  fi
  if [ $rc -ne 0 ] && [ $rc -ne 1 ]; then
    echo "$1: palisade ended with $rc"
    tail -n 30 "$tmp/out.txt"
    exit 1
  fi
  if ! grep -q -F "$2" "$errors" 2>/dev/null; then
    echo "$1: no line \"$2\" in logs/error.txt (exit $rc)"
    cat "$errors" 2>/dev/null
    exit 1
  fi
  # Bytes of a bad file reach the log escaped.
  if LC_ALL=C grep -q '[^[:print:][:space:]]' "$errors"; then
    echo "$1: raw bytes in logs/error.txt"
    exit 1
  fi
}

# The player's key map.
mkdir -p "$XDG_CONFIG_HOME/palisade"
mkdir "$keymap"
run_case "user.map a folder" "user.map: it is not a regular file; input.map is used instead"
rmdir "$keymap"
mkfifo "$keymap"
run_case "user.map a pipe" "user.map: it is not a regular file; input.map is used instead"
rm -f "$keymap"
awk 'BEGIN { srand(12345); for (i = 0; i < 65536; i++) printf "%c", int(rand() * 256) }' >"$keymap"
[ "$(wc -c <"$keymap")" -eq 65536 ] || { echo "the random key map is not 64 KB"; exit 1; }
run_case "user.map of random bytes" "key map"
{
  printf '#%0700d\n' 0
  cat input.map
} >"$keymap"
run_case "user.map with a 700-character comment" "key map line 1 is longer than 511 characters; skipped"
rm -f "$keymap"

# The battle's layout.
rm layouts/controls.xml
run_case "controls.xml missing" "controls.xml is missing, empty or unreadable"
: >layouts/controls.xml
run_case "controls.xml empty" "controls.xml is missing, empty or unreadable"
awk 'BEGIN { srand(99); for (i = 0; i < 4096; i++) printf "%c", 1 + int(rand() * 254) }' >layouts/controls.xml
run_case "controls.xml junk" "controls.xml is missing, empty or unreadable"

# A mode layout that lists itself, and controls.xml listing itself.
printf '<UIMode name="Selfish"><Properties><Layouts><File>layouts/selfish.xml</File></Layouts></Properties></UIMode>\n' \
  >layouts/selfish.xml
sed 's|<Properties deadZoneRadius="0.2">|<Properties deadZoneRadius="0.2"><Layouts><File>layouts/selfish.xml</File><File>layouts/controls.xml</File></Layouts>|' \
  "$tmp/controls.xml" >layouts/controls.xml
grep -q selfish layouts/controls.xml || { echo "the self-listing layout was not written"; exit 1; }
run_case "a self-listing mode layout" "Layout file layouts/selfish.xml includes itself; refused"
grep -q -F "Layout file layouts/controls.xml includes itself; refused" "$errors" ||
  { echo "controls.xml listing itself was not refused"; cat "$errors"; exit 1; }

# A mode whose Show and Hide each toggle it again, started when it loads.
sed '0,/<Children>/s|<Children>|<Children><UIMode name="Flip"><Events><PostLoad><UI_SET_VISIBLE_TOGGLE/></PostLoad><Show><UI_SET_VISIBLE_TOGGLE/></Show><Hide><UI_SET_VISIBLE_TOGGLE/></Hide></Events></UIMode>|' \
  "$tmp/controls.xml" >layouts/controls.xml
grep -q Flip layouts/controls.xml || { echo "the show/hide loop was not written"; exit 1; }
run_case "a show/hide loop" "UI message chain deeper than 64 refused"
echo "bad files ok"
