#!/usr/bin/env bash
# Runs the word-matching benchmarks end to end.
#   bench/words/run_bench.sh [BUILD_DIR] [DATA_DIR]
# BUILD_DIR: a Release build (default build-rel); DATA_DIR: generated data
# (default /tmp/ferrox-words-bench, created by gen_words_data.py when missing).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build-rel}
data=${2:-/tmp/ferrox-words-bench}
[ -f "$data/text.txt" ] || python3 "$here/gen_words_data.py" "$data"

echo "== matchers (same process, same files)"
FERROX_WORDS_BENCH_DIR=$data "$build/bench/words_matcher_bench" \
  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

echo "== grep -F -o -f words.txt (byte locale)"
grep -v '^#' "$data/words.txt" > "$data/words.grep"
bytes=$(stat -c %s "$data/text.txt")
start=$(date +%s.%N)
matches=$(LC_ALL=C grep -F -o -f "$data/words.grep" "$data/text.txt" | wc -l)
end=$(date +%s.%N)
python3 -c "import sys; b,s,e,m=map(float,sys.argv[1:]); print('grep: %.1f MB/s, %d matches (no overlaps)' % (b/1e6/(e-s), m))" \
  "$bytes" "$start" "$end" "$matches"

echo "== HTTP checks at 64 concurrent clients"
python3 - "$data" <<'PY'
import sys, urllib.parse
data = sys.argv[1]
raw = open(data + "/text.txt", "rb").read(400).decode("utf-8", "ignore")
open(data + "/body.txt", "w").write("toCheck=" + urllib.parse.quote(raw))
PY
log=$(mktemp)
"$build/bin/ferrox-words" --listen 127.0.0.1:0 --words "$data/words.txt" > "$log.out" 2> "$log" &
pid=$!
trap 'kill $pid 2>/dev/null || true; rm -f "$log" "$log.out"' EXIT
for _ in $(seq 100); do grep -q listening "$log.out" 2>/dev/null && break; sleep 0.05; done
port=$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$log.out")
FERROX_WRK_BODY=$data/body.txt wrk -t4 -c64 -d10s --latency -s "$here/check.lua" \
  "http://127.0.0.1:$port/maskword/maskwords.php"
