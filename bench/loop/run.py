#!/usr/bin/env python3
"""A relay loop against the built binary, and what other clients see meanwhile.

    bench/loop/run.py [--binary build/tessro] [--watch 20]

Starts a quick OpenAI-compatible engine (answers after 0.3 s), an HTTP relay
and the real `tessro` binary with its own temporary folders on 127.0.0.1. The
role "kreis" points at an engine that leads back to the same tessro, in three
ways: the engine's address is tessro's own; a relay that passes every header
on; a relay that drops every X-Tessro- header (no mark reaches tessro again).
Another client ("Andere") has the role "text-generate" on the quick engine.
For each way it sends one chat to "kreis" and prints its answer and the time
to it, then the answers of the other client: one chat alone, then two at once
(the second has to wait for a slot), when the loop ended counted from
sending those two (negative: it had ended before), and the
worst `GET /health` latency meanwhile (asked every 20 ms on fresh connections
from a process of its own). A request that gets no answer within --watch
seconds is printed as "none".

A second table runs loops through a relay that drops only the mark and the
hop (X-Tessro-Via, X-Tessro-Hop), so that the request id is all that can
reveal the loop: a chat to "kreis" whose client id is 16 well-formed marks and
100 characters, and a picture to "bild-kreis" (on the same remote service)
without a client id. A third way goes through a second tessro, whose "kreis"
is an OpenAI-compatible engine that passes on only the request id, cut to its
first 64 characters, and leads back to the first: a chat without a client id.
For each it prints the answer and the time to it, the rounds the relay carried
while it was watched, and the most text slots held meanwhile on the first
tessro (/health every 50 ms).
"""
import argparse, base64, http.client, http.server, json, multiprocessing, os, socket, socketserver
import subprocess, sys, tempfile, threading, time

USER, ENGINE, OTHER = "tsr_loopBenchUser00000001", "tsr_loopBenchEngine000001", "tsr_loopBenchOther0000001"


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_port(port, seconds=30):
    end = time.time() + seconds
    while time.time() < end:
        try:
            socket.create_connection(("127.0.0.1", port), 1).close()
            return True
        except OSError:
            time.sleep(0.1)
    return False


class Quiet(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def answer(self, status, kind, data):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)
        self.close_connection = True


class QuickEngine(Quiet):
    def do_GET(self):
        self.answer(200, "application/json", b'{"object":"list","data":[{"id":"m","object":"model"}]}')

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        time.sleep(0.3)
        self.answer(200, "application/json", b'{"choices":[{"message":{"role":"assistant","content":"ok"}}]}')


def relay_handler(target, strip, rounds=None):
    """strip: False (pass every header), True (drop every X-Tessro- header),
    "mark" (drop the mark and the hop) or "cut" (drop every X-Tessro- header
    but the request id, which is cut to its first 64 characters). Each
    forwarded request is appended to `rounds` when given."""
    dropped = (lambda k: k.startswith("x-tessro-")) if strip is True else \
              (lambda k: k in ("x-tessro-via", "x-tessro-hop")) if strip == "mark" else \
              (lambda k: k.startswith("x-tessro-") and k != "x-tessro-request-id") if strip == "cut" else \
              (lambda k: False)

    class Relay(Quiet):
        def do_GET(self):
            self.forward()

        def do_POST(self):
            self.forward()

        def forward(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            headers = {k: v for k, v in self.headers.items()
                       if k.lower() not in ("host", "content-length", "connection") and not dropped(k.lower())}
            if strip == "cut":
                headers = {k: v[:64] if k.lower() == "x-tessro-request-id" else v for k, v in headers.items()}
            if rounds is not None:
                rounds.append(self.path)
            try:
                c = http.client.HTTPConnection("127.0.0.1", target, timeout=1000)
                c.request(self.command, self.path, body=body, headers=headers)
                r = c.getresponse()
                status, kind, data = r.status, r.getheader("Content-Type", "application/json"), r.read()
            except Exception as e:
                status, kind, data = 502, "text/plain", str(e).encode()
            self.answer(status, kind, data)
    return Relay


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a caller that gave up (the loop torn down) is no fault here


def serve(handler):
    port = free_port()
    server = Server(("127.0.0.1", port), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return port


def settings(path, port, loop_port, quick_port):
    def data(value):
        return {"$data": base64.b64encode(json.dumps(value).encode()).decode()}
    clients = [{"id": "7A1C2A3B-0000-4000-8000-0000000000%02d" % i, "name": n, "key": k}
               for i, (n, k) in enumerate([("Schreibtisch", USER), ("Rückweg", ENGINE), ("Andere", OTHER)])]
    engines = [{"id": "zurueck", "name": "zurueck", "kind": "cloud", "baseURL": "http://127.0.0.1:%d" % loop_port,
                "key": ENGINE, "manualOccasions": ["text", "image"]},
               {"id": "lm", "name": "LM", "kind": "lmStudio", "baseURL": "http://127.0.0.1:%d" % quick_port}]
    roles = [{"id": "7A1C2A3B-0000-4000-8000-0000000000E1", "name": "kreis", "occasion": "text", "model": "kreis",
              "engine": "zurueck"},
             {"id": "7A1C2A3B-0000-4000-8000-0000000000E2", "name": "text-generate", "occasion": "text", "model": "m",
              "engine": "lm"},
             {"id": "7A1C2A3B-0000-4000-8000-0000000000E3", "name": "bild-kreis", "occasion": "image",
              "model": "bild-kreis", "engine": "zurueck"}]
    os.makedirs(os.path.dirname(path), exist_ok=True)
    json.dump({"server.port": port, "server.clients": data(clients), "engines": data(engines), "roles": data(roles),
               "roles.migrated.2": True, "roles.migrated.3": True, "log.content": False,
               "ui.openWindowAtLaunch": False}, open(path, "w"))


def chat(port, key, role, timeout):
    body = json.dumps({"model": role, "messages": [{"role": "user", "content": "Hallo"}]})
    start = time.time()
    try:
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
        c.request("POST", "/v1/chat/completions", body=body,
                  headers={"Authorization": "Bearer " + key, "Content-Type": "application/json"})
        r = c.getresponse()
        r.read()
        return r.status, time.time() - start
    except Exception:
        return None, time.time() - start


def text_health(port):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
    c.request("GET", "/health")
    return json.loads(c.getresponse().read()).get("text", {})


def watch_health(port, stop, worst):
    while not stop.is_set():
        start = time.time()
        try:
            c = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
            c.request("GET", "/health")
            c.getresponse().read()
            worst.value = max(worst.value, time.time() - start)
        except Exception:
            worst.value = max(worst.value, 10.0)
        time.sleep(0.02)


def shown(result):
    status, seconds = result
    return "none" if status is None else "%d in %.2f s" % (status, seconds)


def start_tessro(binary, port, loop_port, quick_port):
    work = tempfile.mkdtemp(prefix="tessro-loop-")
    settings(os.path.join(work, "config", "Tessro", "Tessro.json"), port, loop_port, quick_port)
    for sub in ("data", "home"):
        os.makedirs(os.path.join(work, sub), exist_ok=True)
    env = dict(os.environ, XDG_CONFIG_HOME=work + "/config", XDG_DATA_HOME=work + "/data", HOME=work + "/home",
               QT_QPA_PLATFORM="offscreen")
    return subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def stop_tessro(tessro):
    tessro.terminate()
    try:
        tessro.wait(10)
    except subprocess.TimeoutExpired:
        tessro.kill()
        tessro.wait()


def run(way, binary, watch):
    quick = serve(QuickEngine)
    port = free_port()
    loop_port = port if way == "own address" else serve(relay_handler(port, way.startswith("relay dropping")))
    tessro = start_tessro(binary, port, loop_port, quick)
    try:
        if not wait_port(port):
            print("%-28s tessro did not start" % way)
            return
        time.sleep(2)
        stop, worst = multiprocessing.Event(), multiprocessing.Value("d", 0.0)
        watcher = multiprocessing.Process(target=watch_health, args=(port, stop, worst))
        watcher.start()
        results = {}
        def send_loop():
            results["loop"] = chat(port, USER, "kreis", watch)
            results["loop ended"] = time.time()
        loop = threading.Thread(target=send_loop)
        started = time.time()
        loop.start()
        end = time.time() + 5
        while loop.is_alive() and time.time() < end and text_health(port).get("active", 0) < 7:
            time.sleep(0.05)
        held = text_health(port)
        alone = chat(port, OTHER, "text-generate", watch)
        pair_sent = time.time()
        pair = [None, None]
        threads = [threading.Thread(target=lambda i=i: pair.__setitem__(i, chat(port, OTHER, "text-generate", watch)))
                   for i in range(2)]
        for t in threads:
            t.start()
            time.sleep(0.05)
        for t in threads:
            t.join()
        loop.join(watch)
        ended = None
        if not loop.is_alive() and results["loop"][0] is not None:
            ended = results["loop ended"] - pair_sent
        stop.set()
        watcher.join()
        print("| %s | %s | %d / %d | %s | %s, %s | %s | %.0f ms |" % (
            way, shown(results.get("loop", (None, 0))), held.get("active", 0), held.get("waiting", 0), shown(alone),
            shown(pair[0]), shown(pair[1]), "%.1f s" % ended if ended is not None else "not in %d s" % watch,
            worst.value * 1000))
    finally:
        stop_tessro(tessro)


def post(port, key, path, body, headers, timeout):
    start = time.time()
    try:
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
        c.request("POST", path, body=json.dumps(body),
                  headers=dict(headers, Authorization="Bearer " + key, **{"Content-Type": "application/json"}))
        r = c.getresponse()
        r.read()
        return r.status, time.time() - start
    except Exception:
        return None, time.time() - start


def health(port):
    try:
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
        c.request("GET", "/health")
        return json.loads(c.getresponse().read())
    except Exception:
        return {}


def run_without_mark(way, binary, watch):
    quick = serve(QuickEngine)
    port = free_port()
    rounds = []
    tessros = []
    if way.startswith("chat through a second tessro"):
        # The first tessro's "kreis" is the second tessro; the second's leads
        # back to the first through an engine that cuts the request id.
        second = free_port()
        tessros.append(start_tessro(binary, second, serve(relay_handler(port, "cut", rounds)), quick))
        loop_port = second
    else:
        second = None
        loop_port = serve(relay_handler(port, "mark", rounds))
    tessros.append(start_tessro(binary, port, loop_port, quick))
    try:
        if not wait_port(port) or (second and not wait_port(second)):
            print("%-28s tessro did not start" % way)
            return
        time.sleep(2)
        if way.startswith("chat, client id"):
            marks = "".join("%016x~" % (0xa11ce0000000000 + i) for i in range(16))
            ask = ("/v1/chat/completions", {"model": "kreis", "messages": [{"role": "user", "content": "Hallo"}]},
                   {"X-Tessro-Request-Id": marks + "auftrag-" + "z" * 92})
        elif way.startswith("chat"):
            ask = ("/v1/chat/completions", {"model": "kreis", "messages": [{"role": "user", "content": "Hallo"}]}, {})
        else:
            ask = ("/v1/images/generations", {"model": "bild-kreis", "prompt": "Ein Fuchs", "size": "512x512"}, {})
        result = {}
        sender = threading.Thread(target=lambda: result.__setitem__("answer", post(port, USER, *ask, watch)))
        sender.start()
        held = 0
        end = time.time() + watch
        while time.time() < end:
            held = max(held, health(port).get("text", {}).get("active", 0))
            if not sender.is_alive():
                break
            time.sleep(0.05)
        sender.join(1)
        # Engine control's look at the service's models is no round of the loop.
        laps = sum(1 for path in rounds if path != "/v1/models")
        print("| %s | %s | %d | %d |" % (way, shown(result.get("answer", (None, 0))), laps, held))
    finally:
        for tessro in tessros:
            stop_tessro(tessro)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default="build/tessro")
    parser.add_argument("--watch", type=float, default=20.0)
    args = parser.parse_args()
    print("| way back | loop's answer | slots held / waiting | other chat alone | two other chats at once | "
          "loop ended after the two were sent | worst /health |")
    print("|---|---|---:|---|---|---|---:|")
    for way in ("own address", "relay passing headers", "relay dropping X-Tessro-"):
        run(way, args.binary, args.watch)
    print()
    print("| through a relay dropping the mark | answer | rounds relayed | most text slots held |")
    print("|---|---|---:|---:|")
    for way in ("chat, client id of 16 marks and 100 characters", "picture, no client id",
                "chat through a second tessro and an engine cutting the id to 64 characters"):
        run_without_mark(way, args.binary, args.watch)


if __name__ == "__main__":
    sys.exit(main())
