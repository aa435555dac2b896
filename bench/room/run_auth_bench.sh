#!/usr/bin/env bash
# Connect churn on loopback with and without --auth account, in one run: the
# room server pinned to one core, the account server (one I/O thread, one
# storage thread) to another, the load on the rest.
#   usage: bench/room/run_auth_bench.sh [BUILD_DIR] [ROOM_CORE] [ACCOUNT_CORE] [LOAD_CORES] [SECONDS]
# Build first: cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release &&
#   cmake --build build-rel --target ferrox-room-server ferrox-account-server ferrox-room-auth-load
set -euo pipefail
build=${1:-build-rel}
room_core=${2:-2}
account_core=${3:-3}
load_cores=${4:-4-7}
secs=${5:-10}
bin="$build/bin"
tmp=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$tmp"; }
trap cleanup EXIT

# start NAME CORE CMD... : runs CMD pinned to CORE, sets $port from its "listening on" line.
start() {
  local name=$1 core=$2; shift 2
  taskset -c "$core" "$@" >"$tmp/$name.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do
    port=$(grep -o 'listening on [0-9.]*:[0-9]*' "$tmp/$name.out" | head -1 | grep -o '[0-9]*$' || true)
    [ -n "$port" ] && return 0
    sleep 0.05
  done
  echo "$name did not start"; cat "$tmp/$name.out"; exit 1
}
# Throughput: 4 threads of 64 clients connecting at once; latency: one client at a time, so no queue.
load() {
  echo "-- rate, 4 x 64 clients at once"
  taskset -c "$load_cores" "$bin/ferrox-room-auth-load" --seconds "$secs" --threads 4 --clients 64 "$@"
  echo "-- latency, one client at a time"
  taskset -c "$load_cores" "$bin/ferrox-room-auth-load" --seconds "$secs" --threads 1 --clients 1 "$@"
}
# 256 clients of one address wait for admission at once.
waiting="--max-players 2000 --max-unadmitted 512 --max-unadmitted-per-address 512"

start account "$account_core" "$bin/ferrox-account-server" --listen 127.0.0.1:0 --db "$tmp/acc.db" \
  --threads 1 --hash-threads 1 --sign-in-rate 0 --log-file "$tmp/account.log"
account_port=$port
echo "== room server on core $room_core, account server on core $account_core, load on cores $load_cores"

echo "== 1. --auth none"
start open "$room_core" "$bin/ferrox-room-server" --listen 127.0.0.1:0 --log-level warning $waiting
load --server "127.0.0.1:$port"
kill "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null || true; unset 'pids[-1]'

echo "== 2. --auth account"
start checked "$room_core" "$bin/ferrox-room-server" --listen 127.0.0.1:0 --log-level warning $waiting \
  --max-pending-auth 512 --auth account --account "127.0.0.1:$account_port"
load --server "127.0.0.1:$port" --account "127.0.0.1:$account_port" --players 64
echo "== room server's last words"; kill "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null || true; unset 'pids[-1]'
grep -v "^listening" "$tmp/checked.out" | tail -5
