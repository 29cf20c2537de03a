#!/bin/sh
# Whether tessro's cost stays flat as stored work piles up: for 0, 1,000,
# 10,000 and 50,000 stored image jobs (with the request log at its cap of 1000
# lines and 10,000 text records), generated as files, it starts tessro and
# measures start-up to the first /health, a chat request's added latency (an
# nginx engine that answers at once), an image request's time to its 202
# (ticket) with a small and a 1 MB prompt, and the slowest /health meanwhile;
# then starts it once more and times opening the Bild page (open-page.py).
#   bench/store/run.sh [job counts, default "0 1000 10000 50000"]
#   WINDOW_AT_LAUNCH=1 bench/store/run.sh ...   the window opens at launch (a user's default)
set -eu
cd "$(dirname "$0")/../.."
. bench/common.sh
COUNTS=${1:-0 1000 10000 50000}
TESSRO_BIN=${TESSRO_BINARY:-$PWD/build/tessro}
bench/ensure-nginx.sh
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
[ -n "${TESSRO_BINARY:-}" ] || cmake --build build -j2 --target tessro >/dev/null

WORK=$(mktemp -d)
TESSRO=""
NGINX_ENGINE=""
cleanup() {
  [ -n "$TESSRO" ] && kill "$TESSRO" 2>/dev/null && wait "$TESSRO" 2>/dev/null || true
  [ -n "$NGINX_ENGINE" ] && kill "$NGINX_ENGINE" 2>/dev/null && wait "$NGINX_ENGINE" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

ENGINE_PORT=$(free_port)
start_nginx_engine "$WORK/engine" "$ENGINE_PORT"
echo "stored jobs, $(nproc) cores, load average $(cut -d' ' -f1 /proc/loadavg)"
printf '%8s  %s\n' jobs "start-up  chat added p50  image small: status time  image 1 MB: status time  slowest /health  Bild page"
for COUNT in $COUNTS; do
  RUN="$WORK/run-$COUNT"
  PORT=$(free_port)
  tessro_settings "$RUN/config/Tessro/Tessro.json" "$PORT" "$ENGINE_PORT"
  if [ "${WINDOW_AT_LAUNCH:-0}" = 1 ]; then
    # As a user's first start leaves it: the window opens at launch, on the Bild page.
    python3 - "$RUN/config/Tessro/Tessro.json" <<'PY'
import json, sys
settings = json.load(open(sys.argv[1]))
settings["ui.openWindowAtLaunch"] = True
json.dump(settings, open(sys.argv[1], "w"), indent=1)
PY
  fi
  python3 bench/store/make-store.py "$RUN/data/Tessro" "$COUNT"
  mkdir -p "$RUN/home"
  BEGAN=$(python3 -c 'import time; print(time.monotonic_ns())')
  XDG_CONFIG_HOME="$RUN/config" XDG_DATA_HOME="$RUN/data" HOME="$RUN/home" QT_QPA_PLATFORM=offscreen \
    "$TESSRO_BIN" >"$RUN/tessro.log" 2>&1 &
  TESSRO=$!
  FIGURES=$(python3 bench/store/measure.py "$BEGAN" "$PORT" "$ENGINE_PORT" "$BENCH_KEY")
  kill "$TESSRO"; wait "$TESSRO" 2>/dev/null || true
  TESSRO=""
  # The measured run added two image jobs: the page opens on a fresh copy of the store.
  rm -rf "$RUN/data"
  python3 bench/store/make-store.py "$RUN/data/Tessro" "$COUNT"
  PAGE=$(XDG_CONFIG_HOME="$RUN/config" XDG_DATA_HOME="$RUN/data" HOME="$RUN/home" \
    python3 bench/store/open-page.py "$TESSRO_BIN" "$RUN/data/Tessro")
  printf '%8s  %s  %s\n' "$COUNT" "$FIGURES" "$PAGE"
  rm -rf "$RUN"
done
