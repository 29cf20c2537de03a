#!/usr/bin/env python3
"""A recording stand-in of the local audio service for end-to-end tests.

Started as  fake_audio_service.py --record FILE [--answers FILE] <script> --port N
(the test's wrapper puts it where Tessro looks for the service's Python). It
serves GET /health and POST /speech, /transcribe, /music and /unload on
127.0.0.1:N. Every POST is appended to the record file as one JSON line with
its path and body; /transcribe also records the file it was given (name, mode,
Base64 of its bytes). /speech and /music write b"FAKEAUDIO:" + the text or
caption to "output". Answers are {"seconds": 2.5} and {"text": "Hallo Welt",
"language": "de"} unless the answers file (a JSON object read on every
request) names {"status": …, "body": …} for the path.
"""
import base64
import json
import os
import stat
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def option(name, default=None):
    if name in sys.argv:
        return sys.argv[sys.argv.index(name) + 1]
    return default


RECORD = option("--record")
ANSWERS = option("--answers")
PORT = int(option("--port"))

DEFAULTS = {
    "/speech": {"status": 200, "body": {"seconds": 2.5}},
    "/music": {"status": 200, "body": {"seconds": 2.5}},
    "/transcribe": {"status": 200, "body": {"text": "Hallo Welt", "language": "de"}},
    "/unload": {"status": 200, "body": {}},
}


def answer_for(path):
    if ANSWERS and os.path.exists(ANSWERS):
        with open(ANSWERS, encoding="utf-8") as f:
            answers = json.load(f)
        if path in answers:
            return answers[path]
    return DEFAULTS.get(path, {"status": 404, "body": {"error": "unbekannt"}})


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def reply(self, status, body):
        data = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        if self.path == "/health":
            self.reply(200, {"status": "ok"})
        else:
            self.reply(404, {"error": "unbekannt"})

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = json.loads(self.rfile.read(length) or b"{}")
        entry = {"path": self.path, "body": body}
        if self.path == "/transcribe":
            name = body.get("file", "")
            entry["file_name"] = os.path.basename(name)
            entry["file_folder"] = os.path.dirname(name)
            try:
                entry["file_mode"] = stat.S_IMODE(os.stat(name).st_mode)
                with open(name, "rb") as f:
                    entry["file_bytes"] = base64.b64encode(f.read()).decode()
            except OSError as error:
                entry["file_error"] = str(error)
        if self.path in ("/speech", "/music") and "output" in body:
            os.makedirs(os.path.dirname(body["output"]), exist_ok=True)
            with open(body["output"], "wb") as f:
                f.write(b"FAKEAUDIO:" + body.get("text", body.get("caption", "")).encode())
        with open(RECORD, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")
        answer = answer_for(self.path)
        self.reply(answer.get("status", 200), answer.get("body", {}))


ThreadingHTTPServer(("127.0.0.1", PORT), Handler).serve_forever()
