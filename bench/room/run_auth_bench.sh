#!/usr/bin/env bash
# Connect churn on loopback with and without --auth account, in one run: the
# room server pinned to one core, the account server (one I/O thread, one
# storage thread) to another, the load on the rest.
# The latency is measured in ROUNDS alternating runs of SECONDS / ROUNDS each
# against both servers (started side by side), so that the shared machine's
# load falls on both alike; the medians of the rounds' p50 and p99 close it.
#   usage: bench/room/run_auth_bench.sh [BUILD_DIR] [ROOM_CORE] [ACCOUNT_CORE] [LOAD_CORES] [SECONDS] [ROUNDS]
# Build first: cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release &&
#   cmake --build build-rel --target ferrox-room-server ferrox-account-server ferrox-room-auth-load
set -euo pipefail
build=${1:-build-rel}
room_core=${2:-2}
account_core=${3:-3}
load_cores=${4:-4-7}
secs=${5:-10}
rounds=${6:-5}
bin="$build/bin"
# shellcheck source=bench/room/bench_servers.sh
source "$(dirname "$0")/bench_servers.sh"

# Throughput: 4 threads of 64 clients connecting at once.
rate() {
  echo "-- rate, 4 x 64 clients at once"
  taskset -c "$load_cores" "$bin/ferrox-room-auth-load" --seconds "$secs" --threads 4 --clients 64 "$@"
}
# Latency: one client at a time, so no queue; one round of it, its line kept in $tmp/NAME.lat.
latency() {
  local name=$1; shift
  taskset -c "$load_cores" "$bin/ferrox-room-auth-load" --seconds "$round_secs" --threads 1 --clients 1 "$@" |
    tee -a "$tmp/$name.lat"
}
# median FILE FIELD: the median of the "pNN X ms" values named FIELD in FILE's lines.
median() {
  grep -o "$2 [0-9.]* ms" "$1" | awk '{print $2}' | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'
}
round_secs=$(awk -v s="$secs" -v r="$rounds" 'BEGIN {printf "%.2f", (s / r < 0.5 ? 0.5 : s / r)}')
# 256 clients of one address wait for admission at once.
waiting="--max-players 2000 --max-unadmitted 512 --max-unadmitted-per-address 512"

start_account "$account_core"
echo "== room server on core $room_core, account server on core $account_core, load on cores $load_cores"
start open "$room_core" "$bin/ferrox-room-server" --listen 127.0.0.1:0 --log-level warning $waiting
open_port=$port
start checked "$room_core" "$bin/ferrox-room-server" --listen 127.0.0.1:0 --log-level warning $waiting \
  --max-pending-auth 512 --auth account --account "127.0.0.1:$account_port"
checked_port=$port
checked_pid=${pids[-1]}
accounts=(--account "127.0.0.1:$account_port" --players 64)

echo "== 1. --auth none"
rate --server "127.0.0.1:$open_port"
echo "== 2. --auth account"
rate --server "127.0.0.1:$checked_port" "${accounts[@]}"
echo "== 3. latency, one client at a time, $rounds rounds of $round_secs s each, alternating"
for r in $(seq "$rounds"); do
  latency open --server "127.0.0.1:$open_port"
  latency checked --server "127.0.0.1:$checked_port" "${accounts[@]}"
done
echo "== medians of the rounds: p50 / p99"
echo "--auth none:    $(median "$tmp/open.lat" p50) / $(median "$tmp/open.lat" p99) ms"
echo "--auth account: $(median "$tmp/checked.lat" p50) / $(median "$tmp/checked.lat" p99) ms"
echo "== the checking room server's last words"
kill "$checked_pid"; wait "$checked_pid" 2>/dev/null || true
grep -v "^listening" "$tmp/checked.out" | tail -5
