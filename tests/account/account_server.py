#!/usr/bin/env python3
"""A scripted stand-in for the account service, for tests, on loopback only.

Listens on 127.0.0.1 (plain http), on 127.0.0.2 (plain http: another origin)
and, when openssl is at hand, on 127.0.0.1 with TLS and a self-signed
certificate no client trusts. Writes the ports to DIR/ports.json.

Each test owns the path prefix /t/<id>/: the server answers a request there
from DIR/<id>/script.json and appends what it received to
DIR/<id>/requests.jsonl (method, path, query, headers, body digest, the
parts of a multipart form in order).

script.json: {"routes": [{"method": "GET", "path": "/v1/user",
                           "responses": [RESPONSE, ...]}, ...]}
Responses of a route are used in turn, the last one again and again.
RESPONSE: {"status": 200, "json": ..., "body": "text", "bytes": N,
           "headers": {...}, "drop": true, "chunk": C, "interval": S,
           "announce": L, "holdHeaders": NAME, "holdBody": NAME}
"drop" closes the connection without an answer; "bytes" sends N bytes of a
fixed pattern. With "interval" the body goes out "chunk" bytes (default 1)
at a time, S seconds apart: a slow or trickling server. "announce" sends
L as the Content-Length whatever the body holds (a host that promises far
more than it sends). "holdHeaders" keeps the answer back, and "holdBody"
all of its body after the first chunk (the whole body when there is no
"chunk"), until the test creates DIR/<id>/release-NAME: a server that takes
as long as the test says. A request no route matches is answered 404.
"""

import argparse
import hashlib
import json
import os
import re
import signal
import ssl
import subprocess
import sys
import threading
import time
from email import policy
from email.parser import BytesParser
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

MAX_BODY = 64 << 20
KEEP_BODY = 64 << 10
TEST_ID = re.compile(r"^[A-Za-z0-9-]{1,64}$")
PATTERN = bytes(range(251))

lock = threading.Lock()
counters = {}


def pattern_bytes(n):
    return (PATTERN * (n // len(PATTERN) + 1))[:n]


def multipart_parts(content_type, body):
    message = BytesParser(policy=policy.HTTP).parsebytes(
        b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + body)
    parts = []
    if not message.is_multipart():
        return parts
    for part in message.iter_parts():
        payload = part.get_payload(decode=True) or b""
        entry = {
            "name": part.get_param("name", header="content-disposition"),
            "filename": part.get_filename(),
            "contentType": part.get("Content-Type"),
            "size": len(payload),
            "sha256": hashlib.sha256(payload).hexdigest(),
        }
        if len(payload) <= 4096 and entry["filename"] is None:
            entry["text"] = payload.decode("utf-8", "replace")
        parts.append(entry)
    return parts


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "AccountTestServer"

    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        self.serve()

    def do_POST(self):
        self.serve()

    def do_PUT(self):
        self.serve()

    def do_DELETE(self):
        self.serve()

    def do_HEAD(self):
        self.serve()

    def answer(self, status, body=b"", headers=None, chunk=0, interval=0, announce=None, hold_body=None):
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body) if announce is None else announce))
        self.end_headers()
        if self.command == "HEAD":
            return
        if hold_body is not None:
            first = chunk or len(body)
            self.wfile.write(body[:first])
            self.wfile.flush()
            hold_body()
            body = body[first:]
        if not interval:
            self.wfile.write(body)
            return
        self.close_connection = True
        try:
            for start in range(0, len(body), chunk or 1):
                if start:
                    time.sleep(interval)
                self.wfile.write(body[start:start + (chunk or 1)])
                self.wfile.flush()
        except OSError:
            pass  # the client gave up

    def serve(self):
        split = urlsplit(self.path)
        segments = split.path.split("/")
        if len(segments) < 3 or segments[1] != "t" or not TEST_ID.match(segments[2]):
            self.answer(404, b'{"error":"unknown test"}')
            return
        test_id = segments[2]
        path = "/" + "/".join(segments[3:])
        length = int(self.headers.get("Content-Length") or 0)
        if length > MAX_BODY:
            self.close_connection = True
            self.answer(413)
            return
        body = self.rfile.read(length) if length else b""
        entry = {
            "server": self.server.origin_name,
            "method": self.command,
            "path": path,
            "query": split.query,
            "headers": {k.lower(): v for k, v in self.headers.items()},
            "bodySize": len(body),
            "sha256": hashlib.sha256(body).hexdigest(),
        }
        if len(body) <= KEEP_BODY:
            entry["body"] = body.decode("utf-8", "replace")
        content_type = self.headers.get("Content-Type") or ""
        if content_type.startswith("multipart/"):
            entry["parts"] = multipart_parts(content_type, body)
        folder = os.path.join(self.server.state_dir, test_id)
        os.makedirs(folder, exist_ok=True)
        with lock:
            with open(os.path.join(folder, "requests.jsonl"), "a", encoding="utf-8") as log:
                log.write(json.dumps(entry) + "\n")
        response = self.pick(folder, path)
        if response.get("drop"):
            self.close_connection = True
            return
        headers = dict(response.get("headers", {}))
        if "json" in response:
            payload = json.dumps(response["json"]).encode("utf-8")
            headers.setdefault("Content-Type", "application/json")
        elif "bytes" in response:
            payload = pattern_bytes(int(response["bytes"]))
            headers.setdefault("Content-Type", "application/octet-stream")
        else:
            payload = response.get("body", "").encode("utf-8")
        announce = response.get("announce")
        if announce is not None:
            self.close_connection = True
        if response.get("holdHeaders"):
            self.wait_for_release(folder, response["holdHeaders"])
        hold_body = None
        if response.get("holdBody"):
            self.close_connection = True
            hold_body = lambda: self.wait_for_release(folder, response["holdBody"])
        self.answer(int(response.get("status", 200)), payload, headers, int(response.get("chunk", 0)),
                    float(response.get("interval", 0)), None if announce is None else int(announce), hold_body)

    @staticmethod
    def wait_for_release(folder, name):
        # A hang guard only: the test releases what it holds.
        release = os.path.join(folder, "release-" + name)
        until = time.monotonic() + 600
        while not os.path.exists(release) and time.monotonic() < until:
            time.sleep(0.02)

    def pick(self, folder, path):
        try:
            with open(os.path.join(folder, "script.json"), "rb") as f:
                raw = f.read()
        except OSError:
            return {"status": 404, "json": {"error": "no script"}}
        script = json.loads(raw)
        digest = hashlib.sha256(raw).hexdigest()
        for index, route in enumerate(script.get("routes", [])):
            if route.get("method", self.command) != self.command or route.get("path") != path:
                continue
            responses = route.get("responses") or [{}]
            if isinstance(responses, dict):
                responses = [responses]
            with lock:
                key = (folder, digest, index)
                n = counters.get(key, 0)
                counters[key] = n + 1
            return responses[min(n, len(responses) - 1)]
        return {"status": 404, "json": {"error": "no route"}}


class Server(ThreadingHTTPServer):
    # Many tests connect at once on a busy machine: the default backlog of 5
    # drops their connections while the server's threads wait for a CPU.
    request_queue_size = 128


def make_server(address, state_dir, name, context=None):
    server = Server((address, 0), Handler)
    server.daemon_threads = True
    server.state_dir = state_dir
    server.origin_name = name
    if context is not None:
        server.socket = context.wrap_socket(server.socket, server_side=True)
    return server


def tls_context(state_dir):
    cert = os.path.join(state_dir, "cert.pem")
    key = os.path.join(state_dir, "key.pem")
    try:
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except (OSError, subprocess.CalledProcessError):
        return None
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    state_dir = parser.parse_args().dir
    os.makedirs(state_dir, exist_ok=True)
    servers = {"http": make_server("127.0.0.1", state_dir, "main"),
               "other": make_server("127.0.0.2", state_dir, "other")}
    context = tls_context(state_dir)
    if context is not None:
        servers["https"] = make_server("127.0.0.1", state_dir, "tls", context)
    for server in servers.values():
        threading.Thread(target=server.serve_forever, daemon=True).start()
    ports = {name: server.server_address[1] for name, server in servers.items()}
    ports["pid"] = os.getpid()
    temporary = os.path.join(state_dir, "ports.json.tmp")
    with open(temporary, "w", encoding="utf-8") as f:
        json.dump(ports, f)
    os.replace(temporary, os.path.join(state_dir, "ports.json"))
    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: done.set())
    signal.signal(signal.SIGINT, lambda *_: done.set())
    # The fixture's cleanup ends the server; should the run be cut short
    # before it, the server ends with the run's folder.
    while not done.wait(1):
        if not os.path.isdir(state_dir):
            break
    for server in servers.values():
        server.shutdown()
    return 0


if __name__ == "__main__":
    sys.exit(main())
