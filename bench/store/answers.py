#!/usr/bin/env python3
"""The two halves of bench/store/answers.sh:
    answers.py engine PORT      a remote image service answering every picture at once
    answers.py measure PORT KEY times picture answers and the slowest /health meanwhile"""
import base64
import http.client
import http.server
import json
import statistics
import struct
import sys
import threading
import time
import zlib


def png(size=64):
    raw = b"".join(b"\x00" + b"\xc0\x40\x20" * size for _ in range(size))
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def engine(port):
    answer = json.dumps({"data": [{"b64_json": base64.b64encode(png()).decode()}]}).encode()
    models = b'{"object":"list","data":[{"id":"m","object":"model"}]}'

    class Handler(http.server.BaseHTTPRequestHandler):
        def reply(self, body):
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            self.reply(models)

        def do_POST(self):
            self.rfile.read(int(self.headers.get("Content-Length", "0")))
            self.reply(answer)

        def log_message(self, *args):
            pass

    http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()


def request(port, method, path, body=None, headers=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    began = time.perf_counter()
    connection.request(method, path, body=body, headers=headers or {})
    answer = connection.getresponse()
    answer.read()
    connection.close()
    return answer.status, time.perf_counter() - began


def measure(port, key):
    body = json.dumps({"prompt": "Ein Leuchtturm im Sturm", "size": "512x512", "response_format": "url"})
    headers = {"Authorization": "Bearer " + key, "Content-Type": "application/json"}
    # The jobs are read beside the start-up: the first picture waits for them.
    request(port, "POST", "/v1/images/generations", body, headers)
    worst = [0.0]
    done = threading.Event()

    def watch():
        while not done.is_set():
            worst[0] = max(worst[0], request(port, "GET", "/health")[1])
            time.sleep(0.02)

    watcher = threading.Thread(target=watch)
    watcher.start()
    times = []
    for _ in range(30):
        status, took = request(port, "POST", "/v1/images/generations", body, headers)
        if status == 200:
            times.append(took)
    began = time.perf_counter()
    burst = [threading.Thread(target=request, args=(port, "POST", "/v1/images/generations", body, headers))
             for _ in range(8)]
    for thread in burst:
        thread.start()
    for thread in burst:
        thread.join()
    all_answered = time.perf_counter() - began
    done.set()
    watcher.join()
    times.sort()
    p95 = times[int(len(times) * 0.95) - 1] if times else float("nan")
    print("%.1f %.1f %.1f ms (%d ok)  %.1f ms  %.1f ms" % (statistics.median(times) * 1000, p95 * 1000,
                                                          times[-1] * 1000, len(times), all_answered * 1000,
                                                          worst[0] * 1000))


if __name__ == "__main__":
    if sys.argv[1] == "engine":
        engine(int(sys.argv[2]))
    else:
        measure(int(sys.argv[2]), sys.argv[3])
