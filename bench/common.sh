# Helpers shared by the shell benches (sourced, not run).
# free_port; wait_port PORT; tessro_settings FILE PORT ENGINE_PORT [extra json];
# start_tessro WORK PORT (sets TESSRO to its pid); start_nginx_engine FOLDER PORT
# (sets NGINX_ENGINE to the pid of an nginx answering a fixed chat completion);
# nginx_head prints the first lines of every bench's nginx.conf, up to inside http { }.

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

wait_port() {
  for _ in $(seq 300); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1',$1),1).close()" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

BENCH_KEY=tsr_benchThroughputKey01

# Writes tessro's settings: its port, one client key, one engine and one text role on it.
tessro_settings() {
  mkdir -p "$(dirname "$1")"
  python3 - "$1" "$2" "$3" "$BENCH_KEY" <<'PY'
import base64, json, sys
path, port, engine, key = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
def data(value):
    return {"$data": base64.b64encode(json.dumps(value).encode()).decode()}
settings = {
    "server.port": port,
    "server.clients": data([{"id": "7A1C2A3B-0000-4000-8000-0000000000DD", "name": "Bench", "key": key}]),
    "engines": data([{"id": "fake", "name": "Fake", "kind": "lmStudio", "baseURL": "http://127.0.0.1:%d" % engine}]),
    "roles": data([{"id": "7A1C2A3B-0000-4000-8000-0000000000EE", "name": "bench", "occasion": "text",
                    "model": "m", "engine": "fake"}]),
    "roles.migrated.2": True, "roles.migrated.3": True,
    "log.content": False, "ui.openWindowAtLaunch": False,
}
json.dump(settings, open(path, "w"), indent=1)
PY
}

# Starts tessro with the folders under WORK (config/, data/, home/) on PORT.
start_tessro() {
  mkdir -p "$1/config/Tessro" "$1/data" "$1/home"
  XDG_CONFIG_HOME="$1/config" XDG_DATA_HOME="$1/data" HOME="$1/home" QT_QPA_PLATFORM=offscreen \
    "${TESSRO_BIN:-build/tessro}" >"$1/tessro.log" 2>&1 &
  TESSRO=$!
  wait_port "$2" || { echo "tessro did not start" >&2; cat "$1/tessro.log" >&2; return 1; }
}

# The first lines of a bench's nginx.conf: one worker in the foreground, no
# access log, temporary files in its own folder; the caller writes the rest of
# the http block.
nginx_head() {
  cat <<'CONF'
worker_processes 1;
daemon off;
master_process off;
pid nginx.pid;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path body; proxy_temp_path proxy; fastcgi_temp_path fastcgi; uwsgi_temp_path uwsgi; scgi_temp_path scgi;
CONF
}

# nginx as an engine that answers at once: every request gets a fixed chat
# completion, GET /v1/models a list with the one model "m".
start_nginx_engine() {
  mkdir -p "$1"
  { nginx_head; cat <<CONF
  server {
    listen 127.0.0.1:$2 backlog=1024;
    location /v1/models { default_type application/json; return 200 '{"object":"list","data":[{"id":"m","object":"model"}]}'; }
    location / {
      default_type application/json;
      return 200 '{"id":"c","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","content":"ok"},"finish_reason":"stop"}],"usage":{"prompt_tokens":1,"completion_tokens":1,"total_tokens":2}}';
    }
  }
}
CONF
  } >"$1/nginx.conf"
  PATH="$PATH:/usr/sbin" nginx -p "$1/" -e "$1/error.log" -c "$1/nginx.conf" &
  NGINX_ENGINE=$!
  wait_port "$2" || { echo "nginx did not start" >&2; return 1; }
}
