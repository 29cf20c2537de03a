#!/usr/bin/env python3
"""Attacks the real tessro binary on loopback and measures how it holds.

    bench/attack/attack.py [--binary build/tessro] [--only NAME]

Starts a silent OpenAI-compatible engine on 127.0.0.1 (it lists one model and
never answers a chat) and tessro with its own temporary folders, keyless
access and one text role on that engine. Then, one after the other:

  pair-strings     keyless POST /pair with 63 MiB of small JSON strings
  refs-1000        /image/generate with 1,000 tiny reference images
  refs-10000       the same with 10,000
  form-dashes      multipart form of 63 MiB of '-' under an empty boundary
  form-parts       multipart form of about a million empty parts
  audio-base64     /speech/recognize with 60 MB of Base64 audio
  image-base64     /v1/images/generations with one 60 MB Base64 reference image
  music-prompt     /music/generate with a 60 MiB prompt (refused for its duration)
  pair-hangup      a /pair whose client hangs up: time until the next pairing is taken
  engine-model     a chat naming a 60 MiB engine_model
  chunk-line       32 connections, each a chunked chat whose size line "5;e=" goes
                   on for 16 MiB without a line end: their answers
  keyless-held     4 keyless chats announcing 60 MiB, all but the last byte sent and
                   held; meanwhile a keyed 30 MiB chat: its answer within 10 s
                   (none: taken, held by the silent engine)
  many-values      a keyed chat of 63 MiB of small JSON strings
  large-tickets    two 45 MiB chats of one client as tickets, then 20 small chats of
                   another client (3 s each): how many are refused with 503 (last:
                   its tickets stay held)

The service needs a key (two clients, "Bank" and "Andere"); /pair and
/health stay keyless.

For each it prints the answer's status, the time to it, the worst /health
latency meanwhile (asked every 20 ms on fresh connections) and tessro's peak
resident memory during the attack (VmHWM, reset before each through
/proc/<pid>/clear_refs). Exits with 1 when tessro died.
"""

import argparse
import base64
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

MIB = 1024 * 1024
KEY_A = "tsr_bench_bank"
KEY_B = "tsr_bench_andere"
PNG = base64.b64decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def read_head(conn):
    """The bytes up to the end of a request's head; None (and the connection closed) when it ends first."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            conn.close()
            return None
        data += chunk
    return data


class SilentEngine:
    """Lists one model; holds every other request open without a byte of answer."""

    def __init__(self):
        self.sock = socket.create_server(("127.0.0.1", 0), backlog=256)
        self.port = self.sock.getsockname()[1]
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self.answer, args=(conn,), daemon=True).start()

    @staticmethod
    def answer(conn):
        data = read_head(conn)
        if data is None:
            return
        if data.startswith(b"GET") and b"/models" in data.split(b"\r\n", 1)[0]:
            body = b'{"object":"list","data":[{"id":"m-lm","object":"model"}]}'
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n"
                         b"Connection: close\r\n\r\n%s" % (len(body), body))
            conn.close()
            return
        try:
            while conn.recv(1 << 20):
                pass
        except OSError:
            pass
        conn.close()


def exchange(port, method, path, body=b"", headers=None, timeout=120):
    """Sends on a fresh connection while reading: (status, seconds to the status line); status 0 for none."""
    head = f"{method} {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n"
    for name, value in (headers or {}).items():
        head += f"{name}: {value}\r\n"
    head += f"Content-Length: {len(body)}\r\n\r\n"
    start = time.monotonic()
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    except OSError:
        return 0, time.monotonic() - start

    def send():
        try:
            s.sendall(head.encode() + body)
        except OSError:
            pass  # answered (and closed) before the body was all sent

    sender = threading.Thread(target=send, daemon=True)
    sender.start()
    raw = b""
    try:
        while b"\r\n" not in raw:
            chunk = s.recv(65536)
            if not chunk:
                break
            raw += chunk
    except OSError:
        pass
    seconds = time.monotonic() - start
    s.close()
    sender.join(5)
    status = int(raw[9:12]) if raw.startswith(b"HTTP/1.1 ") else 0
    return status, seconds


POLLER = r"""
import socket, sys, threading, time
port = int(sys.argv[1])
worst, failed, asked = 0.0, 0, 0
done = threading.Event()
threading.Thread(target=lambda: (sys.stdin.read(), done.set()), daemon=True).start()
while not done.is_set():
    start = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
            s.sendall(b"GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
            ok = s.recv(64).startswith(b"HTTP/1.1 200")
    except OSError:
        ok = False
    worst = max(worst, time.monotonic() - start)
    failed += not ok
    asked += 1
    if asked == 1:
        print("ready", flush=True)
    time.sleep(0.02)
print(worst, failed, asked)
"""


class HealthPoller:
    """Asks /health every 20 ms from a process of its own (the attack's client
    shares no interpreter lock with it); notes the slowest answer and the failures."""

    def __init__(self, port):
        self.process = subprocess.Popen([sys.executable, "-c", POLLER, str(port)], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        self.process.stdout.readline()  # one /health answered before the attack starts
        self.worst, self.failed, self.asked = 0.0, 0, 0

    def stop(self):
        out, _ = self.process.communicate("")
        worst, failed, asked = out.split()
        self.worst, self.failed, self.asked = float(worst), int(failed), int(asked)


def reset_peak(pid):
    try:
        with open(f"/proc/{pid}/clear_refs", "w") as f:
            f.write("5")
    except OSError:
        pass


def peak_mib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return float("nan")


def small_strings(size):
    parts = [b'{"name":"x","host":"h","pad":[']
    parts.append(b'"a",' * ((size - 40) // 4))
    parts.append(b'"a"]}')
    return b"".join(parts)


def references(count):
    image = base64.b64encode(PNG).decode()
    return json.dumps({"prompt": "Ein Haus", "reference_images": [image] * count}).encode()


def million_parts():
    return b"--x\r\n\r\n\r\n" * (1000 * 1000) + b"--x--\r\n"


def pair_hangup(port):
    """A /pair whose client hangs up: seconds from the hang-up until another pairing is taken (not 429)."""
    asker = socket.create_connection(("127.0.0.1", port))
    body = b'{"name":"Erster","host":"erster"}'
    asker.sendall(b"POST /pair HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body))
    time.sleep(0.5)  # the alert is up
    asker.close()
    gone = time.monotonic()
    body = b'{"name":"Zweiter","host":"zweiter"}'
    while time.monotonic() - gone < 180:
        s = socket.create_connection(("127.0.0.1", port))
        s.settimeout(1.0)
        sent = time.monotonic() - gone
        s.sendall(b"POST /pair HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body))
        try:
            raw = s.recv(64)
        except socket.timeout:
            raw = b""  # no answer within 1 s: its alert is up, the pairing was taken
        s.close()
        if not raw.startswith(b"HTTP/1.1 429"):
            return (int(raw[9:12]) if raw.startswith(b"HTTP/1.1 ") else 0), sent
        time.sleep(0.05)
    return 429, time.monotonic() - gone


def keyed(key=KEY_A, **more):
    return {"Content-Type": "application/json", "Authorization": "Bearer " + key, **more}


def parallel(work, count):
    """Runs work(i) on `count` threads at once; their results in order."""
    results = [None] * count

    def run(i):
        results[i] = work(i)
    threads = [threading.Thread(target=run, args=(i,), daemon=True) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(300)
    return results


def tally(statuses):
    counts = {}
    for status in statuses:
        counts[status] = counts.get(status, 0) + 1
    return " ".join(f"{n}x{status}" for status, n in sorted(counts.items()))


def chunk_line(port):
    """32 chunked chats whose size line never ends: their answers, and the time until all came."""
    head = (f"POST /v1/chat/completions HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAuthorization: Bearer {KEY_A}\r\n"
            "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n5;e=").encode()
    line = b"e" * MIB
    start = time.monotonic()

    def one(_):
        s = socket.create_connection(("127.0.0.1", port), timeout=15)
        answer = b""
        try:
            s.sendall(head)
            for _ in range(16):
                s.sendall(line)
        except OSError:
            pass  # answered and closed while sending
        try:
            answer = s.recv(64)
        except OSError:
            pass
        s.close()
        return int(answer[9:12]) if answer.startswith(b"HTTP/1.1 ") else 0
    return tally(parallel(one, 32)), time.monotonic() - start


def keyless_held(port):
    """Keyless 60 MiB bodies held before their last byte; then a keyed 30 MiB chat."""
    size = 60 * MIB
    head = (f"POST /v1/chat/completions HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Type: application/json\r\n"
            f"Content-Length: {size}\r\n\r\n").encode()
    body = b"x" * (size - 1)
    held, refused = [], []
    start = time.monotonic()
    for _ in range(4):
        s = socket.create_connection(("127.0.0.1", port), timeout=10)
        held.append(s)

        def send(sock=s):
            try:
                sock.sendall(head + body)
            except OSError:
                pass
        threading.Thread(target=send, daemon=True).start()
    for s in held:
        try:
            raw = s.recv(64)
        except OSError:
            raw = b""
        refused.append(int(raw[9:12]) if raw.startswith(b"HTTP/1.1 ") else 0)
    keyless_seconds = time.monotonic() - start
    chat = b'{"model":"text-generate","messages":[{"role":"user","content":"' + b"a" * (30 * MIB) + b'"}]}'
    status, _ = exchange(port, "POST", "/v1/chat/completions", chat, keyed(), timeout=10)
    for s in held:
        s.close()
    return f"keyless {tally(refused)} after {keyless_seconds:.2f} s; keyed 30 MiB: {status or 'taken'}", keyless_seconds


def large_tickets(port):
    """Two 45 MiB tickets of one client, then 20 small chats of another."""
    large = b'{"model":"text-generate","messages":[{"role":"user","content":"' + b"a" * (45 * MIB) + b'"}]}'
    first = [exchange(port, "POST", "/v1/chat/completions", large, keyed(Prefer="respond-async"))[0]
             for _ in range(2)]
    small = b'{"model":"text-generate","messages":[{"role":"user","content":"Hallo, wie geht es dir heute?"}]}'
    start = time.monotonic()
    others = [exchange(port, "POST", "/v1/chat/completions", small, keyed(KEY_B), timeout=3)[0] for _ in range(20)]
    return f"large {tally(first)}; small {tally(s or 'taken' for s in others)}", time.monotonic() - start


def attacks():
    json_type = keyed()
    chat = b'{"model":"text-generate","engine":"lm","engine_model":"' + b"m" * (60 * MIB) + \
        b'","messages":[{"role":"user","content":"Hallo"}]}'
    audio = b'{"audio":"' + base64.b64encode(os.urandom(45 * MIB)) + b'"}'
    image = b'{"prompt":"Ein Haus","reference_images":["' + base64.b64encode(os.urandom(45 * MIB)) + b'"]}'
    return [
        ("pair-strings", lambda: ("POST", "/pair", small_strings(63 * MIB), {"Content-Type": "application/json"})),
        ("refs-1000", lambda: ("POST", "/image/generate", references(1000), json_type)),
        ("refs-10000", lambda: ("POST", "/image/generate", references(10000), json_type)),
        ("form-dashes", lambda: ("POST", "/v1/audio/transcriptions", b"-" * (63 * MIB),
                                 {"Content-Type": "multipart/form-data; boundary="})),
        ("form-parts", lambda: ("POST", "/v1/audio/transcriptions", million_parts(),
                                {"Content-Type": "multipart/form-data; boundary=x"})),
        ("audio-base64", lambda: ("POST", "/speech/recognize", audio, json_type)),
        ("image-base64", lambda: ("POST", "/v1/images/generations", image, json_type)),
        ("music-prompt", lambda: ("POST", "/music/generate",
                                  b'{"prompt":"' + b"x" * (60 * MIB) + b'","duration":0}', json_type)),
        ("pair-hangup", None),
        ("engine-model", lambda: ("POST", "/v1/chat/completions", chat, json_type)),
        ("chunk-line", chunk_line),
        ("keyless-held", keyless_held),
        ("many-values", lambda: ("POST", "/v1/chat/completions",
                                 b'{"model":"text-generate","messages":[{"role":"user","content":"Hallo"}],"x":[' +
                                 b'"a",' * ((63 * MIB - 100) // 4) + b'"a"]}', json_type)),
        # Last: its tickets stay held by the silent engine.
        ("large-tickets", large_tickets),
    ]


def start_tessro(binary, engine_port, engines=None, roles=None, clients=None):
    """Starts tessro keyless on a free port; by default with one text role on the engine at engine_port
    and the clients "Bank" and "Andere"."""
    work = tempfile.mkdtemp(prefix="tessro-attack-")
    port = free_port()
    engines = engines or [{"id": "lm", "name": "LM", "kind": "lmStudio", "baseURL": f"http://127.0.0.1:{engine_port}"}]
    roles = roles or [{"id": "7A1C2A3B-0000-4000-8000-0000000000E1", "name": "text-generate", "occasion": "text",
                       "model": "m-lm", "engine": "lm"}]

    def data(value):
        return {"$data": base64.b64encode(json.dumps(value).encode()).decode()}

    clients = clients or [{"id": "6F1C2A3B-0000-4000-8000-0000000000B1", "name": "Bank", "key": KEY_A},
                          {"id": "6F1C2A3B-0000-4000-8000-0000000000B2", "name": "Andere", "key": KEY_B}]
    settings = {"server.port": port, "server.clients": data(clients), "engines": data(engines),
                "roles": data(roles), "roles.migrated.2": True, "roles.migrated.3": True,
                "ui.openWindowAtLaunch": False}
    for folder in ("config/Tessro", "data", "home"):
        os.makedirs(f"{work}/{folder}")
    with open(f"{work}/config/Tessro/Tessro.json", "w") as f:
        json.dump(settings, f)
    env = dict(os.environ, XDG_CONFIG_HOME=f"{work}/config", XDG_DATA_HOME=f"{work}/data",
               HOME=f"{work}/home", TMPDIR=f"{work}/home", QT_QPA_PLATFORM="offscreen")
    log = open(f"{work}/tessro.log", "wb")
    tessro = subprocess.Popen([binary], env=env, stdout=log, stderr=subprocess.STDOUT)
    for _ in range(300):
        if exchange(port, "GET", "/health", timeout=2)[0] == 200:
            break
        time.sleep(0.1)
    return tessro, port, work


def stop_tessro(tessro, work):
    """Ends the tessro this bench started (by its own process) and removes its folders."""
    if tessro.poll() is None:
        tessro.terminate()
        try:
            tessro.wait(10)
        except subprocess.TimeoutExpired:
            tessro.kill()
    shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=os.environ.get("TESSRO_BINARY", "build/tessro"))
    parser.add_argument("--only", action="append", help="run only this attack (may be repeated)")
    args = parser.parse_args()

    engine = SilentEngine()
    tessro, port, work = start_tessro(args.binary, engine.port)
    time.sleep(5)  # start-up work (the first look at the engines) is done
    rows = []
    try:
        for name, build in attacks():
            if args.only and name not in args.only:
                continue
            custom = build in (chunk_line, keyless_held, large_tickets)
            request = build() if build and not custom else None
            time.sleep(1.0)  # what the attack before left behind settles
            reset_peak(tessro.pid)
            health = HealthPoller(port)
            if custom:
                status, seconds = build(port)
            elif request:
                method, path, body, headers = request
                status, seconds = exchange(port, method, path, body, headers)
            else:
                status, seconds = pair_hangup(port)
            time.sleep(0.3)
            health.stop()
            row = (name, status, seconds, health.worst, health.failed, health.asked, peak_mib(tessro.pid))
            rows.append(row)
            print("%-13s status %s  after %7.3f s  worst /health %6.3f s (%d of %d failed)  peak RSS %6.0f MiB"
                  % row, flush=True)
            if tessro.poll() is not None:
                print(f"tessro ended with {tessro.returncode}", flush=True)
                return 1
    finally:
        stop_tessro(tessro, work)
    print("\n| attack | answer | time to it | worst /health | peak RSS |\n|---|---:|---:|---:|---:|")
    for name, status, seconds, worst, failed, asked, peak in rows:
        failures = f" ({failed} of {asked} failed)" if failed else ""
        print(f"| {name} | {status} | {seconds:.3f} s | {worst * 1000:.0f} ms{failures} | {peak:.0f} MiB |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
