#!/bin/sh
# The CPU a long stream costs the relay: an engine (bench/sse/engine.py) sends
# CHUNKS small server-sent events, each its own HTTP chunk; the same streamed
# chat request goes through tessro and through nginx as a reverse proxy
# (unbuffered), three times each, alternating. Prints each proxy's CPU time
# (user and system) per chunk and the ratio.
#   bench/sse/run.sh [chunks, default 100000]
set -eu
cd "$(dirname "$0")/../.."
. bench/common.sh
CHUNKS=${1:-100000}
TESSRO_BIN=${TESSRO_BINARY:-$PWD/build/tessro}
bench/ensure-nginx.sh
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
[ -n "${TESSRO_BINARY:-}" ] || cmake --build build -j2 --target tessro >/dev/null

WORK=$(mktemp -d)
TESSRO=""
ENGINE=""
NGINX=""
cleanup() {
  for P in $TESSRO $ENGINE $NGINX; do kill "$P" 2>/dev/null && wait "$P" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

ENGINE_PORT=$(free_port)
python3 bench/sse/engine.py "$ENGINE_PORT" "$CHUNKS" &
ENGINE=$!
wait_port "$ENGINE_PORT"
PORT=$(free_port)
tessro_settings "$WORK/config/Tessro/Tessro.json" "$PORT" "$ENGINE_PORT"
start_tessro "$WORK" "$PORT"

NGINX_PORT=$(free_port)
mkdir -p "$WORK/nginx"
{ nginx_head; cat <<CONF
  upstream engine { server 127.0.0.1:$ENGINE_PORT; keepalive 4; }
  server {
    listen 127.0.0.1:$NGINX_PORT;
    location / { proxy_pass http://engine; proxy_http_version 1.1; proxy_set_header Connection ""; proxy_buffering off; }
  }
}
CONF
} >"$WORK/nginx/nginx.conf"
PATH="$PATH:/usr/sbin" nginx -p "$WORK/nginx/" -e "$WORK/nginx/error.log" -c "$WORK/nginx/nginx.conf" &
NGINX=$!
wait_port "$NGINX_PORT"

cpu_ms() { python3 -c "
import os, sys
fields = open('/proc/$1/stat').read().rsplit(')', 1)[1].split()
print((int(fields[11]) + int(fields[12])) * 1000 / os.sysconf('SC_CLK_TCK'))"; }

BODY='{"model":"bench","stream":true,"messages":[{"role":"user","content":"hi"}]}'
stream() {  # port pid -> "cpu-ms wall-s events"
  BEFORE=$(cpu_ms "$2")
  START=$(date +%s.%N)
  EVENTS=$(curl -sN -H "Authorization: Bearer $BENCH_KEY" -H "Content-Type: application/json" -d "$BODY" \
    "http://127.0.0.1:$1/v1/chat/completions" | grep -c '^data:' || true)
  END=$(date +%s.%N)
  AFTER=$(cpu_ms "$2")
  python3 -c "print('%.0f %.2f %s' % ($AFTER - $BEFORE, $END - $START, '$EVENTS'))"
}

echo "SSE relay of $CHUNKS chunks, $(nproc) cores, load average $(cut -d' ' -f1 /proc/loadavg)"
printf '%-7s %10s %8s %9s %14s\n' proxy cpu-ms wall-s events "cpu µs/chunk"
T_TOTAL=0
N_TOTAL=0
for _ in 1 2 3; do
  set -- $(stream "$PORT" "$TESSRO")
  printf '%-7s %10s %8s %9s %14s\n' tessro "$1" "$2" "$3" "$(python3 -c "print('%.2f' % ($1 * 1000 / $CHUNKS))")"
  T_TOTAL=$(python3 -c "print($T_TOTAL + $1)")
  set -- $(stream "$NGINX_PORT" "$NGINX")
  printf '%-7s %10s %8s %9s %14s\n' nginx "$1" "$2" "$3" "$(python3 -c "print('%.2f' % ($1 * 1000 / $CHUNKS))")"
  N_TOTAL=$(python3 -c "print($N_TOTAL + $1)")
done
python3 -c "print('tessro / nginx CPU per chunk: %.2f x' % ($T_TOTAL / max($N_TOTAL, 1)))"
