#!/usr/bin/env python3
"""The cost of large chat bodies in the real tessro binary.

    bench/attack/large_chat.py [--binary build/tessro] [--rounds 3] [--only NAME ...]

Starts an OpenAI-compatible engine on 127.0.0.1 that reads each chat whole and
answers a fixed completion, and tessro with its own temporary folders (the
attack bench's set-up: two keyed clients, one text role on that engine). Then,
each round:

  chat-63        a keyed chat of 63 MiB: one user message of that length
  chat-63-tail   the same body followed by a NUL and a few bytes (the engine
                 reports whether it got the document alone)
  model-60       a chat naming a 60 MiB model: refused (no role, no engine)

For each it prints the answer's status, the time to the whole answer, the CPU
seconds tessro spent meanwhile (user and system, from /proc/<pid>/stat), the
worst /health latency meanwhile (asked every 20 ms from a process of its own)
and tessro's peak resident memory.
"""

import argparse
import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from attack import MIB, HealthPoller, free_port, keyed, peak_mib, read_head, reset_peak, start_tessro, stop_tessro  # noqa: E402


class AnsweringEngine:
    """Lists one model; reads each chat whole and answers one fixed completion.
    `bodies` keeps the length of each chat body and whether it ended with the document."""

    ANSWER = (b'{"id":"c","object":"chat.completion","model":"m-lm","choices":[{"index":0,'
              b'"message":{"role":"assistant","content":"ok"},"finish_reason":"stop"}],'
              b'"usage":{"prompt_tokens":1,"completion_tokens":1,"total_tokens":2}}')

    def __init__(self):
        self.sock = socket.create_server(("127.0.0.1", 0), backlog=64)
        self.port = self.sock.getsockname()[1]
        self.bodies = []
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self.answer, args=(conn,), daemon=True).start()

    def answer(self, conn):
        with conn:
            while True:
                data = read_head(conn)
                if data is None:
                    return
                head, _, rest = data.partition(b"\r\n\r\n")
                length = 0
                for line in head.split(b"\r\n")[1:]:
                    name, _, value = line.partition(b":")
                    if name.strip().lower() == b"content-length":
                        length = int(value)
                body = bytearray(rest)
                while len(body) < length:
                    chunk = conn.recv(1 << 20)
                    if not chunk:
                        return
                    body += chunk
                if head.startswith(b"GET"):
                    answer = b'{"object":"list","data":[{"id":"m-lm","object":"model"}]}'
                else:
                    self.bodies.append((len(body), body.rstrip().endswith(b"}")))
                    answer = self.ANSWER
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n%s"
                             % (len(answer), answer))


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def whole_exchange(port, body, headers, timeout=120):
    """Sends on a fresh connection while reading the whole answer: (status, seconds to its end)."""
    head = f"POST /v1/chat/completions HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n"
    for name, value in headers.items():
        head += f"{name}: {value}\r\n"
    head += f"Content-Length: {len(body)}\r\n\r\n"
    start = time.monotonic()
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    sender = threading.Thread(target=lambda: s.sendall(head.encode() + body), daemon=True)
    sender.start()
    raw = b""
    try:
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            raw += chunk
    except OSError:
        pass
    seconds = time.monotonic() - start
    s.close()
    sender.join(5)
    return (int(raw[9:12]) if raw.startswith(b"HTTP/1.1 ") else 0), seconds


def bodies():
    content = b"x" * (63 * MIB - 200)
    chat = b'{"model":"text-generate","messages":[{"role":"user","content":"' + content + b'"}]}'
    model = b'{"model":"' + b"m" * (60 * MIB) + b'","messages":[{"role":"user","content":"Hallo"}]}'
    engine_model = (b'{"model":"text-generate","engine":"lm","engine_model":"' + b"m" * (60 * MIB)
                    + b'","messages":[{"role":"user","content":"Hallo"}]}')
    return [("chat-63", chat), ("chat-63-tail", chat + b"\0tail"), ("model-60", model),
            ("engine-model-60", engine_model)]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=os.environ.get("TESSRO_BINARY", "build/tessro"))
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--only", action="append", help="send only this body (may be repeated)")
    args = parser.parse_args()

    engine = AnsweringEngine()
    tessro, port, work = start_tessro(args.binary, engine.port)
    time.sleep(3)  # start-up work (the first look at the engines) is done
    try:
        for _ in range(args.rounds):
            for name, body in bodies():
                if args.only and name not in args.only:
                    continue
                time.sleep(1.0)
                reset_peak(tessro.pid)
                health = HealthPoller(port)
                before = cpu_seconds(tessro.pid)
                received = len(engine.bodies)
                status, seconds = whole_exchange(port, body, keyed())
                cpu = cpu_seconds(tessro.pid) - before
                time.sleep(0.2)
                health.stop()
                sent = engine.bodies[received:]
                engine_note = (" engine got %d bytes%s" % (sent[0][0], "" if sent[0][1] else ", not ending with the document")
                               if sent else "")
                print("%-15s status %s  answered after %6.3f s  cpu %6.2f s  worst /health %6.3f s  peak RSS %5.0f MiB%s"
                      % (name, status, seconds, cpu, health.worst, peak_mib(tessro.pid), engine_note), flush=True)
                if tessro.poll() is not None:
                    print(f"tessro ended with {tessro.returncode}", flush=True)
                    return 1
    finally:
        stop_tessro(tessro, work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
