#!/bin/sh
# The file named on the command line as a user hands it over: a long
# absolute path outside the data folder opens that very file (not a cut of
# its name), '-host' still means the option, a corrupt file ends with
# "Load Game Error" and a non-zero exit, SIGTERM right after launch ends
# the program cleanly, and a headless game does not spin a core.
. "$(dirname "$0")/common.inc"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy

# An absolute path of exactly 80 characters, outside the data folder.
dir="$tmp/missions"
path="$dir/m.sol"
pad=$((80 - ${#path}))
if [ $pad -gt 0 ]; then
  dir="$tmp/$(printf '%*s' $pad '' | tr ' ' 'x')missions"
  path="$dir/m.sol"
fi
mkdir -p "$dir"
cp sol/kld_mp04_test_map.sol "$path"
[ ${#path} -eq 80 ] || { echo "test path is ${#path} characters, not 80: $path"; exit 1; }

log_to long_path.txt LOG_DIAG
"$exe" "$path" &
pid=$!
if ! wait_for_line "Program::GameOpenPostLoad() took"; then
  echo "palisade did not open the game at $path"
  cat "$log" 2>/dev/null
  exit 1
fi
sleep 0.5
stop_program
[ $rc -eq 0 ] || { echo "exit $rc after SIGTERM"; cat "$log"; exit 1; }
# Every map of the data folder's "sol" is a multiplayer map of the starter data.
maps=$(ls sol/*.sol | wc -l)
expect_in_order "Multiplayer maps: $maps
First loop: Game
Opening $path from its path
Opening game $path
LoadGame() took
Program::GameOpenPostLoad() took
Winmain: exit code 0" || exit 1
if grep -q -e "was not found" -e "Load Game Error" "$log"; then
  echo "the mission at the long path was not loaded"
  cat "$log"
  exit 1
fi

# '-host' is still the option. (This run also keeps its saves in the
# working directory, which the log must say.)
log_to host.txt
printf 'cfg_useOldPCSaveLocation = 1\n' > myconfig.cfg
"$exe" -nointro -host &
pid=$!
wait_for_line "First loop:" || { echo "no first loop with -host"; cat "$log"; exit 1; }
stop_program
rm -f myconfig.cfg
grep -q "First loop: CmdlineShell(host)" "$log" || { echo "-host was not taken as the option"; cat "$log"; exit 1; }
grep -q "saves go to the folder VXPSave of the working directory (cfg_useOldPCSaveLocation is set)" "$log" ||
  { echo "the save-folder fallback was not logged"; cat "$log"; exit 1; }

# A corrupt file: the load error box, then a non-zero exit.
printf 'version [1] =\r\n3021\r\nBinaryMode [1] =\r\nfalse\r\nnot a header at all\r\n' > "$tmp/corrupt.sol"
log_to corrupt.txt LOG_DIAG
"$exe" "$tmp/corrupt.sol" &
pid=$!
i=0
while kill -0 "$pid" 2>/dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
if kill -0 "$pid" 2>/dev/null; then
  echo "palisade did not end after a failed load"
  cat "$log"
  exit 1
fi
wait "$pid"
rc=$?
pid=""
grep -q "Load Game Error" "$log" || { echo "no Load Game Error for a corrupt file"; cat "$log"; exit 1; }
[ $rc -ne 0 ] || { echo "a failed load exited 0"; cat "$log"; exit 1; }

# SIGTERM early in start-up: exit 0 soon, not after a load or a hang. The
# bound is five seconds (ten under the sanitizer build): the close itself
# takes over a second on a machine busy with a parallel test run.
ticks=50
if ldd "$exe" 2>/dev/null | grep -q libasan; then ticks=100; fi
log_to early_term.txt
"$exe" "$path" &
pid=$!
# Signalled as soon as the game catches SIGTERM (bit 15 of SigCgt), so a
# slow dynamic loader on a loaded machine cannot turn it into a kill.
i=0
while [ $i -lt 100 ]; do
  cgt=$(awk '/^SigCgt:/ {print $2}' "/proc/$pid/status" 2>/dev/null)
  [ -n "$cgt" ] && [ $(( 0x$cgt & 0x4000 )) -ne 0 ] && break
  sleep 0.01
  i=$((i + 1))
done
kill -TERM "$pid"
i=0
while kill -0 "$pid" 2>/dev/null && [ $i -lt $ticks ]; do sleep 0.1; i=$((i + 1)); done
if kill -0 "$pid" 2>/dev/null; then
  echo "palisade still runs $((ticks / 10)) s after an early SIGTERM"
  cat "$log" 2>/dev/null
  exit 1
fi
wait "$pid"
rc=$?
pid=""
[ $rc -eq 0 ] || { echo "exit $rc after an early SIGTERM"; cat "$log" 2>/dev/null; exit 1; }

# Headless on the starter mission for 5 s: the CPU time the running game
# uses (the kernel's user and system time of the process, the figures
# getrusage reports, read from /proc between the game's open and SIGTERM)
# stays under 35 % of one core while nothing but the frame pacing waits
# (a spinning loop takes the whole core; an idle one about a tenth, more
# on a loaded machine), 50 % under the sanitizer build, whose every frame
# costs several times more. Start-up (the video driver's set-up) is not the game and is left out.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
log_to cpu.txt LOG_DIAG
"$exe" sol/kld_mp04_test_map.sol &
pid=$!
wait_for_line "Program::GameOpenPostLoad() took" || { echo "no game for the CPU check"; cat "$log"; exit 1; }
start=$(date +%s.%N)
t0=$(cpu_ticks)
sleep 5
t1=$(cpu_ticks)
end=$(date +%s.%N)
stop_program
[ $rc -eq 0 ] || { echo "exit $rc after SIGTERM"; exit 1; }
limit=0.35
if ldd "$exe" 2>/dev/null | grep -q libasan; then limit=0.50; fi
awk -v limit="$limit" -v t="$((t1 - t0))" -v hz="$(getconf CLK_TCK)" -v a="$start" -v b="$end" 'BEGIN {
  cpu = t / hz
  wall = b - a
  share = cpu / wall
  printf "cpu %.2f s over %.2f s: %.1f %% of a core\n", cpu, wall, share * 100
  exit (share < limit) ? 0 : 1
}' || { echo "the headless game uses too much of a core"; exit 1; }
echo "command-line file ok"
