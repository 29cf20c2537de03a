#!/usr/bin/python3
"""A recording fake of the local engine programs, for the tests.

Tests link it into the data folder at the places of the real programs; the
name it is started under decides what it plays:

  TessroFLUX             the FLUX image program (GET /health, POST /generate)
  python <tessro_audio.py> --port N
                         the audio service (/health, /speech, /transcribe,
                         /music, /unload); a request to /transcribe also
                         records the file it names (name, folder, mode,
                         Base64 of its bytes)
  python <sa3_mlx.py> …  one Stable Audio generation (writes the WAV of --out)
  python <install.py> …  Stable Audio's model download
  acestep-api            the ACE-Step server (/health, /release_task,
                         /query_result, the file route)
  acestep-download       ACE-Step's model download
  git, uv                the install tools

Every start, request and SIGTERM is appended as one JSON line to the file
named by TESSRO_FAKE_RECORD, with its moment on the system's monotonic clock
("at", seconds): arguments, environment, working folder and pid at the
start; method, path and body of each request. What it answers comes
from the JSON object in the file named by TESSRO_FAKE_BEHAVIOUR, read anew
at every decision ("<role>.<key>", all optional: exit, silent,
startDelayMs, healthStatus, sickPid, and the keys each role reads below).
The audio service writes a WAV file for an output ending in .wav and the
bytes "FAKEAUDIO:" + text (or caption) for any other output.
"""

import signal

# A SIGTERM that comes while the modules below still load (a busy machine) is
# noted and recorded once the program can record it.
_early_term = []
signal.signal(signal.SIGTERM, lambda signum, frame: _early_term.append(signum))

import base64
import json
import os
import stat
import struct
import sys
import threading
import time
import wave
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ENVIRONMENT_KEYS = [
    "HF_HOME", "HF_HUB_OFFLINE", "HF_HUB_DISABLE_XET", "TOKENIZERS_PARALLELISM", "PYTHONUNBUFFERED",
    "PATH", "ACESTEP_LM_BACKEND", "ACESTEP_INIT_LLM", "INSTALL_SKIP_PIP",
]

PROGRAM = sys.argv[0]
ARGUMENTS = sys.argv[1:]


def role_of():
    name = os.path.basename(PROGRAM)
    script = os.path.basename(ARGUMENTS[0]) if ARGUMENTS else ""
    if name == "TessroFLUX":
        return "flux"
    if name == "acestep-api":
        return "ace"
    if name == "acestep-download":
        return "ace-download"
    if name in ("git", "uv", "ffmpeg"):
        return name
    if name.startswith("python"):
        if script == "tessro_audio.py":
            return "audio"
        if script == "sa3_mlx.py":
            return "stable-audio"
        if script == "install.py":
            return "sa-install"
    return name


ROLE = role_of()
_record_lock = threading.Lock()


def record(event):
    path = os.environ.get("TESSRO_FAKE_RECORD")
    if not path:
        return
    event = dict(event, role=ROLE, pid=os.getpid(), at=time.monotonic())
    line = (json.dumps(event) + "\n").encode("utf-8")
    with _record_lock:
        fd = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
        try:
            os.write(fd, line)
        finally:
            os.close(fd)


def behaviour(key, default=None):
    path = os.environ.get("TESSRO_FAKE_BEHAVIOUR")
    if not path:
        return default
    try:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
    except (OSError, ValueError):
        return default
    return data.get(ROLE + "." + key, default)


def on_term(signum, frame):
    record({"event": "sigterm"})
    os._exit(0)


def option(name, default=None):
    for i, argument in enumerate(ARGUMENTS):
        if argument == name and i + 1 < len(ARGUMENTS):
            return ARGUMENTS[i + 1]
        if argument.startswith(name + "="):
            return argument[len(name) + 1:]
    return default


def png_bytes():
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)
    pixels = zlib.compress(b"\x00\xff\x00\x00")
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", pixels) + chunk(b"IEND", b"")


def write_wav(path, seconds=0.2):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(16000)
        out.writeframes(b"\x00\x00" * int(16000 * seconds))


def write_audio(path, words):
    if path.lower().endswith(".wav"):
        write_wav(path)
    else:
        write_bytes(path, b"FAKEAUDIO:" + words.encode("utf-8"))


def file_facts(name):
    facts = {"file_name": os.path.basename(name), "file_folder": os.path.dirname(name)}
    try:
        facts["file_mode"] = stat.S_IMODE(os.stat(name).st_mode)
        with open(name, "rb") as f:
            facts["file_bytes"] = base64.b64encode(f.read()).decode("ascii")
    except OSError as error:
        facts["file_error"] = str(error)
    return facts


def write_bytes(path, data):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)


def make_executable(path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as out:
        out.write("#!/bin/sh\nexit 0\n")
    os.chmod(path, 0o755)


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def body(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        try:
            return json.loads(raw.decode("utf-8")) if raw else None
        except ValueError:
            return raw.decode("utf-8", "replace")

    def answer(self, status, value, content_type="application/json"):
        data = value if isinstance(value, bytes) else json.dumps(value).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        record({"event": "request", "method": "GET", "path": self.path, "body": None})
        if self.path == "/health":
            # "sickPid": that one process stops answering its health route well.
            if behaviour("healthStatus", 200) != 200 or behaviour("sickPid") == os.getpid():
                return self.answer(503, {})
            health = {"status": "ok"}
            if ROLE == "flux":
                health.update({"active_mb": 1200, "cache_mb": 300, "peak_mb": 4100,
                               "features": behaviour("features", ["references"])})
            return self.answer(200, health)
        if ROLE == "ace" and self.path.startswith("/v1/audio"):
            return self.answer(behaviour("fileStatus", 200), behaviour("fileBody", "ID3 fake music").encode("utf-8"),
                               "audio/mpeg")
        return self.answer(404, {"error": "unknown route"})

    def do_POST(self):
        body = self.body()
        event = {"event": "request", "method": "POST", "path": self.path, "body": body}
        if ROLE == "audio" and self.path == "/transcribe" and isinstance(body, dict):
            event.update(file_facts(str(body.get("file", ""))))
        record(event)
        handler = {"flux": self.flux, "audio": self.audio, "ace": self.ace}.get(ROLE)
        if handler is None:
            return self.answer(404, {"error": "unknown route"})
        return handler(body if isinstance(body, dict) else {})

    def flux(self, body):
        if self.path != "/generate":
            return self.answer(404, {"error": "unknown route"})
        # "hold": the answer waits while it is true (the queue stays busy).
        while behaviour("hold", False):
            time.sleep(0.05)
        status = behaviour("status", 200)
        self.send_response(status)
        self.send_header("Content-Type", "application/x-ndjson")
        self.end_headers()
        if status != 200:
            return
        lines = behaviour("lines")
        if lines is None:
            total = int(body.get("steps") or 1)
            lines = [json.dumps({"step": step, "total": total}) for step in range(1, total + 1)]
            if behaviour("writeFile", True):
                write_bytes(body.get("output", ""), png_bytes())
            lines.append(json.dumps({"done": True}))
        for line in lines:
            self.wfile.write(line.encode("utf-8") + b"\n")
            self.wfile.flush()
            time.sleep(behaviour("lineDelayMs", 20) / 1000.0)

    def audio(self, body):
        route = self.path.strip("/")
        if route == "unload":
            return self.answer(200, {"ok": True})
        # "<route>Status" and "<route>Error" make a refusal; "<route>Answer" replaces the answer.
        status = behaviour(route + "Status", 200)
        if status != 200:
            error = behaviour(route + "Error")
            return self.answer(status, {"error": error} if error else b"")
        if route in ("speech", "music"):
            if behaviour("writeFile", True):
                write_audio(body.get("output", ""), body.get("text", body.get("caption", "")))
            return self.answer(200, behaviour(route + "Answer", {"seconds": behaviour("seconds", 1.5)}))
        if route == "transcribe":
            return self.answer(200, behaviour("transcribeAnswer", {"text": "Hallo Welt", "language": "de"}))
        return self.answer(404, {"error": "unknown route"})

    def ace(self, body):
        if self.path == "/release_task":
            return self.answer(200, behaviour("submitAnswer", {"data": {"task_id": "task-1"}}))
        if self.path == "/query_result":
            queries = getattr(self.server, "queries", 0) + 1
            self.server.queries = queries
            if queries <= behaviour("pending", 1):
                return self.answer(200, {"data": [{"status": 0, "result": "[]"}]})
            status = behaviour("status", 1)
            result = behaviour("result", json.dumps([{"file": behaviour("file", "/v1/audio?path=out.mp3")}]))
            return self.answer(200, {"data": [{"status": status, "result": result}]})
        return self.answer(404, {"error": "unknown route"})


def serve():
    port = int(option("--port", "0"))
    delay = behaviour("startDelayMs", 0)
    if delay:
        time.sleep(delay / 1000.0)
    if behaviour("silent", False):
        while True:
            time.sleep(60)
    server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    server.serve_forever()


def run_tool():
    if ROLE == "stable-audio":
        for line in behaviour("output", []):
            print(line, flush=True)
        if behaviour("writeWav", True):
            write_wav(option("--out"))
        return behaviour("exit", 0)
    if ROLE == "sa-install":
        variant = option("--download")
        names = {"sm-music": ["dit_sm-music_f16.npz", "same_s_decoder_f32.npz", "t5gemma_f16.npz"],
                 "medium": ["dit_medium_f16.npz", "same_l_decoder_f32.npz", "t5gemma_f16.npz"]}.get(variant, [])
        folder = os.path.join(os.path.dirname(os.path.dirname(ARGUMENTS[0])), "models", "mlx")
        for name in names:
            write_bytes(os.path.join(folder, name), b"npz")
        return behaviour("exit", 0)
    if ROLE == "ace-download":
        # <engine>/.venv/bin/acestep-download writes into <engine>/checkpoints.
        folder = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(PROGRAM))), "checkpoints")
        if not behaviour("write", True):
            return behaviour("exit", 0)
        for name in ["acestep-v15-turbo/model.safetensors", "acestep-5Hz-lm-1.7B/model.safetensors",
                     "vae/diffusion_pytorch_model.safetensors", "Qwen3-Embedding-0.6B/model.safetensors"]:
            write_bytes(os.path.join(folder, name), b"\x08\x00\x00\x00\x00\x00\x00\x00{}      "
                        + b"\x00" * behaviour("bytesPerFile", 0))
            time.sleep(behaviour("pauseMs", 0) / 1000.0)
        return behaviour("exit", 0)
    if ROLE == "git":
        if behaviour("hang", False):
            while True:
                time.sleep(60)
        if ARGUMENTS and ARGUMENTS[0] == "clone" and behaviour("exit", 0) == 0:
            os.makedirs(ARGUMENTS[-1], exist_ok=True)
        return behaviour("exit", 0)
    if ROLE == "uv":
        if ARGUMENTS[:1] == ["venv"]:
            make_executable(os.path.join(ARGUMENTS[-1], "bin", "python"))
        if ARGUMENTS[:1] == ["sync"]:
            make_executable(os.path.join(option("--project"), ".venv", "bin", "python"))
        return behaviour("exit", 0)
    return behaviour("exit", 0)


def main():
    signal.signal(signal.SIGTERM, on_term)
    if _early_term:
        on_term(signal.SIGTERM, None)
    record({"event": "start", "program": PROGRAM, "argv": ARGUMENTS, "cwd": os.getcwd(),
            "env": {key: os.environ.get(key) for key in ENVIRONMENT_KEYS}})
    if behaviour("exit") is not None and ROLE in ("flux", "audio", "ace"):
        return behaviour("exit")
    if ROLE in ("flux", "audio", "ace"):
        serve()
        return 0
    return run_tool()


if __name__ == "__main__":
    sys.exit(main())
