#!/bin/sh
# The intro movies of the real executable on a copy of the starter data:
# run alone it plays the clips of IntroMovies.xml one after another and
# ends in the main menu; "-nointro" goes there at once; without the list
# file the warning stands in the log and the menu follows; a clip that
# cannot be opened is passed over for the next.
. "$(dirname "$0")/common.inc"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
log_to intro.txt BinkLog Error

"$exe" &
pid=$!
wait_for_line "Main menu shown" || { echo "the intro did not end in the main menu"; cat "$log"; exit 1; }
stop_program
[ $rc -eq 0 ] || { echo "palisade exited with $rc after SIGTERM"; cat "$log"; exit 1; }
expect_in_order "First loop: IntroMovie
Intro movie 0: QuillonSoftware.bik
Intro movie 1: test_pattern.bik
Main menu shown" || exit 1
grep -q "Can't" "$log" && { echo "a starter clip did not open"; cat "$log"; exit 1; }

rm -f "$log"
"$exe" -nointro &
pid=$!
wait_for_line "Main menu shown" || { echo "-nointro did not reach the main menu"; cat "$log"; exit 1; }
stop_program
grep -q "Intro movie" "$log" && { echo "-nointro played the intro"; cat "$log"; exit 1; }
grep -q "First loop: MainMenu" "$log" || { echo "-nointro: not the main menu first"; cat "$log"; exit 1; }

# A missing clip is passed over; the second still plays.
sed 's/QuillonSoftware.bik/NoSuchClip.bik/' layouts/IntroMovies.xml > layouts/intro.tmp
mv layouts/intro.tmp layouts/IntroMovies.xml
rm -f "$log"
"$exe" &
pid=$!
wait_for_line "Main menu shown" || { echo "a missing clip stopped the intro"; cat "$log"; exit 1; }
stop_program
expect_in_order "Intro movie 0: NoSuchClip.bik
Can't find Bink NoSuchClip.bik
Intro movie 1: test_pattern.bik
Main menu shown" || exit 1

rm -f layouts/IntroMovies.xml "$log"
"$exe" &
pid=$!
wait_for_line "Main menu shown" || { echo "no intro list: no main menu"; cat "$log"; exit 1; }
stop_program
grep -q "IntroMovie.xml not found.  Skipping intro movies" "$log" ||
  { echo "no intro list: no warning"; cat "$log"; exit 1; }
echo "intro ok"
