#!/usr/bin/env python3
"""Crowds that try to hold every connection place of the real tessro binary,
and what other clients get meanwhile.

    bench/attack/crowds.py [--binary build/tessro] [--seconds 30] [--only NAME ...]

Starts tessro as bench/attack/attack.py does (a silent engine, two keyed
clients "Bank" and "Andere", listening on every address) with an 8 MiB image
in its data folder. Then, one after the other:

  slow-readers   768 keyless GET /docs (384 from 127.0.0.2, 384 from ::1), each
                 with a receive buffer of 2 KiB and Ethernet's segments, never read
  key-bodies     584 chats with Bank's key (292 from each address) announcing
                 256 KiB, sent at 2 KiB a second each
  key-files      600 GET /files/<8 MiB image> with Bank's key (300 from each
                 address), the same receive buffer and segments, never read

Each of these three adds 20 more of its kind every second, so that places
tessro frees are taken again (a crowd cannot tell that a connection it never
reads was closed).
  docs-host      16 clients from 127.0.0.2 asking GET /docs with a Host of
                 60,000 characters, one after the other each
  keys-in-turn   keys arriving one after the other, 4 s apart, each with a crowd
                 of chats announcing 256 KiB sent at 2 KiB a second, every
                 connection from an address of its own (127.k.x.y): Bank's 300,
                 then Dritte's 250, then Vierte's 200; each crowd adds 20 more
                 every second. Once all are in, /health from 127.0.0.1 and
                 from 127.0.0.5 every 20 ms each and Andere's keyed
                 GET /v1/models every 100 ms for --seconds
  keys-in-turn-4 the same with four keys, the smallest crowd first: Bank's
                 150, Dritte's 200, Vierte's 250, Fuenfte's 300

While each runs (--seconds, default 30), one process of its own asks /health
from 127.0.0.1 every 20 ms and another asks Andere's keyed GET /v1/models
every 100 ms, each on a fresh connection. Printed per attack: how many of
those were answered 200 of how many asked, their median and worst time;
tessro's most open descriptors, its peak resident memory and the CPU seconds
it spent; and what the crowd got at the end (answers whole, cut short,
refused with a status, still held, closed without an answer).
"""

import argparse
import os
import resource
import select
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from attack import KEY_A, KEY_B, MIB, SilentEngine, peak_mib, reset_peak, start_tessro, stop_tessro  # noqa: E402

# Bank and Andere as attack.py has them, and three clients more for keys arriving in turn.
KEY_C, KEY_D, KEY_E = "tsr_bench_dritte", "tsr_bench_vierte", "tsr_bench_fuenfte"
CLIENTS = [{"id": f"6F1C2A3B-0000-4000-8000-0000000000B{i + 1}", "name": name, "key": key}
           for i, (name, key) in enumerate([("Bank", KEY_A), ("Andere", KEY_B), ("Dritte", KEY_C),
                                            ("Vierte", KEY_D), ("Fuenfte", KEY_E)])]

SOURCES = (("127.0.0.2", socket.AF_INET), ("::1", socket.AF_INET6))
MORE = 20  # connections each crowd adds every second, so places tessro frees are taken again

POLLER = r"""
import socket, sys, threading, time
port, path, key, pause = int(sys.argv[1]), sys.argv[2], sys.argv[3], float(sys.argv[4])
source = (sys.argv[5], 0) if len(sys.argv) > 5 else None
request = f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n"
if key != "-":
    request += f"Authorization: Bearer {key}\r\n"
request = (request + "\r\n").encode()
times, answered = [], 0
done = threading.Event()
threading.Thread(target=lambda: (sys.stdin.read(), done.set()), daemon=True).start()
print("ready", flush=True)
while not done.is_set():
    start = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=30, source_address=source) as s:
            s.sendall(request)
            ok = s.recv(64).startswith(b"HTTP/1.1 200")
    except OSError:
        ok = False
    times.append(time.monotonic() - start)
    answered += ok
    time.sleep(pause)
times.sort()
print(answered, len(times), times[len(times) // 2] if times else 0, times[-1] if times else 0)
"""


class Poller:
    """Asks one path on fresh connections from a process of its own until stopped."""

    def __init__(self, port, path, key, pause, source=None):
        self.process = subprocess.Popen([sys.executable, "-c", POLLER, str(port), path, key or "-", str(pause)]
                                        + ([source] if source else []),
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.process.stdout.readline()

    def stop(self):
        out, _ = self.process.communicate("")
        answered, asked, median, worst = out.split()
        return int(answered), int(asked), float(median), float(worst)


def descriptors(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return 0


def cpu_seconds(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except OSError:
        return float("nan")


def ready(sockets, events, seconds):
    """The sockets of `sockets` ready for `events` within `seconds` (poll: numbers beyond 1024 are fine)."""
    poller = select.poll()
    by_fd = {}
    for s in sockets:
        poller.register(s, events)
        by_fd[s.fileno()] = s
    return [by_fd[fd] for fd, _ in poller.poll(seconds * 1000)]


def open_crowd(port, count, request, receive_buffer=None, sources=None):
    """`count` connections, half from each source address (or the i-th from sources(i)), each
    sending `request` once connected. With a receive buffer given, the segments are those of an
    Ethernet link (1460 bytes): on loopback's 64 KiB segments the system would take about 2 MiB
    of each answer off tessro's hands."""
    crowd = []
    for i in range(count):
        source, family = sources(i) if sources else SOURCES[i % 2]
        s = socket.socket(family, socket.SOCK_STREAM)
        if receive_buffer:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, 1460)
        s.bind((source, 0))
        s.setblocking(False)
        try:
            s.connect((source, port))
        except BlockingIOError:
            pass
        except OSError:
            s.close()
            continue
        crowd.append(s)
    pending = {s: request for s in crowd}
    deadline = time.monotonic() + 10
    while pending and time.monotonic() < deadline:
        for s in ready(pending, select.POLLOUT, 0.2):
            try:
                sent = s.send(pending[s])
            except OSError:
                del pending[s]
                continue
            pending[s] = pending[s][sent:]
            if not pending[s]:
                del pending[s]
    return crowd


def outcome(s, whole_check, limit):
    """What one crowd connection got: whole, cut, a refusal by its status, held, or closed."""
    data = b""
    s.setblocking(False)
    end = time.monotonic() + limit
    closed = False
    while time.monotonic() < end and len(data) < 64 * MIB:
        if not ready([s], select.POLLIN, max(0.0, end - time.monotonic())):
            break
        try:
            chunk = s.recv(1 << 20)
        except OSError:
            closed = True
            break
        if not chunk:
            closed = True
            break
        data += chunk
        if not whole_check:
            break
    if not data:
        return "closed" if closed else "held"
    status = data[9:12].decode(errors="replace")
    if status != "200":
        return status
    if not whole_check:
        return "200"
    head, _, body = data.partition(b"\r\n\r\n")
    length = next((int(line.split(b":")[1]) for line in head.split(b"\r\n")
                   if line.lower().startswith(b"content-length:")), -1)
    return "whole" if len(body) == length else ("cut" if closed else "held")


def tally(outcomes):
    counts = {}
    for item in outcomes:
        counts[item] = counts.get(item, 0) + 1
    return ", ".join(f"{n} {what}" for what, n in sorted(counts.items()))


def hold(pid, seconds, every=None):
    """Waits `seconds`, calling every() once a second; the most descriptors seen."""
    most = 0
    end = time.monotonic() + seconds
    next_tick = time.monotonic()
    while time.monotonic() < end:
        most = max(most, descriptors(pid))
        if every and time.monotonic() >= next_tick:
            every()
            next_tick += 1.0
        time.sleep(0.1)
    return most


def slow_readers(port, pid, seconds):
    request = f"GET /docs HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode()
    crowd = open_crowd(port, 768, request, receive_buffer=2048)
    most = hold(pid, seconds, lambda: crowd.extend(open_crowd(port, MORE, request, receive_buffer=2048)))
    result = tally(outcome(s, True, 0.5) for s in crowd)
    for s in crowd:
        s.close()
    return most, result


def key_bodies(port, pid, seconds):
    head = (f"POST /v1/chat/completions HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAuthorization: Bearer {KEY_A}\r\n"
            f"Content-Type: application/json\r\nContent-Length: {256 * 1024}\r\n\r\n").encode()
    crowd = open_crowd(port, 584, head)
    piece = b"a" * 2048

    def trickle():
        for s in crowd:
            try:
                s.send(piece)
            except OSError:
                pass
        crowd.extend(open_crowd(port, MORE, head))
    most = hold(pid, seconds, trickle)
    result = tally(outcome(s, False, 0.05) for s in crowd)
    for s in crowd:
        s.close()
    return most, result


def key_files(port, pid, seconds):
    request = (f"GET /files/gross.png HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
               f"Authorization: Bearer {KEY_A}\r\n\r\n").encode()
    crowd = open_crowd(port, 600, request, receive_buffer=2048)
    most = hold(pid, seconds, lambda: crowd.extend(open_crowd(port, MORE, request, receive_buffer=2048)))
    result = tally(outcome(s, False, 0.05) for s in crowd)
    for s in crowd:
        s.close()
    return most, result


def docs_host(port, pid, seconds):
    request = ("GET /docs HTTP/1.1\r\nHost: " + "h" * 60000 + "\r\nConnection: close\r\n\r\n").encode()
    end = time.monotonic() + seconds
    outcomes, sizes, most = [], [], 0
    active = {}

    def start():
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.bind(("127.0.0.2", 0))
        s.settimeout(10)
        try:
            s.connect(("127.0.0.1", port))
            s.sendall(request)
        except OSError:
            s.close()
            outcomes.append("closed")
            return
        s.setblocking(False)
        active[s] = b""
    for _ in range(16):
        start()
    while active:
        for s in ready(list(active), select.POLLIN, 0.5):
            try:
                chunk = s.recv(1 << 20)
            except OSError:
                chunk = b""
            if chunk:
                active[s] += chunk
                continue
            data = active.pop(s)
            s.close()
            outcomes.append(data[9:12].decode(errors="replace") if data else "closed")
            sizes.append(len(data))
            if time.monotonic() < end:
                start()
        most = max(most, descriptors(pid))
    sizes.sort()
    median = sizes[len(sizes) // 2] if sizes else 0
    return most, f"{tally(outcomes)}; answers of {median / 1024:.0f} KiB"


def keys_in_turn(port, pid, seconds, turns):
    """Crowds of slow chats, one key after the other 4 s apart, each connection from an address
    of its own; then, while all hold on, /health from two addresses and Andere's keyed requests."""
    crowds, added = [], [0] * len(turns)
    piece = b"a" * 2048

    def head(key):
        return (f"POST /v1/chat/completions HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAuthorization: Bearer {key}\r\n"
                f"Content-Type: application/json\r\nContent-Length: {256 * 1024}\r\n\r\n").encode()

    def fresh(k):
        def source(i):
            n = added[k] + i
            return f"127.{20 + k}.{n // 250}.{n % 250 + 1}", socket.AF_INET
        return source

    def trickle():
        for k, (key, _) in enumerate(turns[:len(crowds)]):
            for s in crowds[k]:
                try:
                    s.send(piece)
                except OSError:
                    pass
            crowds[k].extend(open_crowd(port, MORE, head(key), sources=fresh(k)))
            added[k] += MORE

    most = 0
    for k, (key, count) in enumerate(turns):
        crowds.append(open_crowd(port, count, head(key), sources=fresh(k)))
        added[k] = count
        most = max(most, hold(pid, 4, trickle))
    healths = [Poller(port, "/health", None, 0.02, source) for source in ("127.0.0.1", "127.0.0.5")]
    keyed = Poller(port, "/v1/models", KEY_B, 0.1)
    most = max(most, hold(pid, seconds, trickle))
    (a1, n1, _, w1), (a2, n2, _, w2) = (p.stop() for p in healths)
    k = keyed.stop()
    outcomes = [[outcome(s, False, 0.02) for s in crowd] for crowd in crowds]
    held = [got.count("held") for got in outcomes]
    result = tally(got for crowd in outcomes for got in crowd)
    for crowd in crowds:
        for s in crowd:
            s.close()
    return most, (f"while all held: /health {a1} of {n1} from 127.0.0.1, {a2} of {n2} from 127.0.0.5 "
                  f"(worst {max(w1, w2) * 1000:.0f} ms), "
                  f"keyed {k[0]} of {k[1]}; held by key in turn {' + '.join(map(str, held))} = {sum(held)}; "
                  f"{result}")


ATTACKS = [("slow-readers", slow_readers), ("key-bodies", key_bodies), ("key-files", key_files),
           ("docs-host", docs_host),
           ("keys-in-turn", lambda port, pid, seconds: keys_in_turn(
               port, pid, seconds, [(KEY_A, 300), (KEY_C, 250), (KEY_D, 200)])),
           ("keys-in-turn-4", lambda port, pid, seconds: keys_in_turn(
               port, pid, seconds, [(KEY_A, 150), (KEY_C, 200), (KEY_D, 250), (KEY_E, 300)]))]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=os.environ.get("TESSRO_BINARY", "build/tessro"))
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--only", action="append", help="run only this attack (may be repeated)")
    args = parser.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 8192)), hard))

    engine = SilentEngine()

    rows = []
    for name, attack in ATTACKS:
        if args.only and name not in args.only:
            continue
        # A fresh tessro for each: what one crowd left behind does not meet the next.
        tessro, port, work = start_tessro(args.binary, engine.port, clients=CLIENTS)
        try:
            os.makedirs(f"{work}/data/Tessro/Images", exist_ok=True)
            with open(f"{work}/data/Tessro/Images/gross.png", "wb") as f:
                f.write(os.urandom(8 * MIB))
            time.sleep(5)  # start-up work (the first look at the engines) is done
            reset_peak(tessro.pid)
            health = Poller(port, "/health", None, 0.02)
            keyed = Poller(port, "/v1/models", KEY_B, 0.1)
            cpu = cpu_seconds(tessro.pid)
            most, crowd = attack(port, tessro.pid, args.seconds)
            cpu = cpu_seconds(tessro.pid) - cpu
            h, k = health.stop(), keyed.stop()
            row = (name, h, k, most, peak_mib(tessro.pid), cpu, crowd)
            rows.append(row)
            print(f"{name:13s} /health {h[0]} of {h[1]} (p50 {h[2] * 1000:.0f} ms, worst {h[3] * 1000:.0f} ms)  "
                  f"keyed {k[0]} of {k[1]} (p50 {k[2] * 1000:.0f} ms, worst {k[3] * 1000:.0f} ms)  "
                  f"fds {most}  peak RSS {row[4]:.0f} MiB  CPU {cpu:.1f} s  crowd: {crowd}", flush=True)
            if tessro.poll() is not None:
                print(f"tessro ended with {tessro.returncode}", flush=True)
                return 1
        finally:
            stop_tessro(tessro, work)
    print("\n| attack | /health answered | p50 / worst | keyed answered | p50 / worst | fds | peak RSS | CPU | crowd |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---|")
    for name, h, k, most, peak, cpu, crowd in rows:
        print(f"| {name} | {h[0]} of {h[1]} | {h[2] * 1000:.0f} / {h[3] * 1000:.0f} ms | {k[0]} of {k[1]} | "
              f"{k[2] * 1000:.0f} / {k[3] * 1000:.0f} ms | {most} | {peak:.0f} MiB | {cpu:.1f} s | {crowd} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
