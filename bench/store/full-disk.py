#!/usr/bin/env python3
"""Pictures and picture tickets flood a data folder on a small disk (tmpfs)
that fills and frees, while tessro is killed with SIGKILL every few seconds
and started again. Meanwhile /health is asked every 20 ms. At the end one
more start settles what the last kill left, and the folder is checked:

  - every picture answered 200 is in jobs.json as finished, its file there;
  - no picture answered 500 is in jobs.json as finished;
  - every finished job names a file that is there;
  - no file under a result name that no job names, none under a staging name.

Prints the counts, the broken promises (none expected) and the slowest
/health while tessro ran (the first second after each start left out).

Run by bench/store/full-disk.sh inside a mount namespace of its own (root):
    full-disk.py RUN_FOLDER TESSRO_BINARY ENGINE_PORT SECONDS KILL_EVERY
"""
import base64
import glob
import http.client
import json
import os
import signal
import subprocess
import sys
import threading
import time
import urllib.parse

KEY = "tsr_benchThroughputKey01"


def request(port, method, path, body=None, headers=None, timeout=30):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    began = time.perf_counter()
    try:
        connection.request(method, path, body=body, headers=headers or {})
        answer = connection.getresponse()
        payload = answer.read()
        return answer.status, payload, time.perf_counter() - began
    except (OSError, http.client.HTTPException):
        return 0, b"", time.perf_counter() - began
    finally:
        connection.close()


def settings(run, port, engine):
    def data(value):
        return {"$data": base64.b64encode(json.dumps(value).encode()).decode()}
    os.makedirs(run + "/config/Tessro", exist_ok=True)
    json.dump({
        "server.port": port,
        "server.clients": data([{"id": "7A1C2A3B-0000-4000-8000-0000000000DD", "name": "Bench", "key": KEY}]),
        "engines": data([{"id": "wolke", "name": "Wolke", "kind": "cloud", "key": "sk-bench",
                          "baseURL": "http://127.0.0.1:%d" % engine, "manualOccasions": ["image"]}]),
        "roles": data([{"id": "7A1C2A3B-0000-4000-8000-0000000000EF", "name": "image-generate",
                        "occasion": "image", "model": "m", "engine": "wolke"}]),
        "roles.migrated.2": True, "roles.migrated.3": True,
        "log.content": False, "ui.openWindowAtLaunch": False,
    }, open(run + "/config/Tessro/Tessro.json", "w"))


def main():
    run, binary, engine, seconds, kill_every = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])
    data = run + "/data/Tessro"
    port = int(os.environ.get("BENCH_PORT", "0")) or 18000 + os.getpid() % 20000
    settings(run, port, engine)
    os.makedirs(run + "/home", exist_ok=True)
    environment = dict(os.environ, XDG_CONFIG_HOME=run + "/config", XDG_DATA_HOME=run + "/data",
                       HOME=run + "/home", QT_QPA_PLATFORM="offscreen")
    headers = {"Authorization": "Bearer " + KEY, "Content-Type": "application/json"}
    flooding = threading.Event()
    flooding.set()
    lock = threading.Lock()
    answers = {}
    started_at = [0.0]
    slowest = [0.0]
    health = []

    def picture(client):
        n = 0
        while flooding.is_set():
            n += 1
            prompt = "Flut %d-%d" % (client, n)
            body = json.dumps({"prompt": prompt, "response_format": "url"})
            if client % 2:
                status, _, _ = request(port, "POST", "/v1/images/generations", body, headers)
            else:
                # A ticket, asked for until it ends.
                status, payload, _ = request(port, "POST", "/v1/images/generations", body,
                                             dict(headers, Prefer="respond-async"))
                if status == 202:
                    location = json.loads(payload or b"{}").get("id", "")
                    status = 0
                    while flooding.is_set() and location:
                        polled, payload, _ = request(port, "GET", "/jobs/" + location + "/result", None, headers)
                        if polled not in (202, 404) or polled == 0:
                            status = polled
                            break
                        if polled == 404:
                            break
                        time.sleep(0.05)
            with lock:
                answers[prompt] = status
            if status == 0:
                time.sleep(0.02)

    def watch():
        while flooding.is_set():
            status, _, took = request(port, "GET", "/health", timeout=10)
            if status == 200 and time.monotonic() - started_at[0] > 1.0:
                health.append(took)
                slowest[0] = max(slowest[0], took)
            time.sleep(0.02)

    def fill():
        filler = data + "/filler"
        while flooding.is_set():
            try:
                with open(filler, "wb") as out:
                    while flooding.is_set():
                        out.write(b"x" * 65536)
                        out.flush()
            except OSError:
                pass
            try:
                size = os.path.getsize(filler)
                os.truncate(filler, max(0, size - 300 * 1024))
            except OSError:
                pass
            time.sleep(0.4)
            try:
                os.remove(filler)
            except OSError:
                pass
            time.sleep(0.3)

    def start():
        process = subprocess.Popen([binary], env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started_at[0] = time.monotonic()
        for _ in range(300):
            if request(port, "GET", "/health", timeout=1)[0] == 200:
                return process
            time.sleep(0.05)
        raise SystemExit("tessro did not start")

    threads = [threading.Thread(target=picture, args=(c,)) for c in range(6)]
    threads += [threading.Thread(target=watch), threading.Thread(target=fill)]
    process = start()
    for thread in threads:
        thread.start()
    kills = 0
    began = time.monotonic()
    while time.monotonic() - began < seconds:
        time.sleep(kill_every)
        process.send_signal(signal.SIGKILL)
        process.wait()
        kills += 1
        process = start()
    flooding.clear()
    for thread in threads:
        thread.join()
    process.send_signal(signal.SIGKILL)
    process.wait()
    if os.path.exists(data + "/filler"):
        os.remove(data + "/filler")
    process = start()
    request(port, "GET", "/jobs", None, headers)
    process.terminate()
    process.wait()

    jobs = json.load(open(data + "/jobs.json"))
    finished = {}
    for job in jobs:
        if "finished" in job.get("state", {}) and job.get("prompt", "").startswith("Flut "):
            finished[job["prompt"]] = urllib.parse.unquote(urllib.parse.urlparse(job.get("fileURL", "")).path)
    broken = []
    answered = [p for p, s in answers.items() if s == 200]
    refused = [p for p, s in answers.items() if s == 500]
    broken += ["answered, not kept: " + p for p in answered if p not in finished]
    broken += ["refused, kept as finished: " + p for p in refused if p in finished]
    broken += ["named, not there: " + f for f in finished.values() if not os.path.isfile(f)]
    named = set(finished.values())
    for path in glob.glob(data + "/Images/**/*", recursive=True) + glob.glob(data + "/Images/**/.*", recursive=True):
        if os.path.isfile(path):
            if os.path.basename(path).startswith(".tessro-"):
                broken.append("staging file left: " + path)
            elif path not in named:
                broken.append("no job names: " + path)
    health.sort()
    p99 = health[int(len(health) * 0.99)] * 1000 if health else float("nan")
    print("%d kills, %d answered, %d refused, %d other, %d finished in jobs.json; /health p99 %.0f ms, slowest %.0f ms"
          % (kills, len(answered), len(refused), len(answers) - len(answered) - len(refused), len(finished), p99,
             slowest[0] * 1000))
    counts = {}
    for status in answers.values():
        counts[status] = counts.get(status, 0) + 1
    print("  answers by status: " + ", ".join("%s: %d" % (s or "none", n) for s, n in sorted(counts.items())))
    for line in broken[:20]:
        print("  broken: " + line)
    print("  %d broken promises" % len(broken))


if __name__ == "__main__":
    main()
