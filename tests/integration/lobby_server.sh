#!/bin/sh
# The lobby server: starts on the port it is given (0: any, said on its
# first line), refuses an unknown option, an update without its version and
# an update file it can't read, and ends with 0 on SIGTERM.
. "$(dirname "$0")/common.inc"
server="$(dirname "$exe")/palisade-lobby"
[ -x "$server" ] || { echo "no $server"; exit 1; }

"$server" -frobnicate >/dev/null 2>&1
[ $? -eq 2 ] || { echo "an unknown option was not refused with 2"; exit 1; }
"$server" -port 70000 >/dev/null 2>&1
[ $? -eq 2 ] || { echo "a port over 65535 was not refused with 2"; exit 1; }
"$server" -port 0 -patch "$tmp/update.bin" >/dev/null 2>&1
[ $? -eq 2 ] || { echo "-patch without -patchversion was not refused with 2"; exit 1; }
"$server" -port 0 -patch "$tmp/missing.bin" -patchversion 2 > "$tmp/missing.txt" 2>&1
[ $? -eq 1 ] || { echo "a missing update file was not refused with 1"; exit 1; }
grep -q "can't be opened" "$tmp/missing.txt" || { echo "no line for the missing update: $(cat "$tmp/missing.txt")"; exit 1; }

printf 'an update' > "$tmp/update.bin"
start_lobby_server "$tmp/lobby.txt" -patch "$tmp/update.bin" -patchversion 2
xpid=$server_pid
port=$server_port
[ "$port" -gt 0 ] || { echo "no port: $(cat "$tmp/lobby.txt")"; exit 1; }
kill -TERM "$xpid"
wait "$xpid"
rc=$?
xpid=""
[ $rc -eq 0 ] || { echo "SIGTERM ended the server with $rc"; exit 1; }
echo "lobby server on port $port ended with 0"
