#!/usr/bin/env python3
"""Loopback HTTP server for the update journey: serves the files of a folder
(the query string is ignored), packages slowly enough that the download's
progress shows, and logs every request line to standard output.
update_server.py <folder> [--port N]; prints "port <n>" once it listens."""
import http.server
import os
import sys
import time

folder = sys.argv[1]
port = int(sys.argv[3]) if len(sys.argv) > 3 and sys.argv[2] == "--port" else 0


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        print("GET " + self.path, flush=True)
        name = self.path.split("?", 1)[0].lstrip("/")
        path = os.path.realpath(os.path.join(folder, name))
        if not path.startswith(os.path.realpath(folder) + os.sep) or not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, "rb") as source:
            body = source.read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        # Packages go out in pieces over about six seconds.
        piece = len(body) // 20 + 1 if name.startswith("pkg/") else len(body) + 1
        for start in range(0, len(body), piece):
            self.wfile.write(body[start:start + piece])
            self.wfile.flush()
            if piece <= len(body):
                time.sleep(0.3)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", port), Handler)
print("port %d" % server.server_address[1], flush=True)
server.serve_forever()
