#!/usr/bin/env python3
"""Cancels a crowd of background text tickets while their engine stays silent.

    bench/tickets/cancel-storm.py [--tickets 300] [--parallel 16] [--binary build/tessro]

Starts a silent OpenAI-compatible engine on 127.0.0.1 (it lists one model and
never answers a chat), the real tessro binary with its own temporary folders,
keyless access and one text role on that engine, then sends the given number of
chat requests with "Prefer: respond-async" (8 of them reach the engine, the
rest wait for a text slot) and cancels every ticket with DELETE /jobs/{id},
`--parallel` at a time. Meanwhile GET /health is asked every 20 ms. Prints the
DELETE answers by status, the slowest DELETE, the worst /health latency, the
peak resident memory of tessro (VmHWM) and whether it is still running; exits
with 1 when tessro died or stopped answering.
"""

import argparse
import concurrent.futures
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
from collections import Counter


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class SilentEngine:
    """Lists one model; holds every other request open without a byte of answer."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(1024)
        self.port = self.sock.getsockname()[1]
        self.chats = 0
        self.held = []
        self.lock = threading.Lock()
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self.answer, args=(conn,), daemon=True).start()

    def answer(self, conn):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = conn.recv(65536)
            if not chunk:
                conn.close()
                return
            data += chunk
        line = data.split(b"\r\n", 1)[0]
        if line.startswith(b"GET") and b"/models" in line:
            body = json.dumps({"object": "list", "data": [{"id": "m-lm", "object": "model"}]}).encode()
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n"
                         b"Connection: close\r\n\r\n" % len(body) + body)
            conn.close()
            return
        with self.lock:
            self.chats += 1
            self.held.append(conn)
        try:
            while conn.recv(65536):
                pass  # silent until tessro lets go
        except OSError:
            pass
        conn.close()


def request(port, method, path, body=b"", headers=None, timeout=30):
    """One exchange on a fresh connection: (status, body bytes); status 0 when nothing came back."""
    head = f"{method} {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n"
    for name, value in (headers or {}).items():
        head += f"{name}: {value}\r\n"
    head += f"Content-Length: {len(body)}\r\n\r\n"
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            s.sendall(head.encode() + body)
            raw = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                raw += chunk
    except OSError:
        return 0, b""
    if not raw.startswith(b"HTTP/1.1 "):
        return 0, raw
    status = int(raw[9:12])
    return status, raw.split(b"\r\n\r\n", 1)[-1]


def peak_rss_mib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return float("nan")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tickets", type=int, default=300)
    parser.add_argument("--parallel", type=int, default=16)
    parser.add_argument("--binary", default=os.environ.get("TESSRO_BINARY", "build/tessro"))
    args = parser.parse_args()

    engine = SilentEngine()
    work = tempfile.mkdtemp(prefix="tessro-cancel-storm-")
    port = free_port()
    engines = [{"id": "lm", "name": "LM", "kind": "lmStudio", "baseURL": f"http://127.0.0.1:{engine.port}"}]
    roles = [{"id": "7A1C2A3B-0000-4000-8000-0000000000E1", "name": "text-generate", "occasion": "text",
              "model": "m-lm", "engine": "lm"}]

    def data(value):
        import base64
        return {"$data": base64.b64encode(json.dumps(value).encode()).decode()}

    settings = {"server.port": port, "server.allowWithoutKey": True, "engines": data(engines),
                "roles": data(roles), "roles.migrated.2": True, "roles.migrated.3": True,
                "ui.openWindowAtLaunch": False}
    os.makedirs(f"{work}/config/Tessro")
    os.makedirs(f"{work}/data")
    os.makedirs(f"{work}/home")
    with open(f"{work}/config/Tessro/Tessro.json", "w") as f:
        json.dump(settings, f)
    env = dict(os.environ, XDG_CONFIG_HOME=f"{work}/config", XDG_DATA_HOME=f"{work}/data",
               HOME=f"{work}/home", QT_QPA_PLATFORM="offscreen")
    log = open(f"{work}/tessro.log", "wb")
    tessro = subprocess.Popen([args.binary], env=env, stdout=log, stderr=subprocess.STDOUT)
    try:
        for _ in range(300):
            try:
                socket.create_connection(("127.0.0.1", port), 1).close()
                break
            except OSError:
                time.sleep(0.1)
        else:
            print("tessro did not start", file=sys.stderr)
            return 1

        health = []
        done = threading.Event()

        def poll_health():
            while not done.is_set():
                start = time.monotonic()
                status, _ = request(port, "GET", "/health", timeout=10)
                health.append((status, time.monotonic() - start))
                time.sleep(0.02)

        poller = threading.Thread(target=poll_health)
        poller.start()

        chat = json.dumps({"model": "text-generate", "messages": [{"role": "user", "content": "Hallo"}]}).encode()
        headers = {"Prefer": "respond-async", "Content-Type": "application/json"}

        def start_ticket(_):
            status, body = request(port, "POST", "/v1/chat/completions", chat, headers)
            return json.loads(body)["id"] if status == 202 else None

        with concurrent.futures.ThreadPoolExecutor(args.parallel) as pool:
            tickets = [t for t in pool.map(start_ticket, range(args.tickets)) if t]
        deadline = time.monotonic() + 10
        while engine.chats < min(8, len(tickets)) and time.monotonic() < deadline:
            time.sleep(0.05)
        computing = engine.chats

        def cancel(ticket):
            start = time.monotonic()
            status, _ = request(port, "DELETE", f"/jobs/{ticket}")
            return status, time.monotonic() - start

        with concurrent.futures.ThreadPoolExecutor(args.parallel) as pool:
            cancels = list(pool.map(cancel, tickets))
        time.sleep(0.5)
        alive = tessro.poll() is None
        final, _ = request(port, "GET", "/health", timeout=5) if alive else (0, b"")
        done.set()
        poller.join()
        rss = peak_rss_mib(tessro.pid) if alive else float("nan")

        answered = [latency for status, latency in health if status == 200]
        print(f"tickets started: {len(tickets)} of {args.tickets}; computing at the engine: {computing}")
        print("DELETE answers: " + ", ".join(f"{s}: {n}" for s, n in sorted(Counter(s for s, _ in cancels).items())))
        print(f"slowest DELETE: {max((t for _, t in cancels), default=0) * 1000:.1f} ms")
        print(f"/health: {len(answered)} answered, {len(health) - len(answered)} failed, "
              f"worst {max(answered, default=0) * 1000:.1f} ms")
        print(f"peak RSS: {rss:.0f} MiB")
        if not alive:
            print(f"tessro DIED: exit code {tessro.returncode}")
            return 1
        print(f"tessro alive, final /health {final}")
        return 0 if final == 200 else 1
    finally:
        if tessro.poll() is None:
            tessro.terminate()
            try:
                tessro.wait(10)
            except subprocess.TimeoutExpired:
                tessro.kill()
        log.close()
        if os.environ.get("KEEP_WORK"):
            print(f"folders kept in {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
