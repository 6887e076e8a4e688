#!/bin/sh
# Command-line hosting and joining with the real executable, headless, on
# 127.0.0.1. By address: "-create" and "-join" meet in the set-up screen
# with two human places (the joiner in place 1) and no service at all; a
# wrong game password ends in "bad_password" and never reaches a log;
# "-create" without "-game" hosts under the default name. With the lobby
# server: "-host -lobby" (also in the room "-gid" names) and "-connect"
# meet; a join to a lobby listing no game connects again at 10 s and 20 s
# and has not failed at 25 s. "-host" with no lobby server named shows
# "no_connection" and ends with 0 on SIGTERM.
. "$(dirname "$0")/common.inc"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
server="$(dirname "$exe")/palisade-lobby"
[ -x "$server" ] || { echo "no $server"; exit 1; }
procs=""
cleanup_all() {
  for p in $procs; do kill -KILL "$p" 2>/dev/null; done
  cleanup
}
trap cleanup_all EXIT
discovery=$((30000 + $$ % 20000))

# start NAME ARGS...: the program headless in its own copy of the data and
# user folders, its log in $tmp/NAME/logs/run.txt; its pid in $last.
start() {
  name=$1
  shift
  dir="$tmp/$name"
  cp -R "$data" "$dir" || exit 1
  mkdir -m 700 "$dir/run"
  printf 'cfg_netHostPort = 0\ncfg_lanDiscoveryPort = %d\n' "$discovery" > "$dir/myconfig.cfg"
  for channel in LOG_SYSTEM LOG_NET_DIAG LOG_NET_WARN Error RNKLD_Main; do
    printf '\n%s ADD FLUSH run.txt\n' "$channel" >> "$dir/log.cfg"
  done
  (cd "$dir" && XDG_RUNTIME_DIR="$dir/run" XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" \
    exec "$exe" -headless "$@") &
  last=$!
  procs="$procs $last"
}
log_of() { echo "$tmp/$1/logs/run.txt"; }

# wait_in NAME PID PATTERN [SECONDS]: the line within the time (30 s), the
# program still running.
wait_in() {
  i=0
  limit=$((${4:-30} * 10))
  while [ $i -lt $limit ]; do
    grep -q "$3" "$(log_of "$1")" 2>/dev/null && return 0
    kill -0 "$2" 2>/dev/null || { echo "$1 ended early"; cat "$(log_of "$1")"; return 1; }
    sleep 0.1
    i=$((i + 1))
  done
  echo "$1: no \"$3\" in ${4:-30} s"
  cat "$(log_of "$1")"
  return 1
}

# stop NAME PID: SIGTERM, exit 0.
stop() {
  kill -TERM "$2"
  wait "$2"
  code=$?
  [ $code -eq 0 ] || { echo "$1 exited with $code after SIGTERM"; cat "$(log_of "$1")"; exit 1; }
}

# start_server VAR: a lobby server on a free port, its port in VAR.
start_server() {
  start_lobby_server "$tmp/$1.txt"
  procs="$procs $server_pid"
  eval "$1=$server_port"
}

# The long one first: a lobby listing no game, joined for 25 s.
start_server empty
start Dee -connect "127.0.0.1:$empty" -name Dee
dee=$last
wait_in Dee $dee "Command-line join: connection 1 " || exit 1
dee_start=$(date +%s)

# By address, the game password from the environment.
PALISADE_SPASS=sesame42 start Ann -create -name Ann -game Duel
ann=$last
wait_in Ann $ann "Lobby: hosting on port" || exit 1
port=$(sed -n 's/.*Lobby: hosting on port \([0-9]*\).*/\1/p' "$(log_of Ann)" | head -n 1)
grep -q 'creating the game "Duel" with a password' "$(log_of Ann)" || { echo "Ann hosts no Duel"; cat "$(log_of Ann)"; exit 1; }
wait_in Ann $ann "Multiplayer set-up human places: 0 Ann$" || exit 1

start Eve -join "127.0.0.1:$port" -name Eve -spass guess17
eve=$last
wait_in Eve $eve "CommandLineScreen::ConnectionFailed (status 46: bad_password)" || exit 1
stop Eve $eve

start Bob -join "127.0.0.1:$port" -name Bob -spass sesame42
bob=$last
wait_in Bob $bob "Multiplayer set-up human places: 0 Ann, 1 Bob$" || exit 1
wait_in Ann $ann "Multiplayer set-up human places: 0 Ann, 1 Bob$" || exit 1
stop Bob $bob
stop Ann $ann
for who in Ann Bob Eve; do
  if grep -q "sesame42\|guess17" "$(log_of $who)" "$tmp/$who/logs/"*.txt; then
    echo "a game password reached $who's logs"
    exit 1
  fi
done

# The default game name.
start Fay -create -name Fay
fay=$last
wait_in Fay $fay "creating the game \"Battle of Fay's Fleet\"" || exit 1
wait_in Fay $fay "Multiplayer set-up human places: 0 Fay$" || exit 1
stop Fay $fay

# Matchmaking with no lobby server named.
start Cy -host -name Cy
cy=$last
wait_in Cy $cy "CommandLineScreen::ConnectionFailed (status [0-9]*: no_connection)" || exit 1
grep -q "No matchmaking service: name a lobby server with -lobby host:port" "$(log_of Cy)" ||
  { echo "-host without -lobby did not say why"; cat "$(log_of Cy)"; exit 1; }
stop Cy $cy

# Through the lobby server.
start_server lobby
# A host in the room "-gid" names: joined first, then its game created
# (a joiner outside the room does not see it).
start Ivy -host -lobby "127.0.0.1:$lobby" -name Ivy -gid 1
ivy=$last
wait_in Ivy $ivy "Multiplayer set-up human places: 0 Ivy$" || exit 1
stop Ivy $ivy
start Gus -host -lobby "127.0.0.1:$lobby" -name Gus
gus=$last
wait_in Gus $gus "Multiplayer set-up human places: 0 Gus$" || exit 1
start Hal -connect "127.0.0.1:$lobby" -name Hal
hal=$last
wait_in Hal $hal "Multiplayer set-up human places: 0 Gus, 1 Hal$" || exit 1
wait_in Gus $gus "Multiplayer set-up human places: 0 Gus, 1 Hal$" || exit 1
stop Hal $hal
stop Gus $gus

# The empty lobby's joiner: connections at 10 s and 20 s, no failure at 25 s.
left=$((dee_start + 25 - $(date +%s)))
[ $left -gt 0 ] && sleep $left
deelog=$(log_of Dee)
grep -q "Command-line join: connection 3 " "$deelog" || { echo "Dee did not connect again twice"; cat "$deelog"; exit 1; }
if grep -q "connection 4 \|ConnectionFailed" "$deelog"; then
  echo "Dee connected too often or failed"
  cat "$deelog"
  exit 1
fi
stop Dee $dee
echo "command-line hosting and joining ok"
