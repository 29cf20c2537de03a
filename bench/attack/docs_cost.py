#!/usr/bin/env python3
"""The CPU the real tessro binary spends on one keyless GET /docs (and /openapi.json).

    bench/attack/docs_cost.py [--binary build/tessro] [--requests 500] [--rounds 3]

Starts tessro as bench/attack/attack.py does (a silent engine, two keyed
clients, one text role on that engine), waits 12 s for its start-up work, then
asks each page --requests times, one after the other on fresh connections,
--rounds times. Printed per round: tessro's CPU (user and system,
/proc/<pid>/stat) per request and the page's size.
"""

import argparse
import os
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from attack import SilentEngine, start_tessro, stop_tessro  # noqa: E402
from large_chat import cpu_seconds  # noqa: E402


def fetch(port, path):
    """The whole answer to a keyless GET on a fresh connection."""
    with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
        s.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n\r\n".encode())
        chunks = []
        while True:
            chunk = s.recv(1 << 20)
            if not chunk:
                break
            chunks.append(chunk)
    return b"".join(chunks)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=os.environ.get("TESSRO_BINARY", "build/tessro"))
    parser.add_argument("--requests", type=int, default=500)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()

    engine = SilentEngine()
    tessro, port, work = start_tessro(args.binary, engine.port)
    # Start-up work is done: the first look at the engines, and the window, which opens some ten
    # seconds after the start when no tray shows up.
    time.sleep(12)
    try:
        for _ in range(args.rounds):
            for path in ("/docs", "/openapi.json"):
                answer = fetch(port, path)
                before = cpu_seconds(tessro.pid)
                for _ in range(args.requests):
                    fetch(port, path)
                cpu = (cpu_seconds(tessro.pid) - before) / args.requests
                status = answer[9:12].decode() if answer.startswith(b"HTTP/1.1 ") else "none"
                body = len(answer.partition(b"\r\n\r\n")[2])
                print(f"{path:14s} status {status}  {body} bytes  cpu {cpu * 1000:.2f} ms a request", flush=True)
    finally:
        stop_tessro(tessro, work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
