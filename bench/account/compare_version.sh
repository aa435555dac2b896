#!/usr/bin/env bash
# compare_version.sh [CORES] [CLIENTS] [SECONDS] — version checks of the
# account server against nginx serving a 16-byte static file, both without
# keep-alive, both pinned to the same CPU list (default 0,1), driven by the
# same short-connection client (ferrox-account-load) on the other cores. Besides
# requests per second it prints requests per CPU-second each server used, which
# a busy machine disturbs much less.
# Everything runs on loopback in a temporary directory and is stopped at the end.
set -euo pipefail
cores=${1:-0,1}
clients=${2:-64}
secs=${3:-10}
bin=${FERROX_BIN:-$(cd "$(dirname "$0")/../.." && pwd)/build-rel/bin}
ncores=$(( $(tr -cd ',' <<<"$cores" | wc -c) + 1 ))
load_cores="$((ncores + 2))-$(( $(nproc) - 1 ))"
work=$(mktemp -d)
trap 'kill ${srv:-} ${ngx:-} 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

mkdir -p "$work/html" "$work/logs"
chmod 755 "$work" "$work/html"   # nginx workers run unprivileged
printf '0123456789abcde\n' >"$work/html/v"   # 16 bytes
port_ngx=$(( 20000 + RANDOM % 20000 ))
cat >"$work/nginx.conf" <<CONF
worker_processes $ncores;
pid $work/nginx.pid;
error_log $work/logs/error.log;
daemon off;
events { worker_connections 8192; }
http {
  access_log off;
  keepalive_timeout 0;
  client_body_temp_path $work/t1; proxy_temp_path $work/t2; fastcgi_temp_path $work/t3;
  uwsgi_temp_path $work/t4; scgi_temp_path $work/t5;
  server { listen 127.0.0.1:$port_ngx; root $work/html; }
}
CONF
taskset -c "$cores" /usr/sbin/nginx -p "$work" -c "$work/nginx.conf" & ngx=$!
taskset -c "$cores" "$bin/ferrox-account-server" --listen 127.0.0.1:0 --db "$work/acc.db" \
  --threads "$ncores" --log-file "$work/acc.log" >"$work/acc.out" & srv=$!
for _ in $(seq 50); do [ -s "$work/acc.out" ] && break; sleep 0.1; done
port_acc=$(sed 's/.*://' "$work/acc.out")
sleep 0.5
echo "server cores: $cores ($ncores), load cores: $load_cores, clients: $clients, seconds: $secs"
# CPU seconds used so far by the given processes (all their threads).
cpu_of() {
  local t=0 p
  for p in "$@"; do t=$(( t + $(awk '{print $14 + $15}' "/proc/$p/stat" 2>/dev/null || echo 0) )); done
  echo "$t"
}
tck=$(getconf CLK_TCK)
# measure NAME PORT MIX [extra load options] PIDS...: req/s and requests per server CPU-second.
measure() {
  local name=$1 port=$2 mix=$3; shift 3
  local extra=() pids=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do extra+=("$1"); shift; done
  shift; pids=("$@")
  local c0 c1 out ok
  c0=$(cpu_of "${pids[@]}")
  out=$(taskset -c "$load_cores" "$bin/ferrox-account-load" --port "$port" --clients "$clients" --seconds "$secs" \
    --mix "$mix" "${extra[@]}" | sed -n 2p)
  c1=$(cpu_of "${pids[@]}")
  ok=$(sed 's/.*ok=\([0-9]*\).*/\1/' <<<"$out")
  [ "$c1" -gt "$c0" ] || c1=$((c0 + 1))
  echo "  $name $out; server CPU $(echo "scale=1; ($c1 - $c0) / $tck" | bc) s," \
    "$(( ok * tck / (c1 - c0) )) requests per server CPU-second"
}
ngx_pids=("$ngx" $(pgrep -P "$ngx" || true))
for round in 1 2 3; do
  echo "round $round"
  measure "account server:" "$port_acc" version -- "$srv"
  measure "nginx:         " "$port_ngx" http --http-path /v -- "${ngx_pids[@]}"
done
if command -v wrk >/dev/null; then
  echo -n "nginx under wrk: "
  taskset -c "$load_cores" wrk -t8 -c"$clients" -d"${secs}s" -H "Connection: close" "http://127.0.0.1:$port_ngx/v" | grep Requests
fi
