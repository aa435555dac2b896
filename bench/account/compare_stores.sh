#!/usr/bin/env bash
# compare_stores.sh [SECONDS] — the account server on SQLite against the same
# server on PostgreSQL, in one run on the same cores: durable match results
# per second and logins per second; then two servers sharing one PostgreSQL
# database against one. Servers get cores 0-3 between them (one server: all
# four; two servers: 0,1 and 2,3), PostgreSQL cores 4-7 (its cluster is a
# throwaway one, scripts/with-postgres), the load tool the rest. Loopback
# only; every run is bounded by SECONDS (default 10); everything lives in
# temporary folders removed at the end. Needs the Release build (build-rel).
set -euo pipefail
secs=${1:-10}
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${FERROX_BIN:-$root/build-rel/bin}

if [ -z "${FERROX_TEST_PG:-}" ]; then
  # Re-run inside a throwaway cluster whose server runs on cores 4-7.
  exec taskset -c 4-7 "$root/scripts/with-postgres" "$0" "$@"
fi

load_cores="8-$(( $(nproc --all) - 1 ))"
work=$(mktemp -d)
pids=()
trap 'stop_servers; rm -rf "$work"' EXIT
head -c 32 /dev/urandom >"$work/pepper"
chmod 600 "$work/pepper"

stop_servers() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  pids=()
}
# start_server CORES DB LOG [extra options...]; appends the port to $ports.
start_server() {
  local cores=$1 db=$2 log=$3; shift 3
  local out="$work/out.$RANDOM"
  taskset -c "$cores" "$bin/ferrox-account-server" --listen 127.0.0.1:0 --db "$db" --pepper-file "$work/pepper" \
    --threads 2 --log-file "$log" "$@" >"$out" & pids+=($!)
  for _ in $(seq 600); do [ -s "$out" ] && break; sleep 0.1; done
  ports+=("$(sed 's/.*://' "$out")")
}
# load PORT [options...]: one load tool on the load cores.
load() {
  local port=$1; shift
  taskset -c "$load_cores" "$bin/ferrox-account-load" --port "$port" --seconds "$secs" "$@"
}
new_pg() {  # new_pg NAME: a fresh database in the cluster; prints its URL
  psql "$FERROX_TEST_PG" -qc "CREATE DATABASE $1" >/dev/null
  echo "${FERROX_TEST_PG/\/postgres\?//$1?}"
}
rows() {  # rows DB: match results stored
  case "$1" in
    postgresql://*) psql "$1" -tAc 'select count(*) from match_results' ;;
    *) sqlite3 "$1" 'select count(*) from match_results' ;;
  esac
}

echo "machine: $(nproc --all) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); servers on cores 0-3, PostgreSQL on 4-7, load on $load_cores"
sqlite_db="$work/r.db"
pg_db=$(new_pg results)
for store in sqlite postgresql; do
  db=$sqlite_db
  [ "$store" = postgresql ] && db=$pg_db
  "$bin/ferrox-account-seed" --db "$db" --players 1000 --pepper-file "$work/pepper" >/dev/null
  echo "== $store: durable match results, 256 clients, one server on 4 cores"
  ports=()
  start_server 0-3 "$db" "$work/$store-results.log" --storage-threads 4
  load "${ports[0]}" --clients 256 --mix result --uid-max 1000 | sed 's/^/    /'
  stop_servers
  echo "    answered $(grep -c 'C2SGameResultInfo stored' "$work/$store-results.log" || true), rows stored $(rows "$db")"

  echo "== $store: logins (argon2id 19 MiB, 2 passes), 4 hashing threads"
  ldb="$work/l.db"
  [ "$store" = postgresql ] && ldb=$(new_pg logins)
  ports=()
  start_server 0-3 "$ldb" "$work/$store-logins.log" --hash-threads 4 --sign-in-rate 0
  load "${ports[0]}" --clients 16 --mix login --accounts 50 | sed 's/^/    /'
  stop_servers
done

echo "== postgresql: two servers on one database (cores 0,1 and 2,3), 128 clients each"
two_db=$(new_pg two)
"$bin/ferrox-account-seed" --db "$two_db" --players 1000 --pepper-file "$work/pepper" >/dev/null
ports=()
start_server 0,1 "$two_db" "$work/two-a.log" --storage-threads 4
start_server 2,3 "$two_db" "$work/two-b.log" --storage-threads 4
load "${ports[0]}" --clients 128 --mix result --uid-max 1000 >"$work/two-a.out" &
la=$!
load "${ports[1]}" --clients 128 --mix result --uid-max 1000 >"$work/two-b.out"
wait $la
sed 's/^/    a: /' "$work/two-a.out"
sed 's/^/    b: /' "$work/two-b.out"
stop_servers
echo "    answered $(cat "$work"/two-?.log | grep -c 'C2SGameResultInfo stored' || true), rows stored $(rows "$two_db")"
