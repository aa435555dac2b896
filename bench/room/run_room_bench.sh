#!/usr/bin/env bash
# Room-service load goals on loopback, each server pinned to one core.
#   usage: bench/room/run_room_bench.sh [BUILD_DIR] [SERVER_CORE] [LOAD_CORES] [SECONDS] [PARTS]
#   PARTS: "all" (default) or "stream" (the streaming goal and its plain relay only)
# Build first: cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release &&
#              cmake --build build-rel --target ferrox-room-server ferrox-room-load
# On a machine shared with other work, run it as `chrt -r 10 bench/room/run_room_bench.sh ...`
# so that the pinned server and the load are not preempted by unrelated jobs
# (a server that is off its core for 100 ms shows up as latency, not as load).
set -euo pipefail
build=${1:-build-rel}
server_core=${2:-2}
load_cores=${3:-4-11}
secs=${4:-10}
parts=${5:-all}
bin="$build/bin"
tmp=$(mktemp -d)
server_pid=""
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true; rm -rf "$tmp"; }
trap cleanup EXIT

# start NAME CMD... : runs CMD pinned to the server core, sets $port from its "listening on" line.
start() {
  local name=$1; shift
  taskset -c "$server_core" "$@" >"$tmp/$name.out" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do
    port=$(grep -o 'listening on [0-9.]*:[0-9]*' "$tmp/$name.out" | grep -o '[0-9]*$' || true)
    [ -n "$port" ] && return 0
    sleep 0.05
  done
  echo "$name did not start"; cat "$tmp/$name.out"; exit 1
}
stop() { kill "$server_pid"; wait "$server_pid" 2>/dev/null || true; server_pid=""; }
load() { taskset -c "$load_cores" "$bin/ferrox-room-load" --server "127.0.0.1:$port" "$@"; }

echo "== server on core $server_core, load on cores $load_cores"
echo "== 1. 2,000 clients in rooms of 10 streaming at 20 Hz, one reliable call per second each"
# Every load client comes from 127.0.0.1 and 2,000 connect within a few milliseconds.
start room "$bin/ferrox-room-server" --listen 127.0.0.1:0 --log-level warning --max-players 2000 \
  --max-unadmitted 2000 --max-unadmitted-per-address 2000
load --mode stream --clients 2000 --room-size 10 --rate 20 --seconds "$secs" --threads 8 | tee "$tmp/stream.txt"
stop

echo "== 1b. the same traffic through a plain ENet relay (each packet to the rest of its room)"
start relay "$bin/ferrox-room-load" --serve-plain-relay 127.0.0.1:0
load --mode plain-relay --clients 2000 --room-size 10 --rate 20 --seconds "$secs" --threads 8 | tee "$tmp/relay.txt"
stop
p99() { grep -o 'p99 [0-9.]*' "$1" | head -1 | grep -o '[0-9.]*$'; }
awk -v r="$(p99 "$tmp/stream.txt")" -v p="$(p99 "$tmp/relay.txt")" \
  'BEGIN { printf "== stream p99 room / plain relay = %.2f / %.2f ms = %.2f\n", r, p, (p > 0 ? r / p : 0) }'
[ "$parts" = stream ] && exit 0

echo "== 2. reliable remote-call echo, 500 clients, 32-byte payloads"
start room "$bin/ferrox-room-server" --listen 127.0.0.1:0 --log-level warning --calls-per-second 1000000 --tick-us 0 \
  --max-players 1000 --max-unadmitted 1000 --max-unadmitted-per-address 1000
load --mode echo --clients 500 --room-size 10 --payload 32 --window 8 --seconds "$secs" --threads 4 | tee "$tmp/echo.txt"
stop

echo "== 3. plain ENet echo, same clients and payload"
start plain "$bin/ferrox-room-load" --serve-plain-echo 127.0.0.1:0
load --mode plain-echo --clients 500 --payload 32 --window 8 --seconds "$secs" --threads 4 | tee "$tmp/plain.txt"
stop

room=$(grep -o 'round trips: [0-9]*' "$tmp/echo.txt" | grep -o '[0-9]*$')
plain=$(grep -o 'round trips: [0-9]*' "$tmp/plain.txt" | grep -o '[0-9]*$')
awk -v r="$room" -v p="$plain" 'BEGIN { printf "== room echo / plain ENet echo = %d / %d = %.2f\n", r, p, (p > 0 ? r / p : 0) }'
