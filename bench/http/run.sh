#!/bin/sh
# Benchmarks tessro's HTTP server beside nginx.
#   bench/http/run.sh [seconds per load level, default 10]
# Prints requests per second and latency percentiles of GET /health on the real
# tessro binary and of nginx answering a fixed small text, both on fresh
# connections ("Connection: close") at 1, 16 and 128 concurrent clients (wrk),
# level by level in the same run, with their ratio; then the 64 MiB request
# (time, and how late a 5 ms timer of the serving thread fired while it
# arrived, and /health on another connection meanwhile); then the attack
# figures (/health during a slowloris, peak memory while incomplete bodies are
# held).
set -eu
cd "$(dirname "$0")/../.."
SECONDS_PER_LEVEL=${1:-10}
# TESSRO_BINARY may name another tessro build (to compare two versions in one session).
TESSRO_BIN=${TESSRO_BINARY:-build/tessro}
command -v wrk >/dev/null || { echo "wrk is missing: sudo apt-get install wrk" >&2; exit 1; }
bench/ensure-nginx.sh
PATH="$PATH:/usr/sbin"
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j3 --target bench_http_server tessro >/dev/null
BIN=build/bench/bench_http_server
. bench/common.sh

WORK=$(mktemp -d)
TESSRO=""
NGINX=""
cleanup() {
  [ -n "$TESSRO" ] && kill "$TESSRO" 2>/dev/null && wait "$TESSRO" 2>/dev/null || true
  [ -n "$NGINX" ] && kill "$NGINX" 2>/dev/null && wait "$NGINX" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

# tessro with folders of its own and the window closed.
PORT=$(free_port)
mkdir -p "$WORK/config/Tessro" "$WORK/data" "$WORK/home"
printf '{"server.port": %s, "ui.openWindowAtLaunch": false}\n' "$PORT" >"$WORK/config/Tessro/Tessro.json"
XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data" HOME="$WORK/home" QT_QPA_PLATFORM=offscreen \
  "$TESSRO_BIN" >"$WORK/tessro.log" 2>&1 &
TESSRO=$!
wait_port "$PORT" || { echo "tessro did not start" >&2; cat "$WORK/tessro.log" >&2; exit 1; }

# nginx, one worker (tessro serves on one thread), no access log.
NGINX_PORT=""
if command -v nginx >/dev/null; then
  NGINX_PORT=$(free_port)
  mkdir -p "$WORK/nginx"
  { nginx_head; cat <<CONF
  server {
    listen 127.0.0.1:$NGINX_PORT backlog=512;
    location / { default_type application/json; return 200 '{"status":"ok"}'; }
  }
}
CONF
  } >"$WORK/nginx/nginx.conf"
  nginx -p "$WORK/nginx/" -e "$WORK/nginx/error.log" -c "$WORK/nginx/nginx.conf" &
  NGINX=$!
  wait_port "$NGINX_PORT" || { echo "nginx did not start: measuring tessro alone" >&2; NGINX_PORT=""; }
fi

measure() {  # clients url -> "rps p50 p90 p99 max errors"
  THREADS=$(( $1 < 4 ? $1 : 4 ))
  OUT=$(wrk -t"$THREADS" -c"$1" -d"${SECONDS_PER_LEVEL}s" --latency -H "Connection: close" "$2")
  RPS=$(echo "$OUT" | awk '/Requests\/sec/ {print $2}')
  P50=$(echo "$OUT" | awk '$1=="50%" {print $2}')
  P90=$(echo "$OUT" | awk '$1=="90%" {print $2}')
  P99=$(echo "$OUT" | awk '$1=="99%" {print $2}')
  MAX=$(echo "$OUT" | awk '$1=="Latency" {print $4}')
  ERR=$(echo "$OUT" | awk '/Socket errors|Non-2xx/ {sub(/^ +/, ""); gsub(/ /, ""); printf "%s;", $0}')
  echo "$RPS $P50 $P90 $P99 $MAX ${ERR:-0}"
}

echo "GET on fresh connections, ${SECONDS_PER_LEVEL}s per level, $(nproc) cores, load average $(cut -d' ' -f1 /proc/loadavg)"
[ -n "$NGINX_PORT" ] && echo "anchor: $(nginx -v 2>&1)"
printf '%8s %-7s %12s %10s %10s %10s %10s  %s\n' clients server requests/s p50 p90 p99 max errors
for CLIENTS in 1 16 128; do
  set -- $(measure "$CLIENTS" "http://127.0.0.1:$PORT/health")
  T_RPS=$1
  printf '%8s %-7s %12s %10s %10s %10s %10s  %s\n' "$CLIENTS" tessro "$1" "$2" "$3" "$4" "$5" "$6"
  if [ -n "$NGINX_PORT" ]; then
    set -- $(measure "$CLIENTS" "http://127.0.0.1:$NGINX_PORT/health")
    printf '%8s %-7s %12s %10s %10s %10s %10s  %s\n' "$CLIENTS" nginx "$1" "$2" "$3" "$4" "$5" "$6"
    python3 -c "print('%8s %-7s %12s' % ('', 'ratio', '%.2f x' % ($T_RPS / $1)))"
  fi
done

cleanup
TESSRO=""
NGINX=""
trap - EXIT INT TERM
"$BIN" upload 5
"$BIN" attack
"$BIN" parser
