#!/bin/sh
# Eight real games on 127.0.0.1 through the lobby server: a host with the
# saved set-up for eight and seven joiners given the server's address, each
# with its own name, working copy and user folders, every node's packet
# filter on (its own seed, 5 % loss, 20-80 ms). The last joiner's copy lacks
# the map and receives it byte-identical; the host's screen launches at eight
# players. Node 5 is stopped (SIGSTOP) at cycle 4000 and voted out: its
# terminate round stands at one cycle on every other node, which go on to
# cycle 10000 with equal "StateChecksum" lines (node 5's equal up to its
# stop) and no sync error; SIGTERM then ends the seven with 0. Under the
# sanitizer build three nodes run 1500 cycles and none is stopped.
. "$(dirname "$0")/common.inc"
server="$(dirname "$exe")/palisade-lobby"
[ -x "$server" ] || { echo "no $server"; exit 1; }
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null

nodes=8
cycles=10000
stop_at=4000
stopped=5
limit=480
if ldd "$exe" 2>/dev/null | grep -q libasan; then
  nodes=3
  cycles=1500
  stopped=0
fi
map=sol/kld_mp08_test_map.sol
discovery=$((30000 + $$ % 20000))
[ -f "$map" ] || { echo "the starter data has no $map"; exit 1; }

pids=""
lobby_pid=""
finish() {
  for p in $pids; do kill -KILL "$p" 2>/dev/null; done
  [ -n "$lobby_pid" ] && kill -TERM "$lobby_pid" 2>/dev/null
  cleanup
}
trap finish EXIT
trap 'exit 1' INT TERM

dump() {
  echo "$1"
  for n in $(seq 1 "$nodes"); do
    echo "--- node $n"
    tail -n 40 "$tmp/n$n/work/logs/node.txt" 2>/dev/null
  done
  exit 1
}

"$server" -port 0 > "$tmp/lobby.txt" 2>&1 &
lobby_pid=$!
i=0
until grep -q "listening on port" "$tmp/lobby.txt" 2>/dev/null; do
  i=$((i + 1))
  [ $i -gt 100 ] && { echo "the lobby server did not start"; cat "$tmp/lobby.txt"; exit 1; }
  sleep 0.1
done
port=$(sed -n 's/.*listening on port \([0-9]*\).*/\1/p' "$tmp/lobby.txt")

# A node's own copy, user folders, configuration and log.
prepare() {
  n=$1
  d="$tmp/n$n"
  mkdir -p "$d/data" "$d/config"
  mkdir -m 700 "$d/run"
  cp -R "$data" "$d/work" || exit 1
  {
    printf 'cfg_netTestSeed = %d\n' $((7000 + n * 13))
    printf 'cfg_netTestLossPercent = 5\ncfg_netTestDelayMinMs = 20\ncfg_netTestDelayMaxMs = 80\n'
    # Every screen launches (the host) or says it is ready (a joiner) once
    # all are in.
    printf 'cfg_netHostPort = 0\ncfg_testAutoVote = 2\ncfg_testAutoLaunch = %d\n' "$nodes"
    printf 'cfg_lanDiscoveryPort = %d\n' "$discovery"
  } > "$d/work/myconfig.cfg"
  printf '\nLOG_SYSTEM SET FLUSH node.txt\n' >> "$d/work/log.cfg"
  for channel in StateChecksum LOG_NET_DIAG LOG_NET_WARN LOG_NET_ERR LOG_NET_FILETRANSFER RNKLD_Main; do
    printf '%s ADD FLUSH node.txt\n' "$channel" >> "$d/work/log.cfg"
  done
}

# Starts node n with the given options; its pid goes to pid_n.
start() {
  n=$1
  shift
  d="$tmp/n$n"
  (cd "$d/work" && XDG_RUNTIME_DIR="$d/run" XDG_DATA_HOME="$d/data" XDG_CONFIG_HOME="$d/config" \
    exec "$exe" -headless -nointro -name "Node$n" "$@") > "$d/out.txt" 2>&1 &
  eval "pid_$n=$!"
  pids="$pids $!"
}

log_of() { echo "$tmp/n$1/work/logs/node.txt"; }
# The highest cycle node n has logged.
cycle_of() {
  sed -n 's/.*Cycle \([0-9]*\) state checksum.*/\1/p' "$(log_of "$1")" 2>/dev/null | tail -n 1
}
alive() { eval "kill -0 \$pid_$1" 2>/dev/null; }

for n in $(seq 1 "$nodes"); do prepare "$n"; done
rm -f "$tmp/n$nodes/work/$map"
started=$(date +%s)
start 1 -host -lobby "127.0.0.1:$port" -game Milestone -settingsFile kld_mp08_test_map.prf
i=0
until grep -q "Lobby: hosting on port" "$(log_of 1)" 2>/dev/null; do
  i=$((i + 1))
  [ $i -gt 300 ] && dump "the host did not start its game"
  alive 1 || dump "the host ended before it hosted"
  sleep 0.1
done
for n in $(seq 2 "$nodes"); do start "$n" -connect "127.0.0.1:$port"; done

# Every node in the game, then node 5 stopped at its cycle, then the rest
# to the last cycle.
held=0
while :; do
  now=$(date +%s)
  [ $((now - started)) -gt $limit ] && dump "not at cycle $cycles within $limit s"
  done_count=0
  for n in $(seq 1 "$nodes"); do
    [ "$n" -eq "$stopped" ] && [ $held -eq 1 ] && continue
    alive "$n" || dump "node $n ended"
    c=$(cycle_of "$n")
    c=${c:-0}
    if [ "$n" -eq "$stopped" ] && [ "$c" -ge "$stop_at" ]; then
      eval "kill -STOP \$pid_$n"
      held=1
      continue
    fi
    [ "$c" -ge "$cycles" ] && done_count=$((done_count + 1))
  done
  want=$nodes
  [ "$stopped" -gt 0 ] && want=$((nodes - 1))
  [ $done_count -ge $want ] && break
  sleep 0.5
done
elapsed=$(($(date +%s) - started))

# The stopped node is voted out: its terminate round at one cycle on all
# (read before the others end: their leaving terminates them in turn).
if [ "$stopped" -gt 0 ]; then
  terminate=""
  for n in $(seq 1 "$nodes"); do
    [ "$n" -eq "$stopped" ] && continue
    t=$(grep -o "Injecting terminate round for node [0-9]* at cycle [0-9]*" "$(log_of "$n")" | sort -u)
    [ -n "$t" ] || dump "node $n injected no terminate round"
    [ "$(echo "$t" | wc -l)" -eq 1 ] || dump "node $n terminated more than one node: $t"
    [ -z "$terminate" ] && terminate="$t"
    [ "$t" = "$terminate" ] || dump "node $n: '$t', the first: '$terminate'"
  done
fi

# SIGTERM ends each running node with 0.
for n in $(seq 1 "$nodes"); do
  [ "$n" -eq "$stopped" ] && continue
  eval "p=\$pid_$n"
  kill -TERM "$p"
  wait "$p"
  rc=$?
  [ $rc -eq 0 ] || dump "SIGTERM ended node $n with $rc"
done
if [ "$stopped" -gt 0 ]; then
  eval "kill -KILL \$pid_$stopped"
fi
pids=""

# The map came down whole.
cmp -s "$tmp/n1/work/$map" "$tmp/n$nodes/work/$map" || dump "node $nodes did not receive the map byte-identical"

# One state checksum line a cycle, the same on every node.
lines() { grep -o "Cycle [0-9]* state checksum [0-9a-f]*" "$(log_of "$1")" | awk -v last="$2" '$2 <= last'; }
lines 1 "$cycles" > "$tmp/host.txt"
[ "$(wc -l < "$tmp/host.txt")" -ge "$cycles" ] || dump "the host logged fewer than $cycles state checksums"
for n in $(seq 2 "$nodes"); do
  if [ "$n" -eq "$stopped" ]; then
    lines "$n" "$stop_at" > "$tmp/stopped.txt"
    head -n "$(wc -l < "$tmp/stopped.txt")" "$tmp/host.txt" | cmp -s - "$tmp/stopped.txt" ||
      dump "node $n's state checksums differ from the host's before its stop"
    continue
  fi
  lines "$n" "$cycles" | cmp -s - "$tmp/host.txt" || dump "node $n's state checksums differ from the host's"
done
for n in $(seq 1 "$nodes"); do
  ! grep -q "CRC For node" "$(log_of "$n")" || dump "node $n reports a sync error"
done

kill -TERM "$lobby_pid"
wait "$lobby_pid"
rc=$?
lobby_pid=""
[ $rc -eq 0 ] || { echo "SIGTERM ended the lobby server with $rc"; exit 1; }
echo "$nodes nodes ran $cycles cycles in step in ${elapsed} s${terminate:+; $terminate}"
