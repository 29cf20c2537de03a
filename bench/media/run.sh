#!/bin/sh
# Posts large media bodies (multipart forms and Base64 media of tens of MiB,
# each refused with 400 once read through and split or decoded) to the real
# tessro binary while another client asks /health every 20 ms on a fresh
# connection; prints per body its answer and the /health answers meanwhile.
#   bench/media/run.sh
set -eu
cd "$(dirname "$0")/../.."
. bench/common.sh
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
mkdir -p "$WORK/config/Tessro"
printf '{"server.port": %s, "server.allowWithoutKey": true, "ui.openWindowAtLaunch": false}\n' "$PORT" \
  >"$WORK/config/Tessro/Tessro.json"
start_tessro "$WORK" "$PORT"

python3 - "$PORT" <<'PY'
import http.client, statistics, sys, threading, time
port = int(sys.argv[1])
MiB = 1024 * 1024
broken = b"A" * (60 * MiB) + b"!!!!"  # Base64 that fails at its very end
parts = bytearray()
while len(parts) < 24 * MiB:
    parts += b"--x\r\n\r\n\r\n"
cases = [
    ("/v1/audio/transcriptions", "multipart/form-data; boundary=", b"-" * (63 * MiB), "63 MiB of dashes"),
    ("/v1/audio/transcriptions", "multipart/form-data; boundary=x", bytes(parts) + b"--x--\r\n", "a million parts"),
    ("/speech/recognize", "application/json", b'{"audio":"' + broken + b'"}', "Base64 audio"),
    ("/v1/images/generations", "application/json", b'{"prompt":"p","reference_images":["' + broken + b'"]}', "Base64 image"),
    ("/v1/audio/speech", "application/json", b'{"input":"' + b"x" * (60 * MiB) + b'"}', "a long speech text"),
    ("/music/generate", "application/json", b'{"prompt":"' + b"x" * (60 * MiB) + b'","duration":0}', "a long prompt"),
]

def ask(method, path, body=None, headers=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    connection.request(method, path, body=body, headers=headers or {})
    answer = connection.getresponse()
    answer.read()
    connection.close()
    return answer.status

print("%-26s %-20s %6s %8s %9s %9s %9s" % ("route", "body", "status", "answers", "p50 ms", "p99 ms", "max ms"))
for path, kind, body, name in cases:
    times, done = [], threading.Event()
    def poll():
        while not done.is_set():
            start = time.monotonic()
            ok = ask("GET", "/health") == 200
            times.append((time.monotonic() - start) * 1000 if ok else float("inf"))
            time.sleep(0.02)
    poller = threading.Thread(target=poll)
    poller.start()
    status = ask("POST", path, body, {"Content-Type": kind, "Content-Length": str(len(body))})
    done.set()
    poller.join()
    ordered = sorted(times)
    p99 = ordered[min(len(ordered) - 1, int(len(ordered) * 0.99))]
    print("%-26s %-20s %6d %8d %9.1f %9.1f %9.1f" % (path, name, status, len(times), statistics.median(ordered),
                                                     p99, ordered[-1]))
PY
