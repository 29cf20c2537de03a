#!/usr/bin/python3
"""A fake of Ollama's program, for the tests.

  ollama serve       answers at OLLAMA_HOST (host:port): GET / and
                     /api/version, the model list at /api/tags and /v1/models,
                     what a model can do at POST /api/show ("capabilities":
                     "completion" and the words after its name in the list,
                     such as "vision"), and one answer to
                     POST /v1/chat/completions (plain JSON,
                     or an event stream when the body asks for "stream"):
                     "Hallo von Ollama." for a model of the list
  ollama pull NAME   asks the server at OLLAMA_HOST as Ollama does: when none
                     answers it fails (exit 1, "could not connect to ollama
                     server"); else it adds NAME to the list of models

Like Ollama, which looks for its GPUs first, the server listens only after a
while: FAKE_OLLAMA_SERVE_DELAY seconds (2 unless set). An answer to
/v1/chat/completions comes after FAKE_OLLAMA_ANSWER_DELAY seconds (0 unless
set), as a large model takes its time.

The models are the lines of the file FAKE_OLLAMA_MODELS, a name and what it
can do beside completion ("gemma3:4b vision"); every start and request is
appended as one JSON line to FAKE_OLLAMA_RECORD (when set).
"""

import json
import os
import sys
import threading
import time
from http.client import HTTPConnection
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

MODELS = os.environ.get("FAKE_OLLAMA_MODELS", os.path.join(os.path.dirname(os.path.abspath(__file__)), "models"))
_lock = threading.Lock()


def record(event):
    path = os.environ.get("FAKE_OLLAMA_RECORD")
    if not path:
        return
    with _lock, open(path, "a", encoding="utf-8") as out:
        out.write(json.dumps(event) + "\n")


def entries():
    try:
        with open(MODELS, encoding="utf-8") as f:
            return [line.split() for line in f if line.strip()]
    except OSError:
        return []


def models():
    return [entry[0] for entry in entries()]


def capabilities(name):
    for entry in entries():
        if entry[0] == name:
            return ["completion"] + entry[1:]
    return None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, value, content_type="application/json"):
        data = value if isinstance(value, bytes) else json.dumps(value).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        record({"method": "GET", "path": self.path})
        if self.path == "/":
            return self.send(200, b"Ollama is running", "text/plain")
        if self.path == "/api/version":
            return self.send(200, {"version": "0.12.0"})
        if self.path == "/api/tags":
            return self.send(200, {"models": [{"name": m, "model": m} for m in models()]})
        if self.path == "/v1/models":
            return self.send(200, {"object": "list", "data": [{"id": m, "object": "model"} for m in models()]})
        self.send(404, {"error": "not found"})

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        try:
            body = json.loads(raw.decode("utf-8"))
        except ValueError:
            body = {}
        record({"method": "POST", "path": self.path, "body": body})
        if self.path == "/api/show":
            said = capabilities(body.get("model", ""))
            if said is None:
                return self.send(404, {"error": "model '%s' not found" % body.get("model", "")})
            return self.send(200, {"details": {"format": "gguf"}, "capabilities": said})
        if self.path != "/v1/chat/completions":
            return self.send(404, {"error": "not found"})
        model = body.get("model", "")
        if model not in models():
            return self.send(404, {"error": {"message": "model \"%s\" not found, try pulling it first" % model}})
        text = "Hallo von Ollama."
        time.sleep(float(os.environ.get("FAKE_OLLAMA_ANSWER_DELAY", "0")))
        if body.get("stream"):
            chunks = [
                {"id": "c1", "object": "chat.completion.chunk", "model": model,
                 "choices": [{"index": 0, "delta": {"role": "assistant", "content": text}, "finish_reason": None}]},
                {"id": "c1", "object": "chat.completion.chunk", "model": model,
                 "choices": [{"index": 0, "delta": {}, "finish_reason": "stop"}]},
            ]
            data = b"".join(b"data: " + json.dumps(c).encode("utf-8") + b"\n\n" for c in chunks) + b"data: [DONE]\n\n"
            return self.send(200, data, "text/event-stream")
        self.send(200, {"id": "c1", "object": "chat.completion", "model": model,
                        "choices": [{"index": 0, "message": {"role": "assistant", "content": text},
                                     "finish_reason": "stop"}],
                        "usage": {"prompt_tokens": 3, "completion_tokens": 4, "total_tokens": 7}})


def host_address():
    host, _, port = os.environ.get("OLLAMA_HOST", "127.0.0.1:11434").rpartition(":")
    host = "127.0.0.1" if host in ("", "localhost", "0.0.0.0") else host
    return host, int(port)


def server_answers():
    host, port = host_address()
    connection = HTTPConnection(host, port, timeout=2)
    try:
        connection.request("GET", "/api/version")
        return connection.getresponse().status == 200
    except OSError:
        return False
    finally:
        connection.close()


def main():
    arguments = sys.argv[1:]
    record({"start": arguments, "host": os.environ.get("OLLAMA_HOST", ""), "pid": os.getpid()})
    if arguments[:1] == ["serve"]:
        time.sleep(float(os.environ.get("FAKE_OLLAMA_SERVE_DELAY", "2")))
        ThreadingHTTPServer(host_address(), Handler).serve_forever()
        return 0
    if arguments[:1] == ["pull"] and len(arguments) == 2:
        name = arguments[1]
        if not server_answers():
            print("Error: could not connect to ollama server, run 'ollama serve' to start it", file=sys.stderr)
            return 1
        if name not in models():
            with open(MODELS, "a", encoding="utf-8") as out:
                out.write(name + "\n")
        print("pulling manifest")
        print("success")
        return 0
    print("unknown command", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
