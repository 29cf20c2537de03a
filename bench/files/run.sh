#!/bin/sh
# Downloads a large result file from the real tessro binary while another
# client polls /health.
#   bench/files/run.sh [MiB, default 512] [download rate, default 64M; 0: none] [downloads at once, default 1]
# The file is read cold (dropped from the page cache after it is written).
# Prints the download's time, the slowest /health answer meanwhile and the
# peak memory (VmHWM) of the tessro process.
set -eu
cd "$(dirname "$0")/../.."
. bench/common.sh
SIZE_MIB=${1:-512}
RATE=${2:-64M}
COUNT=${3:-1}
TESSRO_BIN=${TESSRO_BINARY:-build/tessro}
[ -x "$TESSRO_BIN" ] || scripts/build
WORK=$(mktemp -d)
TESSRO=""
cleanup() {
  [ -n "$TESSRO" ] && kill "$TESSRO" 2>/dev/null && wait "$TESSRO" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

PORT=$(free_port)
mkdir -p "$WORK/config/Tessro" "$WORK/data/Tessro/Images" "$WORK/home"
printf '{"server.port": %s, "server.allowWithoutKey": true, "ui.openWindowAtLaunch": false}\n' "$PORT" \
  >"$WORK/config/Tessro/Tessro.json"
head -c "$((SIZE_MIB * 1024 * 1024))" /dev/zero >"$WORK/data/Tessro/Images/gross.png"
# Written to disk and out of the page cache: the download reads it cold.
python3 -c 'import os, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
os.fsync(fd)
os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)' "$WORK/data/Tessro/Images/gross.png"
XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data" HOME="$WORK/home" QT_QPA_PLATFORM=offscreen \
  "$TESSRO_BIN" >"$WORK/tessro.log" 2>&1 &
TESSRO=$!
for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:$PORT/health" && break
  sleep 0.1
done

: >"$WORK/health"
# The /health client starts first, so the slowest answer covers the downloads' start.
( while [ ! -e "$WORK/done" ]; do
    curl -s -o /dev/null -w '%{time_total}\n' "http://127.0.0.1:$PORT/health" >>"$WORK/health" || echo 99 >>"$WORK/health"
    sleep 0.05
  done ) &
POLLER=$!
sleep 0.2
DOWNLOADS=""
for i in $(seq "$COUNT"); do
  curl -s -o /dev/null --limit-rate "$RATE" -w '%{http_code} %{size_download} %{time_total}\n' \
    "http://127.0.0.1:$PORT/files/gross.png" >"$WORK/download.$i" &
  DOWNLOADS="$DOWNLOADS $!"
done
for pid in $DOWNLOADS; do wait "$pid" || true; done
touch "$WORK/done"
wait "$POLLER" || true
read -r STATUS BYTES TIME <"$WORK/download.1"
SLOWEST=$(sort -g "$WORK/health" | tail -1)
POLLS=$(wc -l <"$WORK/health")
PEAK=$(awk '/VmHWM/ {print int($2 / 1024)}' "/proc/$TESSRO/status")
echo "download (first of $COUNT): status $STATUS, $BYTES bytes in ${TIME} s (rate limit $RATE)"
echo "/health during the download: $POLLS answers, slowest ${SLOWEST} s"
echo "tessro peak memory (VmHWM): ${PEAK} MiB"
