#!/usr/bin/env bash
# The streaming goal (2,000 clients in rooms of 10 at 20 Hz, one reliable call
# a second each) on a room server run with --auth account, first alone, then
# while authenticated connects churn on the same server: the stream's p99
# with and without the connects, in one run. The room server is pinned to one
# core, the account server to another, the stream load and the churn to
# cores of their own.
#   usage: bench/room/run_stream_auth_bench.sh [BUILD_DIR] [ROOM_CORE] [ACCOUNT_CORE] [STREAM_CORES] [CHURN_CORES] [SECONDS]
#          [CHURN_CLIENTS]
#   CHURN_CLIENTS: clients connecting at once in each of the churn's 2 threads (default 16; fewer, fewer connects/s)
#   ROOM_ARGS (environment): more room-server options, e.g. "--log-slow-frames-ms 3";
#   ROOM_LOG (environment): where to keep the room server's output.
# Build first: cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release &&
#   cmake --build build-rel --target ferrox-room-server ferrox-account-server ferrox-room-load ferrox-room-auth-load
# On a shared machine run it as `chrt -r 10 bench/room/run_stream_auth_bench.sh ...`.
set -euo pipefail
build=${1:-build-rel}
room_core=${2:-2}
account_core=${3:-3}
stream_cores=${4:-4-11}
churn_cores=${5:-12-13}
secs=${6:-10}
churn_clients=${7:-16}
bin="$build/bin"
# shellcheck source=bench/room/bench_servers.sh
source "$(dirname "$0")/bench_servers.sh"
on_exit() { if [ -n "${ROOM_LOG:-}" ]; then cp "$tmp/room.out" "$ROOM_LOG"; fi; }

stream() {
  taskset -c "$stream_cores" "$bin/ferrox-room-load" --server "127.0.0.1:$room_port" --account "127.0.0.1:$account_port" \
    --players 64 --mode stream --clients 2000 --room-size 10 --rate 20 --seconds "$secs" --threads 8 | tee "$1"
}

start_account "$account_core"
start room "$room_core" "$bin/ferrox-room-server" --listen 127.0.0.1:0 --log-level warning --max-players 3000 \
  --max-unadmitted 2500 --max-unadmitted-per-address 2500 --max-pending-auth 2500 \
  --auth account --account "127.0.0.1:$account_port" ${ROOM_ARGS:-}
room_port=$port
echo "== room server (--auth account) on core $room_core, account server on core $account_core"
echo "== stream load on cores $stream_cores, connect churn on cores $churn_cores"

echo "== 1. the streaming goal alone"
stream "$tmp/alone.txt"

echo "== 2. the same while 2 x $churn_clients signed-in clients connect, are admitted and leave, over and over"
# The churn outlasts the stream run (its sign-in, set-up, measured time and drain take about 12 s more).
taskset -c "$churn_cores" "$bin/ferrox-room-auth-load" --server "127.0.0.1:$room_port" \
  --account "127.0.0.1:$account_port" --players 32 --threads 2 --clients "$churn_clients" --warmup 0 --seconds $((secs + 25)) \
  >"$tmp/churn.txt" 2>&1 &
churn=$!
pids+=($churn)
sleep 3
stream "$tmp/churned.txt"
wait "$churn" || true
cat "$tmp/churn.txt"

p99() { grep -o 'p99 [0-9.]*' "$1" | head -1 | grep -o '[0-9.]*$'; }
awk -v a="$(p99 "$tmp/alone.txt")" -v c="$(p99 "$tmp/churned.txt")" \
  'BEGIN { printf "== stream p99 with connects / alone = %.2f / %.2f ms = %.2f\n", c, a, (a > 0 ? c / a : 0) }'
