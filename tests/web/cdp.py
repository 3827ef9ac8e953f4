"""A small driver for headless Chromium over the DevTools protocol, and a
local server for the web build's page: used by tests/web/browser_test.py and
bench/web_frame.py. Needs Debian's chromium and python3-websocket."""
import base64
import functools
import http.server
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time
import urllib.request

import websocket


class Server:
    """Serves a folder on 127.0.0.1 (a free port) until closed."""

    def __init__(self, folder, port=0):
        handler = functools.partial(_QuietHandler, directory=folder)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
        self.port = self.httpd.server_address[1]
        self.url = "http://127.0.0.1:%d/" % self.port
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map, **{".wasm": "application/wasm"})

    def log_message(self, *args):
        pass

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()


def find_chromium():
    for name in (os.environ.get("ENDZONE_CHROMIUM"), "chromium", "chromium-browser", "google-chrome"):
        if name and shutil.which(name):
            return shutil.which(name)
    return None


class Browser:
    """One headless Chromium with one page, driven over its DevTools socket."""

    def __init__(self, width=1280, height=720, extra_args=(), cpus=None):
        exe = find_chromium()
        if not exe:
            raise RuntimeError("no chromium on PATH (Debian package chromium)")
        self.profile = tempfile.mkdtemp(prefix="endzone-chromium-")
        angle = [f for f in extra_args if f.startswith("--use-angle=")] or ["--use-angle=swiftshader"]
        extra_args = [f for f in extra_args if not f.startswith("--use-angle=")]
        args = [exe, "--headless=new"] + angle + ["--enable-unsafe-swiftshader",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-quic", "--no-first-run", "--no-default-browser-check", "--mute-audio",
                "--autoplay-policy=no-user-gesture-required",
                "--disable-background-timer-throttling", "--disable-renderer-backgrounding",
                "--user-data-dir=" + self.profile, "--remote-debugging-port=0",
                "--window-size=%d,%d" % (width, height)]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            args.append("--no-sandbox")  # Chromium will not start as root without it
        args += list(extra_args) + ["about:blank"]
        if cpus:
            args = ["taskset", "-c", cpus] + args
        self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, text=True)
        ws_url = None
        deadline = time.time() + 30
        while time.time() < deadline:
            line = self.proc.stderr.readline()
            if not line:
                if self.proc.poll() is not None:
                    break
                continue
            if "DevTools listening on" in line:
                ws_url = line.strip().split(" ")[-1]
                break
        if not ws_url:
            self.close()
            raise RuntimeError("chromium did not open its DevTools port")
        threading.Thread(target=self._drain, daemon=True).start()
        self.http = "http://" + ws_url.split("/")[2]
        self.events = []
        self.console = []
        self.errors = []
        self.next_id = 0
        self.attach()

    def _drain(self):
        for _ in self.proc.stderr:
            pass

    def attach(self):
        targets = json.load(urllib.request.urlopen(self.http + "/json/list"))
        page = next(t for t in targets if t["type"] == "page")
        self.ws = websocket.create_connection(page["webSocketDebuggerUrl"], suppress_origin=True, timeout=120)
        for domain in ("Page", "Runtime"):
            self.send(domain + ".enable")

    def new_tab(self):
        """Closes the page and opens a fresh one (the profile, and so the storage, stay)."""
        old = json.load(urllib.request.urlopen(self.http + "/json/list"))
        req = urllib.request.Request(self.http + "/json/new?about:blank", method="PUT")
        json.load(urllib.request.urlopen(req))
        self.ws.close()
        for t in old:
            if t["type"] == "page":
                urllib.request.urlopen(self.http + "/json/close/" + t["id"]).read()
        self.attach()

    def _handle(self, msg):
        method = msg.get("method")
        if method == "Runtime.consoleAPICalled":
            text = " ".join(str(a.get("value", a.get("description", ""))) for a in msg["params"]["args"])
            self.console.append(text)
        elif method == "Runtime.exceptionThrown":
            d = msg["params"]["exceptionDetails"]
            self.errors.append(d.get("exception", {}).get("description") or d.get("text"))
        elif method:
            self.events.append(msg)

    def send(self, method, **params):
        self.next_id += 1
        my = self.next_id
        self.ws.send(json.dumps({"id": my, "method": method, "params": params}))
        while True:
            msg = json.loads(self.ws.recv())
            if msg.get("id") == my:
                if "error" in msg:
                    raise RuntimeError("%s: %s" % (method, msg["error"]))
                return msg.get("result", {})
            self._handle(msg)

    def eval(self, expression):
        r = self.send("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in r:
            raise RuntimeError("%s: %s" % (expression, r["exceptionDetails"].get("text")))
        return r["result"].get("value")

    def probe(self):
        """The game's state from the page's test hook, or None before it runs."""
        text = self.eval("typeof Module !== 'undefined' && Module.calledRun && Module._endzone_web_probe && "
                         "!Module.endzoneExitCode && Module.endzoneExitCode !== 0 ? "
                         "UTF8ToString(Module._endzone_web_probe()) : null")
        return json.loads(text) if text else None

    def wait(self, expression, timeout, what):
        deadline = time.time() + timeout
        guarded = "(function () { try { return (%s); } catch (e) { return false; } })()" % expression
        while time.time() < deadline:
            value = self.eval(guarded)
            if value:
                return value
            time.sleep(0.05)
        raise TimeoutError("%s: not within %g s (console: %s; errors: %s)" %
                           (what, timeout, self.console[-5:], self.errors[-3:]))

    def wait_probe(self, check, timeout, what):
        deadline = time.time() + timeout
        last = None
        while time.time() < deadline:
            last = self.probe()
            if last and check(last):
                return last
            time.sleep(0.05)
        raise TimeoutError("%s: not within %g s (last state %s; console: %s; errors: %s)" %
                           (what, timeout, last, self.console[-5:], self.errors[-3:]))

    def viewport(self, width, height, mobile=False, touch=False):
        self.send("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=1,
                  mobile=mobile)
        self.send("Emulation.setTouchEmulationEnabled", enabled=touch, maxTouchPoints=5 if touch else 1)

    def navigate(self, url):
        self.send("Page.navigate", url=url)

    def screenshot(self, path):
        data = self.send("Page.captureScreenshot", format="png")["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))
        return path

    def touch(self, kind, points):
        """kind: touchStart, touchMove, touchEnd; points: [(x, y, id), ...] in CSS pixels."""
        self.send("Input.dispatchTouchEvent", type=kind,
                  touchPoints=[{"x": x, "y": y, "id": i} for x, y, i in points])

    def close(self):
        try:
            if getattr(self, "ws", None):
                self.ws.close()
        except Exception:
            pass
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
        shutil.rmtree(self.profile, ignore_errors=True)
