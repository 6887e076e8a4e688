#!/bin/sh
# The generated maps and missions are the same bytes every time they are
# written: the tools run again on the copy of the data give the files the
# build wrote.
. "$(dirname "$0")/common.inc"
tools="$(dirname "$exe")"
for tool in make_first_mission make_campaign_mission make_duel_map make_lockon_map; do
  [ -x "$tools/$tool" ] || { echo "no $tools/$tool"; exit 1; }
  "$tools/$tool" "$tmp/work" > "$tmp/$tool.txt" 2>&1 || { echo "$tool failed"; cat "$tmp/$tool.txt"; exit 1; }
done
n=0
for f in sol/kld_mp04_test_map.sol sol/kld_mp04_test_map.ias sol/kld_mp04_conquest.ias sol/kld_mp04_alliances.ias sol/random_skirmish.ias \
         sol/pal_m01.sol sol/kld_mp05_duel.sol sol/kld_mp05_lockon.sol sol/kld_mp05_lockon.ias missions/kld_mp04_script_test.sol missions/kld_mp04_probe.sol missions/kld_mp04_orders.sol \
         missions/kld_mp04_state.sol; do
  cmp "$data/$f" "$tmp/work/$f" || { echo "$f differs from the build's"; exit 1; }
  n=$((n + 1))
done
echo "$n generated files written again byte for byte"
