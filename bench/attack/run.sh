#!/bin/sh
# Attacks the real tessro binary on loopback (see bench/attack/attack.py):
#   bench/attack/run.sh [--only NAME ...]
# TESSRO_BINARY=<other build>/tessro runs it against another build.
set -eu
cd "$(dirname "$0")/../.."
[ -x "${TESSRO_BINARY:-build/tessro}" ] || scripts/build
exec python3 bench/attack/attack.py --binary "${TESSRO_BINARY:-build/tessro}" "$@"
