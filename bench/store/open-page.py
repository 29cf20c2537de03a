#!/usr/bin/env python3
"""Times opening the Bild page for the store-scaling bench (run.sh sets the
folders in the environment):
    open-page.py BINARY DATA_FOLDER
Starts tessro with a UI script that waits for its window, lets start-up
settle for 3 s, chooses the Bild page from the menu and waits for the newest
order's line in the side list (with no orders: "Noch keine Aufträge."). Prints
the milliseconds from the choice to that line, as the script reports them."""
import json
import os
import subprocess
import sys
import tempfile
import time

binary, data = sys.argv[1], sys.argv[2]


def newest_title():
    try:
        with open(os.path.join(data, "jobs.json")) as f:
            jobs = json.load(f)
    except OSError:
        return None
    if not jobs:
        return None
    newest = max(jobs, key=lambda job: job["receivedAt"])
    root = newest.get("family", newest["id"])
    first = next(job for job in jobs if job["id"] == root)
    return first["prompt"].split("\n")[0]


title = newest_title()
target = title if title else "Noch keine Aufträge."
with tempfile.NamedTemporaryFile("w", suffix=".steps", delete=False) as script:
    script.write("find Aufträge durchsuchen\nwait 3000\nchoose Bild\nfind %s\n" % target)
env = dict(os.environ, TESSRO_UI_SCRIPT=script.name, QT_QPA_PLATFORM="offscreen")
process = subprocess.Popen([binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
chosen = found = None
try:
    deadline = time.monotonic() + 180
    for line in process.stdout:
        now = time.monotonic()
        if line.startswith("ui-script: wait 3000"):
            chosen = now
        elif line.startswith("ui-script: find " + target):
            found = now
            break
        elif line.startswith("ui-script: failed") or now > deadline:
            break
finally:
    process.terminate()
    process.wait()
    os.unlink(script.name)
print("%.0f ms" % ((found - chosen) * 1000) if chosen and found else "failed")
