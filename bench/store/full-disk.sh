#!/bin/sh
# Kills during a flood onto a disk that fills and frees (full-disk.py): the data
# folder is a 32 MiB tmpfs in a mount namespace of its own (needs root), a
# remote image service answers every picture at once (answers.py engine), six
# clients ask for pictures and picture tickets, a filler fills the disk up to
# 300 KiB and frees it again, and tessro is killed every KILL_EVERY seconds.
# Prints the counts, any broken promise and the slowest /health.
#   bench/store/full-disk.sh [seconds, default 60] [kill every, default 3] [stored jobs, default 3000]
#   TESSRO_BINARY=<other build>/tessro bench/store/full-disk.sh   another build
set -eu
cd "$(dirname "$0")/../.."
. bench/common.sh
SECONDS_RUN=${1:-60}
KILL_EVERY=${2:-3}
STORED=${3:-3000}
TESSRO_BIN=${TESSRO_BINARY:-$PWD/build/tessro}
[ "$(id -u)" -eq 0 ] || { echo "full-disk.sh: needs root for a tmpfs of its own" >&2; exit 2; }
WORK=$(mktemp -d)
ENGINE=""
cleanup() {
  [ -n "$ENGINE" ] && kill "$ENGINE" 2>/dev/null && wait "$ENGINE" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT INT TERM
ENGINE_PORT=$(free_port)
python3 bench/store/answers.py engine "$ENGINE_PORT" &
ENGINE=$!
wait_port "$ENGINE_PORT"
mkdir -p "$WORK/data"
echo "flood onto a filling 32 MiB disk, ${SECONDS_RUN} s, a kill every ${KILL_EVERY} s, $STORED stored jobs," \
     "$(nproc) cores, load average $(cut -d' ' -f1 /proc/loadavg)"
BENCH_PORT=$(free_port) unshare --mount --propagation private sh -c '
  mount -t tmpfs -o size=32m,mode=0700 tmpfs "$1/data" &&
  python3 bench/store/make-store.py "$1/data/Tessro" "$5" >/dev/null &&
  python3 bench/store/full-disk.py "$1" "$2" "$3" "$4" "$6"' sh "$WORK" "$TESSRO_BIN" "$ENGINE_PORT" "$SECONDS_RUN" "$STORED" "$KILL_EVERY"
