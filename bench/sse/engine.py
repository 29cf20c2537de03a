#!/usr/bin/env python3
"""An OpenAI-compatible engine for the SSE relay bench: every POST gets a
stream of CHUNKS small events, each sent as its own HTTP chunk (one send per
event), then "data: [DONE]". GET /v1/models lists the model "m".

    engine.py PORT CHUNKS
"""
import socket
import sys
import threading

PORT, CHUNKS = int(sys.argv[1]), int(sys.argv[2])
EVENT = b'data: {"choices":[{"index":0,"delta":{"content":"x"}}]}\n\n'
CHUNK = b"%x\r\n" % len(EVENT) + EVENT + b"\r\n"
DONE = b"data: [DONE]\n\n"


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        part = conn.recv(65536)
        if not part:
            return None
        data += part
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(body) < length:
        part = conn.recv(65536)
        if not part:
            return None
        body += part
    return head.split(b" ")[0]


def serve(conn):
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    with conn:
        while True:
            method = read_request(conn)
            if method is None:
                return
            if method == b"GET":
                body = b'{"object":"list","data":[{"id":"m","object":"model"}]}'
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n"
                             % len(body) + body)
                continue
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n")
            for _ in range(CHUNKS):
                conn.sendall(CHUNK)
            conn.sendall(b"%x\r\n" % len(DONE) + DONE + b"\r\n0\r\n\r\n")


listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", PORT))
listener.listen(64)
while True:
    connection, _ = listener.accept()
    threading.Thread(target=serve, args=(connection,), daemon=True).start()
