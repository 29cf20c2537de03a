#!/usr/bin/env python3
"""Times opening the Bild page for the store-scaling bench (run.sh sets the
folders in the environment):
    open-page.py BINARY DATA_FOLDER
Starts tessro with a UI script that waits for its window, lets start-up
settle for 3 s, chooses the Bild page from the menu and waits for the newest
order's line in the side list (with no orders: "Noch keine Aufträge."). Prints
the milliseconds from the choice to that line, as the script reports them, or
"failed" when the script gave up or 180 s passed without it."""
import json
import os
import select
import subprocess
import sys
import tempfile
import time

binary, data = sys.argv[1], sys.argv[2]
DEADLINE_S = 180
NAME_LIMIT = 100  # the longest accessible name the window gives a text


def utf16_head(text, limit):
    """At most `limit` UTF-16 units of `text`, never ending inside a pair."""
    units = text.encode("utf-16-le")
    if len(units) <= 2 * limit:
        return text
    return units[: 2 * limit].decode("utf-16-le", errors="ignore")


def utf16_len(text):
    return len(text.encode("utf-16-le")) // 2


def spoken_name(text):
    """The accessible name the window gives a text of any length: its first
    words, blanks made one space, at most 100 characters, a longer text cut
    after a whole word and ended with "…"."""
    piece = utf16_head(text, NAME_LIMIT * 4)
    simple = " ".join(piece.split())
    if utf16_len(piece) == utf16_len(text) and utf16_len(simple) <= NAME_LIMIT:
        return simple
    cut = utf16_head(simple, NAME_LIMIT - 1)
    if utf16_len(cut) < utf16_len(simple):
        space = cut.rfind(" ")
        if space > NAME_LIMIT // 2:
            cut = cut[:space]
    return cut + "…"


def newest_title():
    """The title of the newest order: the first non-empty line of its first
    version's idea, else its prompt."""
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
    text = first.get("idea") or first["prompt"]
    lines = [line for line in text.split("\n") if line]
    return lines[0] if lines else text


def lines_until(process, deadline):
    """The script's output lines as they come, until the process ends or the
    clock passes `deadline` (checked also while no line arrives)."""
    fd = process.stdout.fileno()
    pending = b""
    while True:
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            return
        ready, _, _ = select.select([fd], [], [], remaining)
        if not ready:
            return
        chunk = os.read(fd, 65536)
        if not chunk:
            return
        pending += chunk
        *complete, pending = pending.split(b"\n")
        for line in complete:
            yield time.monotonic(), line.decode("utf-8", errors="replace")


title = newest_title()
target = spoken_name(title) if title else "Noch keine Aufträge."
with tempfile.NamedTemporaryFile("w", suffix=".steps", delete=False, encoding="utf-8") as script:
    script.write("find Aufträge durchsuchen\nwait 3000\nchoose Bild\nfind %s\n" % target)
env = dict(os.environ, TESSRO_UI_SCRIPT=script.name, QT_QPA_PLATFORM="offscreen")
process = subprocess.Popen([binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
chosen = found = None
try:
    for now, line in lines_until(process, time.monotonic() + DEADLINE_S):
        if line.startswith("ui-script: wait 3000"):
            chosen = now
        elif line == "ui-script: find " + target:
            found = now
            break
        elif line.startswith("ui-script: failed"):
            break
finally:
    process.terminate()
    process.wait()
    os.unlink(script.name)
print("%.0f ms" % ((found - chosen) * 1000) if chosen and found else "failed")
