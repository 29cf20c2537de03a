#!/bin/sh
# What one request costs inside tessro, counted while the keepalive variant
# runs (needs root or perf_event_paranoid <= 0 for the kernel share):
#   bench/gateway/profile.sh [seconds, default 8]
# Prints, per request served in the window: system calls by name (strace -c),
# passes of the event loop (ppoll), allocations (calls of malloc, by a uprobe)
# and the CPU time; writes a call-graph profile to $PROFILE_OUT.perf (default
# /tmp/tessro-gateway.perf: `perf report -i /tmp/tessro-gateway.perf`); give
# two runs side by side their own PROFILE_OUT. The counting runs one after
# the other (strace slows the process it watches). Run it on three quiet CPUs:
#   taskset -c 5-7 bench/gateway/profile.sh
# TESSRO_BINARY names the build to look at, BENCH_BUILD the build folder that
# holds bench_gateway (default build) (build a frame-pointer build with
# CXXFLAGS="-fno-omit-frame-pointer" TESSRO_BUILD_TYPE=debug for the graph).
set -eu
cd "$(dirname "$0")/../.."
seconds="${1:-8}"
libc=$(ldconfig -p | awk '/libc.so.6 .*x86-64/{print $NF; exit}')
perf probe -q -x "$libc" --add malloc 2>/dev/null || true
PATH="$PATH:/usr/sbin" TESSRO_BINARY="${TESSRO_BINARY:-$PWD/build/tessro}" QT_QPA_PLATFORM=offscreen \
  "${BENCH_BUILD:-build}"/bench/bench_gateway keepalive 20000 >/dev/null 2>&1 &
bench=$!
# The bench's own children (tessro, the two nginx) end with it: ended by their ids first.
stop() {
  children=$(pgrep -P "$bench" || true)
  [ -n "$children" ] && kill $children 2>/dev/null || true
  kill "$bench" 2>/dev/null || true
}
trap stop EXIT
sleep 5
tessro=$(pgrep -P $bench -f tessro | head -1)
[ -n "$tessro" ] || { echo "tessro did not start" >&2; exit 1; }
# The CPU time without the malloc probe (each probed call costs a trap), then the allocations.
# Requests are counted as accepted connections (accept4 returning a descriptor).
accepted="-e syscalls:sys_exit_accept4 --filter ret>=0"
perf stat -x, $accepted -e task-clock -p "$tessro" -- sleep "$seconds" 2>${PROFILE_OUT:-/tmp/tessro-gateway}.stat
perf stat -x, -e probe_libc:malloc $accepted -p "$tessro" -- sleep "$seconds" 2>${PROFILE_OUT:-/tmp/tessro-gateway}.malloc
perf record -q -g -F 4999 -p "$tessro" -o ${PROFILE_OUT:-/tmp/tessro-gateway}.perf -- sleep "$seconds" >/dev/null 2>&1
timeout -s INT "$seconds" strace -c -f -p "$tessro" -o ${PROFILE_OUT:-/tmp/tessro-gateway}.strace >/dev/null 2>&1 || true
awk -F, '/sys_exit_accept4/ {a=$1} /task-clock/ {c=$1}
  END { printf "requests in the window %d: CPU per request %.3f ms\n", a, c / a }' ${PROFILE_OUT:-/tmp/tessro-gateway}.stat
awk -F, '/probe_libc:malloc/ {m=$1} /sys_exit_accept4/ {a=$1}
  END { printf "allocations (malloc calls) per request %.1f\n", m / a }' ${PROFILE_OUT:-/tmp/tessro-gateway}.malloc
awk 'NR > 2 && $NF != "total" && $0 !~ /^-/ {
       name = $NF; count[name] = $4
       if (name == "accept4") accepts = $4 - (NF == 6 ? $5 : 0)
     }
     END {
       for (name in count) if (accepts > 0 && count[name] / accepts >= 0.05)
         printf "  %-14s %5.2f per request\n", name, count[name] / accepts
     }' ${PROFILE_OUT:-/tmp/tessro-gateway}.strace | sort -k2 -nr
