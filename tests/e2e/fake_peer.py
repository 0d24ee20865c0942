#!/usr/bin/env python3
"""Fake LAN peers for the black-box checks; they run in the peer namespace only.

One program, one mode per peer. Every mode appends what it receives to a request log, one JSON
object per line, so a check can compare requests byte for byte.

  fake_peer.py http  --log FILE --port N [--answers FILE] [--tls CERT KEY]
      HTTP/1.x server. FILE maps a path to {"status": n, "headers": {...}, "body": "..."} (JSON);
      it is read again for every request, so a check can change the answers while the peer runs.
      Unknown paths answer 404. Each request is logged as {"peer": ..., "request": raw text}.
"""

import argparse
import json
import os
import socket
import ssl
import sys
import threading
import time


def log_line(path, record):
    with open(path, "a", encoding="utf-8") as out:
        out.write(json.dumps(record, ensure_ascii=False) + "\n")


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data and len(data) < 65536:
        chunk = conn.recv(4096)
        if not chunk:
            break
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip() or b"0")
    while len(rest) < length:
        chunk = conn.recv(4096)
        if not chunk:
            break
        rest += chunk
    return head + b"\r\n\r\n" + rest if head else data


def answer_for(answers_path, path):
    answers = {}
    if answers_path and os.path.exists(answers_path):
        with open(answers_path, encoding="utf-8") as f:
            answers = json.load(f)
    return answers.get(path, {"status": 404, "body": "not found"})


def serve_http_connection(conn, peer, args):
    try:
        conn.settimeout(10)
        raw = read_request(conn)
        if not raw:
            return
        text = raw.decode("utf-8", "replace")
        log_line(args.log, {"peer": peer[0], "request": text})
        parts = text.split("\r\n", 1)[0].split(" ")
        method = parts[0]
        path = parts[1] if len(parts) > 1 else "/"
        answer = answer_for(args.answers, path)
        body = answer.get("body", "").encode("utf-8")
        status = answer.get("status", 200)
        lines = ["HTTP/1.1 %d %s" % (status, answer.get("reason", "Answer"))]
        headers = {"Content-Length": str(len(body)), "Connection": "close"}
        headers.update(answer.get("headers", {}))
        lines += ["%s: %s" % (k, v) for k, v in headers.items()]
        out = ("\r\n".join(lines) + "\r\n\r\n").encode("utf-8")
        if method != "HEAD":
            out += body
        conn.sendall(out)
    except (OSError, ssl.SSLError):
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


def mode_http(args):
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("0.0.0.0", args.port))
    server.listen(16)
    context = None
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls[0], args.tls[1])
    ready(args)
    while True:
        conn, peer = server.accept()
        if context:
            try:
                conn = context.wrap_socket(conn, server_side=True)
            except (OSError, ssl.SSLError):
                continue
        threading.Thread(target=serve_http_connection, args=(conn, peer, args), daemon=True).start()


def ready(args):
    """Tells the check the peer is listening: an empty log file appears."""
    open(args.log, "a").close()


MODES = {"http": mode_http}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=sorted(MODES))
    parser.add_argument("--log", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--answers")
    parser.add_argument("--tls", nargs=2)
    parser.add_argument("--location")
    parser.add_argument("--max-age", type=int, default=1800)
    parser.add_argument("--count", type=int, default=1)
    parser.add_argument("--usn")
    args = parser.parse_args()
    MODES[args.mode](args)


if __name__ == "__main__":
    main()
