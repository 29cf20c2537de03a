#!/usr/bin/env python3
"""Tessro's audio service: speech, transcription and music on 127.0.0.1.

Started by Tessro as `python tessro_audio.py --port <port>` with HF_HOME set to
its model cache (offline). Routes: GET /health; POST /speech, /transcribe,
/music, /unload with JSON bodies. The model work is handed to the installed
audio package; a failure answers {"error": "<text>"} with status 500.
"""

import argparse
import importlib
import json
import os
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

MAX_BODY = 16 * 1024 * 1024
_models = {}
_models_lock = threading.Lock()
_work_lock = threading.Lock()


class ServiceError(Exception):
    pass


def cache_folder(model):
    hub = os.path.join(os.environ.get("HF_HOME", ""), "hub")
    return os.path.join(hub, "models--" + model.replace("/", "--"))


def require_model(model):
    if not isinstance(model, str) or not model:
        raise ServiceError('"model" fehlt.')
    snapshots = os.path.join(cache_folder(model), "snapshots")
    try:
        entries = os.listdir(snapshots)
    except OSError:
        entries = []
    for entry in entries:
        if os.path.isfile(os.path.join(snapshots, entry, "config.json")):
            return os.path.join(snapshots, entry)
    raise ServiceError("Das Modell " + model + " ist nicht geladen – auf der Seite „Engines“ bei mlx-audio herunterladen.")


def package():
    try:
        return importlib.import_module("mlx_audio")
    except Exception as error:  # the package or one of its parts is missing
        raise ServiceError("Das Audiopaket mlx-audio ist nicht installiert (" + str(error) + ").")


def function(module_name, name):
    package()
    try:
        module = importlib.import_module(module_name)
        return getattr(module, name)
    except Exception as error:
        raise ServiceError("Das Audiopaket bietet " + module_name + "." + name + " nicht an (" + str(error) + ").")


def loaded(kind, model, loader):
    with _models_lock:
        key = (kind, model)
        if key not in _models:
            _models[key] = loader(require_model(model))
        return _models[key]


def audio_seconds(path):
    try:
        import soundfile
        info = soundfile.info(path)
        return float(info.frames) / float(info.samplerate)
    except Exception:
        return 0.0


def speech(body):
    model = body.get("model")
    require_model(model)
    output = body.get("output")
    if not isinstance(output, str) or not output:
        raise ServiceError('"output" fehlt.')
    generate = function("mlx_audio.tts.generate", "generate_audio")
    voice = body.get("voice") or None
    reference = None
    if voice:
        candidate = os.path.join(body.get("voices_dir") or "", voice + ".wav")
        if os.path.isfile(candidate):
            reference = candidate
    stem, extension = os.path.splitext(output)
    with _work_lock:
        generate(text=body.get("text", ""), model_path=model, voice=voice, ref_audio=reference,
                 ref_text=body.get("reference_text"), instruct=body.get("instruct") or None,
                 speed=float(body.get("speed") or 1.0), lang_code=body.get("language") or None,
                 file_prefix=stem, audio_format=(body.get("format") or "wav"), join_audio=True, verbose=False)
    if not os.path.isfile(output) or os.path.getsize(output) == 0:
        raise ServiceError("Der Audiodienst hat keine Datei geliefert.")
    return {"seconds": audio_seconds(output)}


def transcribe(body):
    model = body.get("model")
    require_model(model)
    path = body.get("file")
    if not isinstance(path, str) or not os.path.isfile(path):
        raise ServiceError("Die Tondatei fehlt.")
    load = function("mlx_audio.stt.utils", "load_model")
    engine = loaded("transcription", model, load)
    options = {}
    if body.get("language"):
        options["language"] = body["language"]
    with _work_lock:
        result = engine.generate(path, **options)
    text = getattr(result, "text", None)
    if text is None and isinstance(result, dict):
        text = result.get("text")
    language = getattr(result, "language", None)
    if language is None and isinstance(result, dict):
        language = result.get("language")
    answer = {"text": (text or "").strip()}
    if isinstance(language, str) and language:
        answer["language"] = language
    return answer


def music(body):
    model = body.get("model")
    require_model(model)
    output = body.get("output")
    if not isinstance(output, str) or not output:
        raise ServiceError('"output" fehlt.')
    generate = function("mlx_audio.music.generate", "generate_music")
    with _work_lock:
        generate(model_path=model, caption=body.get("caption", ""), lyrics=body.get("lyrics", ""),
                 duration=float(body.get("duration") or 60), steps=int(body.get("steps") or 30),
                 seed=int(body.get("seed") or 0), output=output, audio_format=body.get("format") or "wav")
    if not os.path.isfile(output) or os.path.getsize(output) == 0:
        raise ServiceError("Der Audiodienst hat keine Datei geliefert.")
    return {"seconds": audio_seconds(output)}


def unload(body):
    kind = body.get("kind")
    with _models_lock:
        for key in [key for key in _models if kind in (None, key[0])]:
            del _models[key]
    return {}


ROUTES = {"/speech": speech, "/transcribe": transcribe, "/music": music, "/unload": unload}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def answer(self, status, document):
        data = json.dumps(document, ensure_ascii=False).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        if self.path.rstrip("/") == "/health":
            self.answer(200, {"status": "ok"})
        else:
            self.answer(404, {"error": "Unbekannte Route " + self.path})

    def do_POST(self):
        route = ROUTES.get(self.path.rstrip("/"))
        try:
            length = int(self.headers.get("Content-Length") or 0)
        except ValueError:
            length = -1
        if length < 0 or length > MAX_BODY:
            self.close_connection = True
            self.answer(413, {"error": "Der Rumpf ist zu groß."})
            return
        raw = self.rfile.read(length) if length else b""
        if route is None:
            self.answer(404, {"error": "Unbekannte Route " + self.path})
            return
        try:
            body = json.loads(raw.decode("utf-8")) if raw else {}
            if not isinstance(body, dict):
                raise ServiceError("Der Rumpf muss ein JSON-Objekt sein.")
            self.answer(200, route(body))
        except ServiceError as error:
            self.answer(500, {"error": str(error)})
        except Exception as error:  # the package failed: its own words go back
            self.answer(500, {"error": type(error).__name__ + ": " + str(error)})

    def log_message(self, format, *args):
        sys.stderr.write("%s\n" % (format % args))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=1236)
    options = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", options.port), Handler)
    server.daemon_threads = True
    print("tessro_audio: listening on 127.0.0.1:%d" % options.port, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
