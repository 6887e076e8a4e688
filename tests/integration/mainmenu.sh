#!/bin/sh
# The main menu of the real executable, headless on a copy of the starter
# data: reached without a named file ("-host" shows its own screen first:
# cmdline_net.sh), "shell.set" written to the save folder at the close, and a
# menu layout that cannot be read ends the program with 1 and a line in the
# error log, not with a black screen.
. "$(dirname "$0")/common.inc"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
log_to menu.txt

"$exe" -nointro &
pid=$!
wait_for_line "Main menu shown" || { echo "no main menu"; cat "$log"; exit 1; }
stop_program
[ $rc -eq 0 ] || { echo "palisade exited with $rc after SIGTERM"; cat "$log"; exit 1; }
settings="$XDG_DATA_HOME/palisade/VXPSave/shell.set"
[ -f "$settings" ] || { echo "no shell.set in the save folder"; exit 1; }
size=$(wc -c < "$settings")
[ "$size" -eq 66 ] || { echo "shell.set is $size bytes, 66 wanted"; exit 1; }

# Junk before the first element: the layout is malformed.
printf '\001\002junk<MainMenuDisplay/>' > layouts/mainmenu.xml
rm -f "$log" logs/error.txt
timeout 60 "$exe" -nointro
rc=$?
[ $rc -eq 1 ] || { echo "a broken menu layout: exit $rc, 1 wanted"; cat "$log"; exit 1; }
grep -q "The main menu layout mainmenu.xml cannot be read" logs/error.txt ||
  { echo "the error log does not name the layout"; cat logs/error.txt; exit 1; }
echo "main menu ok"
