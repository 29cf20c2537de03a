#!/usr/bin/env python3
"""Writes a stored state for the store-scaling bench into a data folder:
jobs.json with N ended image jobs (versions of orders, as the image page makes
them), api-log.json with the request log at its cap of 1000 lines, and
text-history.json with 10,000 text records.

    make-store.py DATA_FOLDER JOBS [--prompt-bytes 400]
"""
import argparse
import json
import os
import uuid

REFERENCE = 978307200  # 2001-01-01 00:00:00 UTC, the zero of stored dates


def stored_date(unix_seconds):
    return unix_seconds - REFERENCE


def jobs(count, prompt_bytes, now):
    out = []
    order_id = None
    order_number = 0
    version = 0
    for n in range(1, count + 1):
        job_id = str(uuid.uuid4()).upper()
        # Orders of one to three versions.
        if order_id is None or version >= 1 + n % 3:
            order_id, order_number, version = job_id, order_number + 1, 0
        version += 1
        received = now - (count - n) * 60
        prompt = ("Ein Leuchtturm im Sturm, Bild %d. " % n).ljust(prompt_bytes, "x")
        job = {
            "id": job_id, "number": n, "prompt": prompt, "width": 1024, "height": 1024, "steps": 4,
            "guidance": 3.5, "seed": n, "client": "Bench", "receivedAt": stored_date(received),
            "kind": "image", "role": "bild", "model": "flux", "engine": "flux",
            "orderNumber": order_number, "orderFolder": "2026-12-01 Auftrag %04d" % order_number,
            "state": {"finished": {}}, "startedAt": stored_date(received + 1),
            "finishedAt": stored_date(received + 11),
        }
        if version > 1:
            job["family"] = order_id
            job["version"] = version
        else:
            job["version"] = 1
        out.append(job)
    return out


def log(now):
    out = []
    for n in range(1000):
        at = stored_date(now - (1000 - n) * 5)
        out.append({"id": str(uuid.uuid4()).upper(), "time": at, "client": "Bench", "kind": "Text generieren",
                    "detail": "bench · Fake: m", "status": 200, "duration": 0.01, "requestID": str(uuid.uuid4()),
                    "address": "127.0.0.1", "occasion": "bench", "model": "m", "startedAt": at})
    return out


def history(now):
    out = []
    for n in range(1, 10001):
        out.append({"id": str(uuid.uuid4()).upper(), "number": n, "receivedAt": stored_date(now - (10001 - n) * 30),
                    "prompt": "Frage %d: Wie hoch ist der Leuchtturm?" % n, "system": "", "role": "text",
                    "thinking": False, "attachments": [], "answer": "Etwa dreißig Meter. " * 10,
                    "reasoning": "", "model": "m", "duration": 1.5, "state": "finished", "orderNumber": n})
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("jobs", type=int)
    parser.add_argument("--prompt-bytes", type=int, default=400)
    args = parser.parse_args()
    import time
    now = int(time.time())
    os.makedirs(args.folder, exist_ok=True)
    with open(os.path.join(args.folder, "jobs.json"), "w") as f:
        json.dump(jobs(args.jobs, args.prompt_bytes, now), f, indent=2, ensure_ascii=False)
    with open(os.path.join(args.folder, "api-log.json"), "w") as f:
        json.dump(log(now), f)
    with open(os.path.join(args.folder, "text-history.json"), "w") as f:
        json.dump(history(now), f, ensure_ascii=False)


if __name__ == "__main__":
    main()
