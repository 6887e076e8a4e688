#!/bin/sh
# scripts/run adds the starter mission only when its arguments name no
# mission, saved game or session.
inc="$(dirname "$0")/../../scripts/run-args.inc"
. "$inc"
fail=0
check() {
  want="$1"
  shift
  if names_what_to_open "$@"; then got=names; else got=none; fi
  if [ "$got" != "$want" ]; then
    echo "arguments '$*': expected $want, got $got"
    fail=1
  fi
}
check none
check none -quitafterframe:120
check none -nointro -windowed -res 800 600
check names sol/kld_mp04_test_map.sol
check names -quitafterframe:120 sol/kld_mp04_test_map.sol
check names /abs/path/My.SOL
check names "saves/with space.sav"
check names sol/kld_mp04_test_map.ias
check names -host
check names -connect 10.0.0.2
check names /JOIN
check names -netshell -nointro
check none sol
[ "$starter_mission" = "sol/kld_mp04_test_map.sol" ] || { echo "starter mission is '$starter_mission'"; fail=1; }
[ -f "$2/$starter_mission" ] || { echo "no starter mission in $2"; fail=1; }
[ $fail -eq 0 ] && echo "run arguments ok"
exit $fail
