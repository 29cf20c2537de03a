#!/bin/sh
# Whether the text route keeps its rate as requests pile up: one tessro, a text
# role on an engine that answers at once (nginx with a fixed answer, its own
# process), wrk on POST /v1/chat/completions with kept connections.
#   bench/throughput/run.sh [seconds of continuous load at 8 clients, default 120]
# Prints the rate of every 5 s window at 8 clients (with tessro's CPU time per
# request in it: the cost of a request, whatever else the machine does), then three windows at 200
# clients, and the ratios the figures are judged by: the last minute at 8
# clients (its mean rate) against the first window, and 200 clients (mean of
# the three windows) against that last minute. The ten-minute figure:
#   bench/throughput/run.sh 600
# Then the anchor, unless ANCHOR=0: nginx as a reverse proxy in front of the
# same engine (upstream keep-alive, closing each client connection after its
# answer as tessro does), two windows at 8 clients and three at 200, so the
# 200/8 ratio and the p99 have the machine's own figures beside them.
# By default the script places nothing itself: to keep it on given CPUs run it
# under taskset (wrk, nginx and tessro inherit the set and share it), e.g.
#   taskset -c 3-4 bench/throughput/run.sh 60
# At 200 clients wrk and the kernel's loopback work then take CPU from the
# proxy under test (tessro or the anchor). To measure the proxy alone, place it:
# TESSRO_CPUS gets tessro and the anchor's nginx proxy, LOAD_CPUS wrk and the
# nginx engine (both taskset CPU lists; either may be given alone), e.g.
#   TESSRO_CPUS=6 LOAD_CPUS=7 taskset -c 6-7 bench/throughput/run.sh 60
set -eu
cd "$(dirname "$0")/../.."
. bench/common.sh
DURATION=${1:-120}
TESSRO_BIN=${TESSRO_BINARY:-$PWD/build/tessro}
command -v wrk >/dev/null || apt-get install -y -qq wrk >/dev/null 2>&1 || { echo "wrk is missing: apt-get install wrk" >&2; exit 1; }
bench/ensure-nginx.sh
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
[ -n "${TESSRO_BINARY:-}" ] || cmake --build build -j2 --target tessro >/dev/null

TESSRO_CPUS=${TESSRO_CPUS:-}
LOAD_CPUS=${LOAD_CPUS:-}
place() {  # cpus pid: moves every thread of the process onto the CPUs (none: left as it is)
  [ -z "$1" ] || taskset -a -cp "$1" "$2" >/dev/null
}
load() {  # runs the command on LOAD_CPUS, if given
  if [ -n "$LOAD_CPUS" ]; then taskset -c "$LOAD_CPUS" "$@"; else "$@"; fi
}

WORK=$(mktemp -d)
TESSRO=""
NGINX_ENGINE=""
NGINX_PROXY=""
cleanup() {
  [ -n "$NGINX_PROXY" ] && kill "$NGINX_PROXY" 2>/dev/null && wait "$NGINX_PROXY" 2>/dev/null || true
  [ -n "$TESSRO" ] && kill "$TESSRO" 2>/dev/null && wait "$TESSRO" 2>/dev/null || true
  [ -n "$NGINX_ENGINE" ] && kill "$NGINX_ENGINE" 2>/dev/null && wait "$NGINX_ENGINE" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

ENGINE_PORT=$(free_port)
start_nginx_engine "$WORK/engine" "$ENGINE_PORT"
place "$LOAD_CPUS" "$NGINX_ENGINE"
PORT=$(free_port)
tessro_settings "$WORK/config/Tessro/Tessro.json" "$PORT" "$ENGINE_PORT"
start_tessro "$WORK" "$PORT"
place "$TESSRO_CPUS" "$TESSRO"

cat >"$WORK/chat.lua" <<LUA
wrk.method = "POST"
wrk.body = '{"model":"bench","messages":[{"role":"user","content":"hi"}]}'
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Authorization"] = "Bearer $BENCH_KEY"
LUA

TICK_US=$((1000000 / $(getconf CLK_TCK)))
cpu_ticks() { awk '{print $14 + $15}' "/proc/$TESSRO/stat"; }  # tessro's user and system time

window() {  # clients seconds [port] -> "rps p50 non2xx tessro-cpu-us-per-request p99"
  THREADS=$(( $1 < 4 ? $1 : 4 ))
  BEFORE=$(cpu_ticks)
  OUT=$(load wrk -t"$THREADS" -c"$1" -d"$2s" --latency -s "$WORK/chat.lua" "http://127.0.0.1:${3:-$PORT}/v1/chat/completions")
  AFTER=$(cpu_ticks)
  RPS=$(echo "$OUT" | awk '/Requests\/sec/ {print $2}')
  P50=$(echo "$OUT" | awk '$1=="50%" {print $2}')
  P99=$(echo "$OUT" | awk '$1=="99%" {print $2}')
  BAD=$(echo "$OUT" | awk '/Non-2xx/ {print $NF}')
  CPU=$(awk -v t=$((AFTER - BEFORE)) -v us="$TICK_US" -v rps="$RPS" -v s="$2" 'BEGIN {printf "%.0f", t * us / (rps * s)}')
  echo "$RPS $P50 ${BAD:-0} $CPU $P99"
}

echo "text route, kept connections, $(nproc) cores, load average $(cut -d' ' -f1 /proc/loadavg)"
[ -z "$TESSRO_CPUS$LOAD_CPUS" ] || echo "placed: tessro and the anchor proxy on CPUs ${TESSRO_CPUS:-any}, wrk and the engine on ${LOAD_CPUS:-any}"
printf '%8s %8s %12s %10s %10s %8s %14s\n' second clients requests/s p50 p99 non-2xx "CPU us/request"
ELAPSED=0
FIRST=""
LAST=""
MINUTE=""   # rates of the windows in the last 60 s at 8 clients
while [ "$ELAPSED" -lt "$DURATION" ]; do
  set -- $(window 8 5)
  ELAPSED=$((ELAPSED + 5))
  [ -z "$FIRST" ] && FIRST=$1
  LAST=$1
  [ "$ELAPSED" -gt $((DURATION - 60)) ] && MINUTE="$MINUTE $1"
  printf '%8s %8s %12s %10s %10s %8s %14s\n' "$ELAPSED" 8 "$1" "$2" "$5" "$3" "$4"
done
WIDE=""
for _ in 1 2 3; do
  set -- $(window 200 5)
  ELAPSED=$((ELAPSED + 5))
  WIDE="$WIDE $1"
  printf '%8s %8s %12s %10s %10s %8s %14s\n' "$ELAPSED" 200 "$1" "$2" "$5" "$3" "$4"
done
python3 - "$FIRST" "$MINUTE" "$WIDE" <<'PY'
import sys
first = float(sys.argv[1])
minute = [float(x) for x in sys.argv[2].split()]
wide = [float(x) for x in sys.argv[3].split()]
last = sum(minute) / len(minute)
print('first window %.0f/s; last minute at 8 clients %.0f/s (%d windows); 200 clients %.0f/s'
      % (first, last, len(minute), sum(wide) / len(wide)))
print('last minute / first window: %.2f; 200 clients / last minute: %.2f'
      % (last / first, sum(wide) / len(wide) / last))
PY
echo "tessro resident memory: $(awk '/VmRSS/ {print $2, $3}' /proc/$TESSRO/status)"

[ "${ANCHOR:-1}" = 0 ] && exit 0
# The anchor: nginx proxying the same engine, driven the same way.
NGINX_PORT=$(free_port)
mkdir -p "$WORK/proxy"
{ nginx_head; cat <<CONF
  keepalive_timeout 0;
  upstream engine { server 127.0.0.1:$ENGINE_PORT; keepalive 16; }
  server {
    listen 127.0.0.1:$NGINX_PORT backlog=1024;
    location / { proxy_pass http://engine; proxy_http_version 1.1; proxy_set_header Connection ""; }
  }
}
CONF
} >"$WORK/proxy/nginx.conf"
PATH="$PATH:/usr/sbin" nginx -p "$WORK/proxy/" -e "$WORK/proxy/error.log" -c "$WORK/proxy/nginx.conf" &
NGINX_PROXY=$!
place "$TESSRO_CPUS" "$NGINX_PROXY"
wait_port "$NGINX_PORT" || { echo "the nginx proxy did not start" >&2; exit 1; }
echo "anchor: nginx proxying the same engine, closing each client connection"
printf '%8s %12s %10s %10s %8s\n' clients requests/s p50 p99 non-2xx
NARROW=""
WIDE=""
for clients in 8 8 200 200 200; do
  set -- $(window "$clients" 5 "$NGINX_PORT")
  if [ "$clients" = 8 ]; then NARROW="$NARROW $1"; else WIDE="$WIDE $1"; fi
  printf '%8s %12s %10s %10s %8s\n' "$clients" "$1" "$2" "$5" "$3"
done
python3 - "$NARROW" "$WIDE" <<'PY'
import sys
narrow = [float(x) for x in sys.argv[1].split()]
wide = [float(x) for x in sys.argv[2].split()]
print('nginx: 8 clients %.0f/s, 200 clients %.0f/s; 200 / 8: %.2f'
      % (sum(narrow) / len(narrow), sum(wide) / len(wide), sum(wide) / len(wide) / (sum(narrow) / len(narrow))))
PY
