#!/usr/bin/env python3
"""Measures one started tessro for the store-scaling bench (run.sh starts it):
    measure.py START_NS PORT ENGINE_PORT KEY
START_NS is the time.monotonic_ns() at which tessro was spawned. Prints one
line: seconds to the first /health answer, the chat request's added median
(through tessro minus straight to the engine, fresh connections), the image
request's time to its answer (a ticket: 202) with a small and with a 1 MB
prompt, and the slowest /health in the 3 s after them."""
import http.client
import json
import statistics
import sys
import threading
import time

start_ns, port, engine_port, key = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]


def request(target, method, path, body=None, headers=None, timeout=120):
    connection = http.client.HTTPConnection("127.0.0.1", target, timeout=timeout)
    began = time.perf_counter()
    connection.request(method, path, body=body, headers=headers or {})
    answer = connection.getresponse()
    answer.read()
    connection.close()
    return answer.status, time.perf_counter() - began


def first_health():
    while True:
        try:
            status, _ = request(port, "GET", "/health", timeout=1)
            if status == 200:
                return (time.monotonic_ns() - start_ns) / 1e9
        except OSError:
            pass
        time.sleep(0.005)


def chat_added(rounds=300):
    body = json.dumps({"model": "bench", "messages": [{"role": "user", "content": "hi"}]})
    auth = {"Authorization": "Bearer " + key, "Content-Type": "application/json", "Connection": "close"}
    added = []
    for _ in range(rounds):
        _, direct = request(engine_port, "POST", "/v1/chat/completions", body, auth)
        status, via = request(port, "POST", "/v1/chat/completions", body, auth)
        if status == 200:
            added.append(via - direct)
    return statistics.median(added) * 1000 if added else float("nan")


def image(prompt):
    body = json.dumps({"prompt": prompt, "size": "512x512"})
    headers = {"Authorization": "Bearer " + key, "Content-Type": "application/json", "Prefer": "respond-async"}
    return request(port, "POST", "/v1/images/generations", body, headers)


def slowest_health(seconds):
    worst = 0.0
    end = time.perf_counter() + seconds
    while time.perf_counter() < end:
        _, took = request(port, "GET", "/health")
        worst = max(worst, took)
        time.sleep(0.02)
    return worst * 1000


startup = first_health()
chat = chat_added()
watch = {}
watcher = threading.Thread(target=lambda: watch.setdefault("worst", slowest_health(3)))
watcher.start()
small_status, small = image("Ein Leuchtturm im Sturm")
large_status, large = image("Ein Leuchtturm im Sturm. " + "x" * (1024 * 1024))
watcher.join()
print("%.3f s  %.3f ms  %s %.1f ms  %s %.1f ms  %.1f ms" % (startup, chat, small_status, small * 1000, large_status,
                                                           large * 1000, watch["worst"]))
