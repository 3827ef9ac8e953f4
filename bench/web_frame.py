#!/usr/bin/python3
"""The frame in the browser beside the native one: level 15 at 1280x720,
300 frames after warm-up, in headless Chromium (SwiftShader's software WebGL)
and in the native build's off-screen context (llvmpipe), each pinned to the
same cores, in turns. Prints each run's p50 and p99, the min/median/max over
the runs, and the ratios of the medians (web / native).

  bench/web_frame.py [--native build/test/endzone] [--cores 0,1] [--reps 2] [--scene Level15]
                     [--size 1280x720] [--gl-calls]

--size runs both at another size: what a frame pays per pixel shows as the
difference. --gl-calls counts the page's WebGL calls per frame by name (a
wrapper on every call, so that run's times are not the page's own).

Needs the web build (./play --web --no-serve) and a native one (./test)."""
import argparse
import os
import re
import statistics
import subprocess
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))
import cdp  # noqa: E402

LINE = re.compile(r"bench: frame ms\s+mean ([\d.]+)\s+p50 ([\d.]+)\s+p90 ([\d.]+)\s+p99 ([\d.]+)")


def parse(text):
    m = LINE.search(text)
    if not m:
        raise RuntimeError("no bench line in: " + text[-500:])
    return {"mean": float(m.group(1)), "p50": float(m.group(2)), "p99": float(m.group(4))}


# Counts every WebGL 2 call by name, before the page's script runs.
COUNT_CALLS = """
(function () {
  var counts = window.endzoneGlCalls = {};
  var proto = WebGL2RenderingContext.prototype;
  Object.getOwnPropertyNames(proto).forEach(function (name) {
    var d = Object.getOwnPropertyDescriptor(proto, name);
    if (!d || typeof d.value !== 'function') return;
    var f = d.value;
    proto[name] = function () { counts[name] = (counts[name] || 0) + 1; return f.apply(this, arguments); };
  });
})();
"""
WARMUP = 10  # frames the game draws before it times any (app/runner.cpp)


def native(binary, scene, frames, cores, size):
    out = subprocess.run(["taskset", "-c", cores, binary, "--headless", "--scene", scene, "--bench-frames",
                          str(frames), "--mute", "--size", "%dx%d" % size],
                         capture_output=True, text=True, check=True, timeout=600).stdout
    return parse(out)


def web(site, scene, frames, cores, size, flags=(), count=False):
    server = cdp.Server(site)
    b = cdp.Browser(cpus=cores, extra_args=flags)
    try:
        b.viewport(*size)
        if count:
            b.send("Page.addScriptToEvaluateOnNewDocument", source=COUNT_CALLS)
        b.navigate(server.url + "index.html?headless&mute&scene=%s&bench-frames=%d" % (scene, frames))
        b.wait("Module.endzoneExitCode !== undefined", 600, "the web bench run")
        text = "\n".join(c for c in b.console if c.startswith("bench:"))
        r = parse(text)
        if count:
            r["calls"] = b.eval("window.endzoneGlCalls")
        return r
    finally:
        b.close()
        server.close()


def print_calls(calls, frames):
    """Each call's count per frame; the set-up's few calls, spread over the run, drop out."""
    per = sorted(((n / frames, k) for k, n in calls.items()), reverse=True)
    print("WebGL calls per frame (%d frames): %.0f in all" % (frames, sum(n for n, _ in per)))
    for n, k in per:
        if n >= 0.5:
            print("  %-28s %7.1f" % (k, n))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--native", default=os.path.join(ROOT, "build", "test", "endzone"))
    ap.add_argument("--site", default=os.path.join(ROOT, "build", "web", "site"))
    ap.add_argument("--cores", default="0,1")
    ap.add_argument("--reps", type=int, default=2)
    ap.add_argument("--scene", default="Level15")
    ap.add_argument("--frames", type=int, default=300)
    ap.add_argument("--size", default="1280x720", help="WxH of both the page and the native run")
    ap.add_argument("--gl-calls", action="store_true", help="count the page's WebGL calls per frame, once")
    ap.add_argument("--chromium-flag", action="append", default=[],
                    help="more Chromium flags, e.g. --chromium-flag=--use-angle=gl-egl")
    a = ap.parse_args()
    try:
        size = tuple(int(v) for v in a.size.lower().split("x"))
        if len(size) != 2 or min(size) < 1:
            raise ValueError
    except ValueError:
        ap.error("--size expects WxH, got %r" % a.size)
    if a.gl_calls:
        r = web(a.site, a.scene, a.frames, a.cores, size, a.chromium_flag, count=True)
        print_calls(r["calls"], a.frames + WARMUP)
        return
    runs = {"native": [], "web": []}
    for rep in range(a.reps):
        for kind in ("native", "web"):
            t = time.time()
            r = native(a.native, a.scene, a.frames, a.cores, size) if kind == "native" else \
                web(a.site, a.scene, a.frames, a.cores, size, a.chromium_flag)
            runs[kind].append(r)
            print("%-6s run %d: p50 %.2f ms  p99 %.2f ms  mean %.2f ms  (%.0f s)" %
                  (kind, rep + 1, r["p50"], r["p99"], r["mean"], time.time() - t), flush=True)
    print("%s, %d frames at %dx%d on cores %s, %d runs (min / median / max):" %
          (a.scene, a.frames, size[0], size[1], a.cores, a.reps))
    for f in ("p50", "p99"):
        spread = {k: sorted(r[f] for r in v) for k, v in runs.items()}
        med = {k: statistics.median(v) for k, v in spread.items()}
        ratios = sorted(w / n for w, n in zip((r[f] for r in runs["web"]), (r[f] for r in runs["native"])))
        print("  %s: web %.2f / %.2f / %.2f ms, native %.2f / %.2f / %.2f ms, web/native %.2f "
              "(run by run %.2f / %.2f / %.2f)" %
              (f, spread["web"][0], med["web"], spread["web"][-1], spread["native"][0], med["native"],
               spread["native"][-1], med["web"] / med["native"], ratios[0], statistics.median(ratios), ratios[-1]))


if __name__ == "__main__":
    main()
