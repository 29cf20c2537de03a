#!/bin/sh
# What waiting for the job file costs an answer: for 0, 10,000 and 50,000
# stored image jobs, starts tessro with a remote image service that answers at
# once (a small Python server with a fixed 64x64 PNG) and times 30 picture
# requests one after another, a burst of 8 at once, and the slowest /health
# while they run (answers.py). Every picture answer waits until the job file
# holds its job, so its time includes one write of the whole file.
#   bench/store/answers.sh [job counts, default "0 10000 50000"]
#   TESSRO_BINARY=<other build>/tessro bench/store/answers.sh   another build
set -eu
cd "$(dirname "$0")/../.."
. bench/common.sh
COUNTS=${1:-0 10000 50000}
TESSRO_BIN=${TESSRO_BINARY:-$PWD/build/tessro}
WORK=$(mktemp -d)
TESSRO=""
ENGINE=""
cleanup() {
  [ -n "$TESSRO" ] && kill "$TESSRO" 2>/dev/null && wait "$TESSRO" 2>/dev/null || true
  [ -n "$ENGINE" ] && kill "$ENGINE" 2>/dev/null && wait "$ENGINE" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

ENGINE_PORT=$(free_port)
python3 bench/store/answers.py engine "$ENGINE_PORT" &
ENGINE=$!
wait_port "$ENGINE_PORT"
echo "picture answers with stored jobs, $(nproc) cores, load average $(cut -d' ' -f1 /proc/loadavg)"
printf '%8s  %s\n' jobs "one at a time: p50 p95 max  burst of 8: all answered  slowest /health"
for COUNT in $COUNTS; do
  RUN="$WORK/run-$COUNT"
  PORT=$(free_port)
  tessro_settings "$RUN/config/Tessro/Tessro.json" "$PORT" "$ENGINE_PORT"
  python3 - "$RUN/config/Tessro/Tessro.json" "$ENGINE_PORT" <<'PY'
import base64, json, sys
path, engine = sys.argv[1], int(sys.argv[2])
def data(value):
    return {"$data": base64.b64encode(json.dumps(value).encode()).decode()}
settings = json.load(open(path))
settings["engines"] = data([{"id": "wolke", "name": "Wolke", "kind": "cloud", "key": "sk-bench",
                             "baseURL": "http://127.0.0.1:%d" % engine, "manualOccasions": ["image"]}])
settings["roles"] = data([{"id": "7A1C2A3B-0000-4000-8000-0000000000EF", "name": "image-generate",
                           "occasion": "image", "model": "m", "engine": "wolke"}])
json.dump(settings, open(path, "w"), indent=1)
PY
  python3 bench/store/make-store.py "$RUN/data/Tessro" "$COUNT"
  mkdir -p "$RUN/home"
  XDG_CONFIG_HOME="$RUN/config" XDG_DATA_HOME="$RUN/data" HOME="$RUN/home" QT_QPA_PLATFORM=offscreen \
    "$TESSRO_BIN" >"$RUN/tessro.log" 2>&1 &
  TESSRO=$!
  wait_port "$PORT"
  printf '%8s  %s\n' "$COUNT" "$(python3 bench/store/answers.py measure "$PORT" "$BENCH_KEY")"
  kill "$TESSRO"; wait "$TESSRO" 2>/dev/null || true
  TESSRO=""
done
