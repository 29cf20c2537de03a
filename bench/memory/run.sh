#!/bin/sh
# Sixteen chat requests of 60 MiB each, held by an engine that never answers:
# how many the real tessro binary takes, and its peak memory.
#   bench/memory/run.sh [requests, default 16] [MiB per body, default 60] [text|strings]
# "text" (the default) sends one long text; "strings" as many small strings
# ("a", four bytes each), whose parsed tree is many times the body.
# Prints the answers (503 for bodies beyond the budget), the peak memory
# (VmHWM) while they are held and the memory still held 20 s after they close.
set -eu
cd "$(dirname "$0")/../.."
COUNT=${1:-16}
SIZE_MIB=${2:-60}
SHAPE=${3:-text}
TESSRO_BIN=${TESSRO_BINARY:-build/tessro}
[ -x "$TESSRO_BIN" ] || scripts/build
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
WORK=$(mktemp -d)
TESSRO=""
ENGINE=""
cleanup() {
  [ -n "$TESSRO" ] && kill "$TESSRO" 2>/dev/null && wait "$TESSRO" 2>/dev/null || true
  [ -n "$ENGINE" ] && kill "$ENGINE" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

# An engine that lists one model and takes every chat without ever answering.
ENGINE_PORT=$(free_port)
python3 - "$ENGINE_PORT" >/dev/null 2>&1 <<'PY' &
import socket, sys, threading, time
server = socket.create_server(("127.0.0.1", int(sys.argv[1])))
def serve(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return
        data += chunk
    if data.startswith(b"GET"):
        body = b'{"data":[{"id":"m"}]}'
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body))
        conn.close()
        return
    while conn.recv(1 << 20):
        pass
while True:
    conn, _ = server.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
PY
ENGINE=$!

PORT=$(free_port)
mkdir -p "$WORK/config/Tessro" "$WORK/data" "$WORK/home"
ENGINES=$(printf '[{"id":"lm","name":"LM","kind":"lmStudio","baseURL":"http://127.0.0.1:%s"}]' "$ENGINE_PORT" | base64 -w0)
ROLES=$(printf '[{"id":"7A1C2A3B-0000-4000-8000-0000000000E1","name":"text-generate","occasion":"text","model":"m","engine":"lm"}]' | base64 -w0)
printf '{"server.port": %s, "server.allowWithoutKey": true, "ui.openWindowAtLaunch": false, "roles.migrated.2": true, "roles.migrated.3": true, "engines": {"$data": "%s"}, "roles": {"$data": "%s"}}\n' \
  "$PORT" "$ENGINES" "$ROLES" >"$WORK/config/Tessro/Tessro.json"
XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data" HOME="$WORK/home" QT_QPA_PLATFORM=offscreen \
  "$TESSRO_BIN" >"$WORK/tessro.log" 2>&1 &
TESSRO=$!
for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:$PORT/health" && break
  sleep 0.1
done

python3 - "$SIZE_MIB" "$SHAPE" >"$WORK/body.json" <<'PY'
import sys
size = int(sys.argv[1]) * 1024 * 1024
if sys.argv[2] == "strings":
    head = b'{"model":"text-generate","messages":[{"role":"user","content":"Hallo"}],"stop":['
    sys.stdout.buffer.write(head + b'"a",' * ((size - len(head) - 5) // 4) + b'"a"]}')
else:
    head = b'{"model":"text-generate","messages":[{"role":"user","content":"'
    sys.stdout.buffer.write(head + b"x" * (size - len(head) - 4) + b'"}]}')
PY
CLIENTS=""
for i in $(seq "$COUNT"); do
  curl -s -o /dev/null -w '%{http_code}\n' --max-time 20 -H 'Content-Type: application/json' \
    --data-binary "@$WORK/body.json" "http://127.0.0.1:$PORT/v1/chat/completions" >>"$WORK/answers" &
  CLIENTS="$CLIENTS $!"
done
for c in $CLIENTS; do wait "$c" 2>/dev/null || true; done
PEAK=$(awk '/VmHWM/ {print int($2 / 1024)}' "/proc/$TESSRO/status")
sleep 20
AFTER=$(awk '/VmRSS/ {print int($2 / 1024)}' "/proc/$TESSRO/status")
echo "answers: $(sort "$WORK/answers" | uniq -c | tr -s ' ' | tr '\n' ';')"
echo "tessro peak memory (VmHWM) while held: ${PEAK} MiB"
echo "tessro memory (VmRSS) 20 s after the clients left: ${AFTER} MiB"
