#!/bin/sh
# The query probe (missions/kld_mp04_probe.sol): the starter map as a
# mission whose script module "probe" asks the scripting table, from its
# start, what the map holds. Its start answers the count of wrong answers,
# which must be 0; the teams 9 and -2 it asks twice each give one script
# error line each.
. "$(dirname "$0")/common.inc"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy

[ -f scripts/probe.so ] || { echo "the probe's module is not built"; exit 1; }

log_to mission_probe.txt LOG_DIAG
"$exe" -headless missions/kld_mp04_probe.sol 2> "$tmp/stderr.txt" &
pid=$!
if ! wait_for_line "Program::GameOpenPostLoad() took"; then
  echo "palisade did not open the probe's mission"
  cat "$log" "$tmp/stderr.txt" 2>/dev/null
  exit 1
fi
stop_program
[ $rc -eq 0 ] || { echo "exit $rc after SIGTERM"; cat "$log" "$tmp/stderr.txt"; exit 1; }
expect_in_order "Script module probe loaded as 0
ScriptInit of script module 0 returned 0
Program::GameOpenPostLoad() took" || { grep "probe:" "$tmp/stderr.txt"; exit 1; }
for line in "Script error: team 9 in IsTeamAIControlled" "Script error: team -2 in CountTeamObjects"; do
  n=$(grep -c -F "$line" "$log")
  [ "$n" -eq 1 ] || { echo "\"$line\" logged $n times"; cat "$log"; exit 1; }
done
n=$(grep -c "Script error: team" "$log")
[ "$n" -eq 2 ] || { echo "$n team errors logged, 2 wanted"; grep "Script error" "$log"; exit 1; }
if grep -q -e "UNABLE TO LOAD" -e "Load Game Error" -e "is not built" "$log"; then
  echo "the module was refused or called a slot not built"
  cat "$log"
  exit 1
fi
echo "probe ok: every query answered as the map holds"
