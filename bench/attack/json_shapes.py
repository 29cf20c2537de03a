#!/usr/bin/env python3
"""What keyed chats of every JSON shape cost the real tessro binary.

    bench/attack/json_shapes.py [--binary build/tessro] [--size main|worker|both]
                                [--senders 4] [--only NAME ...]

Starts the engine of bench/attack/large_chat.py (it reads each chat whole and
answers a fixed completion) and tessro as the attack bench does (two keyed
clients, one text role on that engine). Each shape is a keyed chat whose
bytes are mostly one kind of JSON, sent at two sizes: just under the 256 KiB
from which a body is handled on a worker thread ("main", sent by --senders
clients at once, each one body) and 6 MiB ("worker", one body):

  plain          the message's content of plain letters (the yardstick)
  esc-n          content of "\\n" escapes only
  esc-quote      content of "\\"" escapes only
  esc-backslash  content of "\\\\" escapes only
  esc-u          content of "\\u00e9" escapes only
  esc-pair       content of surrogate pairs ("\\ud83d\\ude00") only
  esc-every30    28 letters and an escape, over and over
  plain-tree     plain letters and a key twice: the one pass is not sure of it, so
                 the body is parsed whole (the tree path)
  keys           a member "x" holding an object of distinct short keys
  keys-dup       the same with one key over and over
  keys-top       the chat itself with that many distinct keys
  deep           "x" holding arrays nested 500 deep, one after the other
  tiny-strings   "x" holding an array of one-letter strings
  tiny-numbers   "x" holding an array of zeros
  long-number    "x" holding one number of that many digits (0.333…)
  long-integer   "x" holding an integer of that many digits (refused: beyond a double)
  spaces         white space between every member, and a run of it at the end
  marks          content of one letter and tens of thousands of combining marks

For each it prints the statuses, the time until every answer came, tessro's
CPU seconds meanwhile (user and system, /proc/<pid>/stat), those of its main
thread alone (/proc/<pid>/task/<pid>/stat: what holds every other request)
and the worst /health latency meanwhile (asked every 20 ms from a process of
its own); with --rounds, each shape is sent that many times and the CPU
figures are per body. A client that has no answer
after --timeout seconds (default 60) gives up: status 0.
"""

import argparse
import os
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from attack import HealthPoller, MIB, keyed, parallel, start_tessro, stop_tessro, tally  # noqa: E402
from large_chat import AnsweringEngine, cpu_seconds, whole_exchange  # noqa: E402

SIZES = {"main": 256 * 1024 - 512, "worker": 6 * MIB}
HEAD = b'{"model":"text-generate","messages":[{"role":"user","content":"'


def repeat(unit, size):
    return unit * max(1, size // len(unit))


def with_content(content):
    return HEAD + content + b'"}]}'


def with_member(value):
    return HEAD + b'Hallo"}],"x":' + value + b"}"


def keys(size, distinct):
    count = size // 14  # "k00000000":0 and its comma
    members = (b'"k%08d":0' % (i if distinct else 0) for i in range(count))
    return b"{" + b",".join(members) + b"}"


def deep(size):
    one = b"[" * 500 + b"]" * 500
    return b"[" + b",".join([one] * max(1, size // 1001)) + b"]"


def shapes(size):
    room = size - len(HEAD) - 20
    return {
        "plain": lambda: with_content(repeat(b"x", room)),
        "esc-n": lambda: with_content(repeat(b"\\n", room)),
        "esc-quote": lambda: with_content(repeat(b'\\"', room)),
        "esc-backslash": lambda: with_content(repeat(b"\\\\", room)),
        "esc-u": lambda: with_content(repeat(b"\\u00e9", room)),
        "esc-pair": lambda: with_content(repeat(b"\\ud83d\\ude00", room)),
        "esc-every30": lambda: with_content(repeat(b"a" * 28 + b"\\n", room)),
        "plain-tree": lambda: HEAD + repeat(b"x", room) + b'"}],"x":1,"x":2}',
        "keys": lambda: with_member(keys(room, True)),
        "keys-dup": lambda: with_member(keys(room, False)),
        "keys-top": lambda: HEAD + b'Hallo"}],' + keys(room, True)[1:],
        "deep": lambda: with_member(deep(room)),
        "tiny-strings": lambda: with_member(b"[" + repeat(b'"a",', room) + b'"a"]'),
        "tiny-numbers": lambda: with_member(b"[" + repeat(b"0,", room) + b"0]"),
        "long-number": lambda: with_member(b"0." + repeat(b"3", room)),
        "long-integer": lambda: with_member(repeat(b"7", room)),
        "spaces": lambda: (b'{ "model" :  "text-generate" ,\n "messages":[ {"role" : "user", "content" : "Hallo" } ]'
                           + b" " * room + b"}"),
        "marks": lambda: with_content(b"e" + repeat("\u0301".encode(), room - 1)),
    }


def main_cpu_seconds(pid):
    """CPU seconds of the main thread alone (its task has the process's id)."""
    return cpu_seconds(f"{pid}/task/{pid}")


def run(port, pid, body, senders, rounds, timeout):
    health = HealthPoller(port)
    before, main_before = cpu_seconds(pid), main_cpu_seconds(pid)
    start = time.monotonic()
    statuses = []
    for _ in range(rounds):
        results = parallel(lambda _: whole_exchange(port, body, keyed(), timeout=timeout), senders)
        statuses += [status for status, _ in results]
    seconds = (time.monotonic() - start) / rounds
    bodies = senders * rounds
    cpu = (cpu_seconds(pid) - before) / bodies
    main_cpu = (main_cpu_seconds(pid) - main_before) / bodies
    time.sleep(0.2)
    health.stop()
    return tally(statuses), seconds, cpu, main_cpu, health


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=os.environ.get("TESSRO_BINARY", "build/tessro"))
    parser.add_argument("--size", choices=("main", "worker", "both"), default="both")
    parser.add_argument("--senders", type=int, default=4, help="clients sending the main-thread size at once")
    parser.add_argument("--only", action="append", help="send only this shape (may be repeated)")
    parser.add_argument("--timeout", type=float, default=60, help="seconds a client waits for its answer")
    parser.add_argument("--rounds", type=int, default=1, help="times each shape is sent")
    args = parser.parse_args()

    engine = AnsweringEngine()
    tessro, port, work = start_tessro(args.binary, engine.port)
    # Start-up work is done: the first look at the engines, and the window, which opens some ten
    # seconds after the start when no tray shows up (it holds the main thread for a few hundred ms).
    time.sleep(12)
    rows = []
    try:
        for size_name in ("main", "worker"):
            if args.size not in (size_name, "both"):
                continue
            senders = args.senders if size_name == "main" else 1
            for name, build in shapes(SIZES[size_name]).items():
                if args.only and name not in args.only:
                    continue
                body = build()
                time.sleep(0.5)
                statuses, seconds, cpu, main_cpu, health = run(port, tessro.pid, body, senders, args.rounds,
                                                               args.timeout)
                row = (name, size_name, len(body), senders, statuses, seconds, cpu, main_cpu, health.worst)
                rows.append(row)
                print("%-14s %-6s %9d bytes x%d  %-10s all answered after %7.3f s  cpu %7.3f s (main thread %7.4f s)"
                      "  worst /health %6.3f s" % row, flush=True)
                if tessro.poll() is not None:
                    print(f"tessro ended with {tessro.returncode}", flush=True)
                    return 1
    finally:
        stop_tessro(tessro, work)
    print("\n| shape | size | answers | time to all | CPU a body | main thread a body | worst `/health` |\n"
          "|---|---|---|---:|---:|---:|---:|")
    for name, size_name, length, senders, statuses, seconds, cpu, main_cpu, worst in rows:
        size = f"{length / 1024:.0f} KiB × {senders}" if size_name == "main" else f"{length / MIB:.0f} MiB"
        print(f"| {name} | {size} | {statuses} | {seconds:.2f} s | {cpu * 1000:.0f} ms | {main_cpu * 1000:.1f} ms |"
              f" {worst * 1000:.0f} ms |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
