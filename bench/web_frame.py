#!/usr/bin/python3
"""The frame in the browser beside the native one: level 15 at 1280x720,
300 frames after warm-up, in headless Chromium (SwiftShader's software WebGL)
and in the native build's off-screen context (llvmpipe), each pinned to the
same cores, in turns. Prints each run's p50 and p99 and the ratios of the
medians over the runs (web / native).

  bench/web_frame.py [--native build/test/endzone] [--cores 0,1] [--reps 2] [--scene Level15]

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


def native(binary, scene, frames, cores):
    out = subprocess.run(["taskset", "-c", cores, binary, "--headless", "--scene", scene, "--bench-frames",
                          str(frames), "--mute"], capture_output=True, text=True, check=True, timeout=600).stdout
    return parse(out)


def web(site, scene, frames, cores, flags=()):
    server = cdp.Server(site)
    b = cdp.Browser(cpus=cores, extra_args=flags)
    try:
        b.viewport(1280, 720)
        b.navigate(server.url + "index.html?headless&mute&scene=%s&bench-frames=%d" % (scene, frames))
        b.wait("Module.endzoneExitCode !== undefined", 600, "the web bench run")
        text = "\n".join(c for c in b.console if c.startswith("bench:"))
        return parse(text)
    finally:
        b.close()
        server.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--native", default=os.path.join(ROOT, "build", "test", "endzone"))
    ap.add_argument("--site", default=os.path.join(ROOT, "build", "web", "site"))
    ap.add_argument("--cores", default="0,1")
    ap.add_argument("--reps", type=int, default=2)
    ap.add_argument("--scene", default="Level15")
    ap.add_argument("--frames", type=int, default=300)
    ap.add_argument("--chromium-flag", action="append", default=[],
                    help="more Chromium flags, e.g. --chromium-flag=--use-angle=gl-egl")
    a = ap.parse_args()
    runs = {"native": [], "web": []}
    for rep in range(a.reps):
        for kind in ("native", "web"):
            t = time.time()
            r = native(a.native, a.scene, a.frames, a.cores) if kind == "native" else \
                web(a.site, a.scene, a.frames, a.cores, a.chromium_flag)
            runs[kind].append(r)
            print("%-6s run %d: p50 %.2f ms  p99 %.2f ms  mean %.2f ms  (%.0f s)" %
                  (kind, rep + 1, r["p50"], r["p99"], r["mean"], time.time() - t), flush=True)
    med = {k: {f: statistics.median(r[f] for r in v) for f in ("p50", "p99")} for k, v in runs.items()}
    print("%s, %d frames at 1280x720 on cores %s, median of %d runs:" % (a.scene, a.frames, a.cores, a.reps))
    for f in ("p50", "p99"):
        print("  %s: web %.2f ms, native %.2f ms, web/native %.2f" %
              (f, med["web"][f], med["native"][f], med["web"][f] / med["native"][f]))


if __name__ == "__main__":
    main()
