#!/usr/bin/env python3
"""Serves one scene pack for the application's end-to-end test, on 127.0.0.1
only: GET /pack.zip answers a ZIP archive of the package folder given, sent
in small pieces with pauses, so a progress dialog stays up long enough to be
seen. Prints {"event": "listening", "port": N} once it listens.

    slow_pack_server.py PACKAGE_DIR [--seconds S]
"""
import argparse
import io
import json
import os
import sys
import time
import zipfile
from http.server import BaseHTTPRequestHandler, HTTPServer


def archive(package):
    buffer = io.BytesIO()
    name = os.path.basename(package.rstrip("/"))
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        for folder, _, files in os.walk(package):
            for f in files:
                path = os.path.join(folder, f)
                z.write(path, os.path.join(name, os.path.relpath(path, package)))
    return buffer.getvalue()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("package")
    parser.add_argument("--seconds", type=float, default=3.0)
    options = parser.parse_args()
    body = archive(options.package)
    pieces = 30

    class Handler(BaseHTTPRequestHandler):
        def log_message(self, fmt, *args):
            pass

        def do_GET(self):
            if self.path != "/pack.zip":
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            self.send_response(200)
            self.send_header("Content-Type", "application/zip")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            step = max(1, len(body) // pieces + 1)
            for start in range(0, len(body), step):
                self.wfile.write(body[start:start + step])
                self.wfile.flush()
                time.sleep(options.seconds / pieces)

    server = HTTPServer(("127.0.0.1", 0), Handler)
    print(json.dumps({"event": "listening", "port": server.server_port}), flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
