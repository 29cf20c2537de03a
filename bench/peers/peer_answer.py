#!/usr/bin/env python3
"""A paired computer that answers a picture request with 1 GiB, against the real binary.

    bench/peers/run.sh        # TESSRO_BINARY=<other build>/tessro for another build

Starts a fake Tessro on 127.0.0.1 whose /image/generate answers 200 with
"Content-Type: image/png" and a body of 1 GiB (announced with Content-Length,
or, with --unannounced, without a length), and the real tessro with its own
temporary folders, keyless access and the role image-generate on that
computer. Sends one picture request and prints the answer's status and size,
the time to it, the worst /health latency meanwhile (every 20 ms from a process
of its own), tessro's peak resident memory (VmHWM) and its resident memory
2 s after the answer (VmRSS). Exits with 1 when tessro died.
"""

import argparse
import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "attack"))
import attack  # noqa: E402  (start-up, /health poller and memory readers of the attack bench)

GIB = 1024 * 1024 * 1024


class FloodPeer(attack.SilentEngine):
    """Answers every POST with 200 image/png and 1 GiB of bytes, anything else with 404; counts what left."""

    def __init__(self, announced):
        self.announced = announced
        self.sent = 0
        self.requests = []
        super().__init__()

    def answer(self, conn):
        data = attack.read_head(conn)
        if data is None:
            return
        line = data.split(b"\r\n", 1)[0]
        if not line.startswith(b"POST "):
            # Only the picture floods: the looks at the engine's models and state get a plain 404.
            conn.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            conn.close()
            return
        self.requests.append(line.decode(errors="replace"))
        length = b"Content-Length: %d\r\n" % GIB if self.announced else b""
        piece = b"\0" * (1 << 20)
        try:
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n" + length + b"Connection: close\r\n\r\n")
            for _ in range(GIB // len(piece)):
                conn.sendall(piece)
                self.sent += len(piece)
        except OSError:
            pass
        conn.close()


def start_tessro(binary, peer_port):
    engines = [{"id": "peer", "name": "Mac B", "kind": "tessro", "baseURL": f"http://127.0.0.1:{peer_port}",
                "key": "tsr_peer"}]
    roles = [{"id": "7A1C2A3B-0000-4000-8000-0000000000F1", "name": "image-generate", "occasion": "image",
              "model": "flux", "engine": "peer"}]
    return attack.start_tessro(binary, peer_port, engines, roles)


def resident_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def picture(port):
    """POST /image/generate; (status, body bytes read, seconds to the end of the answer)."""
    body = b'{"model":"image-generate","prompt":"Ein Haus"}'
    start = time.monotonic()
    s = socket.create_connection(("127.0.0.1", port), timeout=600)
    s.sendall(b"POST /image/generate HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
              b"Content-Length: %d\r\n\r\n%s" % (len(body), body))
    received, status = 0, 0
    head = b""
    while True:
        chunk = s.recv(1 << 20)
        if not chunk:
            break
        if not status:
            head += chunk
            if b"\r\n\r\n" in head:
                status = int(head[9:12])
                received = len(head.split(b"\r\n\r\n", 1)[1])
        else:
            received += len(chunk)
    s.close()
    return status, received, time.monotonic() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=os.environ.get("TESSRO_BINARY", "build/tessro"))
    parser.add_argument("--unannounced", action="store_true", help="send the 1 GiB without Content-Length")
    args = parser.parse_args()
    peer = FloodPeer(not args.unannounced)
    tessro, port, work = start_tessro(args.binary, peer.port)
    try:
        time.sleep(5)
        attack.reset_peak(tessro.pid)
        health = attack.HealthPoller(port)
        status, received, seconds = picture(port)
        time.sleep(0.3)
        health.stop()
        peak = attack.peak_mib(tessro.pid)
        time.sleep(2)
        after = resident_mib(tessro.pid)
        print(f"status {status}, {received / 1048576:.1f} MiB to the client after {seconds:.1f} s, "
              f"{peer.sent / 1048576:.0f} MiB left the peer ({len(peer.requests)} POST); worst /health {health.worst * 1000:.0f} ms "
              f"({health.failed} of {health.asked} failed); peak RSS {peak:.0f} MiB, 2 s later {after:.0f} MiB",
              flush=True)
        if tessro.poll() is not None:
            print(f"tessro ended with {tessro.returncode}")
            return 1
    finally:
        attack.stop_tessro(tessro, work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
