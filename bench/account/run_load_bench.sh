#!/usr/bin/env bash
# run_load_bench.sh [SERVER_CORES] [SECONDS] — the account server's load
# figures in one go: durable match results, place look-ups and ranking pages
# at 1,000,000 players, logins at the production argon2id cost, and version
# checks at 1,000 concurrent clients. The server is pinned to SERVER_CORES
# (default 0,1), the load tool to the cores above them. Loopback only; every
# run is bounded by SECONDS (default 10); everything lives in a temporary
# directory that is removed at the end. Needs the Release build (build-rel).
set -euo pipefail
cores=${1:-0,1}
secs=${2:-10}
bin=${FERROX_BIN:-$(cd "$(dirname "$0")/../.." && pwd)/build-rel/bin}
ncores=$(( $(tr -cd ',' <<<"$cores" | wc -c) + 1 ))
load_cores="$((ncores + 2))-$(( $(nproc) - 1 ))"
work=$(mktemp -d)
srv=
trap 'stop_server; rm -rf "$work"' EXIT

stop_server() {
  if [ -n "$srv" ]; then kill "$srv" 2>/dev/null || true; wait "$srv" 2>/dev/null || true; srv=; fi
}
# start_server DB [extra server options...]; sets $port.
start_server() {
  local db=$1; shift
  : >"$work/out"
  taskset -c "$cores" "$bin/ferrox-account-server" --listen 127.0.0.1:0 --db "$db" --threads "$ncores" \
    --log-file "$work/server.log" "$@" >"$work/out" & srv=$!
  for _ in $(seq 600); do [ -s "$work/out" ] && break; sleep 0.1; done
  port=$(sed 's/.*://' "$work/out")
}
load() { taskset -c "$load_cores" "$bin/ferrox-account-load" --port "$port" --seconds "$secs" "$@" | sed 's/^/    /'; }

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); server cores: $cores; load cores: $load_cores"

echo "== durable match results (1,000 players)"
"$bin/ferrox-account-seed" --db "$work/r.db" --players 1000 >/dev/null
start_server "$work/r.db"
for c in 64 256 1000; do load --clients "$c" --mix result --uid-max 1000; done
stop_server
answered=$(grep -c 'C2SGameResultInfo stored' "$work/server.log" || true)
stored=$(sqlite3 "$work/r.db" 'select count(*) from match_results' 2>/dev/null || echo "?")
echo "    answered $answered, rows in match_results $stored"

echo "== place look-ups and pages at 1,000,000 players"
"$bin/ferrox-account-seed" --db "$work/m.db" --players 1000000 | sed 's/^/    /'
t0=$(date +%s.%N)
start_server "$work/m.db"
echo "    start-up with the ranking rebuilt: $(echo "$(date +%s.%N) - $t0" | bc) s"
: >"$work/server.log"
for c in 8 64 1000; do load --clients "$c" --mix rank --uid-max 1000000; done
grep C2CRankIdInfo "$work/server.log" | awk '{gsub("ms","",$NF); print $NF}' | sort -n |
  awk '{a[NR]=$1} END {printf "    server-side time of %d look-ups: p50=%sms p99=%sms p99.9=%sms\n", NR, a[int(NR*.5)], a[int(NR*.99)], a[int(NR*.999)]}'
for c in 8 64; do load --clients "$c" --mix page --uid-max 1000000; done
stop_server

echo "== logins (argon2id 19 MiB, 2 passes), $ncores hashing threads"
start_server "$work/l.db" --hash-threads "$ncores" --sign-in-rate 0  # one address: no per-address limit
load --clients $((ncores * 4)) --mix login --accounts 50
stop_server

echo "== version checks, new connection each, 1,000 concurrent clients"
start_server "$work/v.db"
load --clients 1000 --mix version
stop_server
