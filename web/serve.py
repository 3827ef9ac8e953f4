#!/usr/bin/env python3
"""Serves the web build (build/web/site) on 127.0.0.1 and prints its URL:
   web/serve.py [--port N] [FOLDER]"""
import argparse
import functools
import http.server
import os
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map, **{".wasm": "application/wasm"})

    def end_headers(self):
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def log_message(self, *args):
        pass


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description="Serve the web build on 127.0.0.1.")
    ap.add_argument("--port", type=int, default=8770)
    ap.add_argument("folder", nargs="?", default=os.path.join(here, "..", "build", "web", "site"))
    a = ap.parse_args()
    if not os.path.isfile(os.path.join(a.folder, "index.html")):
        sys.exit("web/serve.py: %s has no index.html: build it with ./play --web --no-serve" % a.folder)
    try:
        httpd = http.server.ThreadingHTTPServer(("127.0.0.1", a.port),
                                                functools.partial(Handler, directory=a.folder))
    except OSError as e:
        sys.exit("web/serve.py: port %d: %s (choose another with --port N)" % (a.port, e.strerror))
    print("Endzone in the browser: http://127.0.0.1:%d/  (e.g. ?scene=Level3&seed=7&autopilot&ads=off; Ctrl-C stops)"
          % httpd.server_address[1], flush=True)
    try:
        httpd.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
