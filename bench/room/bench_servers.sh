# shellcheck shell=bash
# Sourced by the room benchmarks that run their servers as child processes:
# a scratch folder ($tmp) and the processes started here ($pids), both gone
# when the script exits, and the account server that signed-in loads use.
# Set $bin (the folder of the built programs) before sourcing. A script
# that keeps something from $tmp defines on_exit; it runs after the
# processes are stopped, before the folder goes.
tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  if declare -F on_exit >/dev/null; then on_exit; fi
  rm -rf "$tmp"
}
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

# start_account CORE: the account server on CORE with a fresh database, one
# I/O thread, one storage thread and no sign-in limit (the loads sign their
# accounts in all at once); sets $account_port.
start_account() {
  start account "$1" "$bin/ferrox-account-server" --listen 127.0.0.1:0 --db "$tmp/acc.db" \
    --threads 1 --hash-threads 1 --sign-in-rate 0 --log-file "$tmp/account.log"
  account_port=$port
}
