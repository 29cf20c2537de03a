#!/bin/sh
# Measures what the text gateway adds to a request, beside what nginx adds as a
# reverse proxy in front of the same engine in the same run.
#   bench/gateway/run.sh [fast|keepalive] [rounds, default 2000; keepalive 3000]
#   bench/gateway/run.sh clients [seconds per run, default 10]
# "fast": nginx with fixed answers is the engine (the engine's own cost smallest).
# "keepalive": so too, nginx the proxy keeps 16 upstream connections, three
# passes. "clients": the keepalive setup with clients that keep their
# connections (wrk -t2 -c8), tessro and nginx in turn. Run under `taskset -c 5-7` (three quiet CPUs): the bench then places
# tessro and nginx the proxy on the first, the engine on the second, the
# client on the third.
set -eu
cd "$(dirname "$0")/../.."
bench/ensure-nginx.sh
# The clients variant's load comes from wrk (Debian's package).
if [ "${1:-}" = clients ] && ! command -v wrk >/dev/null 2>&1; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends wrk >/dev/null \
    || echo "wrk could not be installed" >&2
fi
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target bench_gateway tessro >/dev/null
# TESSRO_BINARY may name another tessro build (to compare two versions in one session).
PATH="$PATH:/usr/sbin" TESSRO_BINARY="${TESSRO_BINARY:-$PWD/build/tessro}" QT_QPA_PLATFORM=offscreen build/bench/bench_gateway "$@"
