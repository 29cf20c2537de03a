#!/bin/sh
# Benchmarks the HTTP server with a trivial handler.
#   bench/http/run.sh [seconds per load level, default 10]
# Prints requests per second and latency percentiles for small requests on
# fresh connections ("Connection: close") at 1, 16 and 128 concurrent clients
# (wrk), then the time to receive a 64 MiB request, then the attack figures
# (/health during a slowloris, peak memory while incomplete bodies are held).
set -eu
cd "$(dirname "$0")/../.."
SECONDS_PER_LEVEL=${1:-10}
command -v wrk >/dev/null || { echo "wrk is missing: sudo apt-get install wrk" >&2; exit 1; }
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j3 --target bench_http_server >/dev/null
BIN=build/bench/bench_http_server
PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')

"$BIN" serve "$PORT" >/dev/null &
SERVER=$!
trap 'kill $SERVER 2>/dev/null; wait $SERVER 2>/dev/null || true' EXIT INT TERM
for _ in $(seq 50); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1',$PORT),1).close()" 2>/dev/null && break
  sleep 0.1
done

echo "HTTP server, small GET on fresh connections, ${SECONDS_PER_LEVEL}s per level ($(nproc) cores)"
printf '%8s %12s %10s %10s %10s %10s %8s\n' clients requests/s p50 p90 p99 max errors
for CLIENTS in 1 16 128; do
  THREADS=$(( CLIENTS < 4 ? CLIENTS : 4 ))
  OUT=$(wrk -t"$THREADS" -c"$CLIENTS" -d"${SECONDS_PER_LEVEL}s" --latency -H "Connection: close" "http://127.0.0.1:$PORT/")
  RPS=$(echo "$OUT" | awk '/Requests\/sec/ {print $2}')
  P50=$(echo "$OUT" | awk '$1=="50%" {print $2}')
  P90=$(echo "$OUT" | awk '$1=="90%" {print $2}')
  P99=$(echo "$OUT" | awk '$1=="99%" {print $2}')
  MAX=$(echo "$OUT" | awk '$1=="Latency" {print $4}')
  ERR=$(echo "$OUT" | awk '/Socket errors|Non-2xx/ {sub(/^ +/, ""); printf "%s; ", $0}')
  printf '%8s %12s %10s %10s %10s %10s %8s\n' "$CLIENTS" "$RPS" "$P50" "$P90" "$P99" "$MAX" "${ERR:-0}"
done

kill $SERVER 2>/dev/null; wait $SERVER 2>/dev/null || true
trap - EXIT INT TERM
"$BIN" upload 5
"$BIN" attack
