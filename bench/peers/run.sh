#!/bin/sh
# A paired computer answering a picture with 1 GiB, against the real binary
# (see bench/peers/peer_answer.py):
#   bench/peers/run.sh [--unannounced]
# TESSRO_BINARY=<other build>/tessro runs it against another build.
set -eu
cd "$(dirname "$0")/../.."
[ -x "${TESSRO_BINARY:-build/tessro}" ] || scripts/build
exec python3 bench/peers/peer_answer.py --binary "${TESSRO_BINARY:-build/tessro}" "$@"
