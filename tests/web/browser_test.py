#!/usr/bin/python3
"""The web build in headless Chromium: the loader card, level 1's first
frame, a touch drag that moves the runner (a second finger is ignored), the
autopilot winning level 1 as the native build does with the same seed, the
saved level after a reload and in a new tab, the privacy screen by touch, a
hidden tab pausing the game and its sound, a portrait phone screen, and a
browser that refuses its storage.

  tests/web/browser_test.py [--native build/test/endzone] [--shots DIR]

Skips (exit 0, one line) when build/web/site is not built. Screenshots go
to build/web/test-shots/. Prints "N passed, N failed" last."""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SITE = os.path.join(ROOT, "build", "web", "site")

# Records, from the page's own frames, when each scene first showed, in ms
# from the start of navigation.
WATCHER = """
(function watch() {
  try {
    if (window.Module && Module.calledRun && Module._endzone_web_probe && Module.endzoneExitCode === undefined) {
      var p = JSON.parse(UTF8ToString(Module._endzone_web_probe()));
      window.__sceneAt = window.__sceneAt || {};
      if (p.scene && !(p.scene in window.__sceneAt)) window.__sceneAt[p.scene] = performance.now();
    }
  } catch (e) {}
  requestAnimationFrame(watch);
})();
"""


class Checks:
    def __init__(self):
        self.passed = self.failed = 0

    def check(self, ok, what, detail=""):
        if ok:
            self.passed += 1
            print("  ok: " + what)
        else:
            self.failed += 1
            print("  FAILED: %s %s" % (what, detail))
        return ok


def inside(rect, w, h):
    return rect is not None and rect[0] >= -1 and rect[1] >= -1 and rect[0] + rect[2] <= w + 1 and \
        rect[1] + rect[3] <= h + 1


def tap(b, rect, height):
    """A finger down and up on the middle of a rect given in game pixels (bottom-left origin)."""
    x, y = rect[0] + rect[2] / 2, height - (rect[1] + rect[3] / 2)
    b.touch("touchStart", [(x, y, 1)])
    time.sleep(0.15)
    b.touch("touchEnd", [])
    time.sleep(0.15)


def native_report(binary, args):
    with tempfile.TemporaryDirectory() as d:
        report = os.path.join(d, "r.json")
        subprocess.run([binary, "--headless", "--data-dir", d, "--report", report] + args, check=True,
                       stdout=subprocess.DEVNULL, timeout=600)
        with open(report) as f:
            return json.load(f)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--native", default=os.path.join(ROOT, "build", "test", "endzone"))
    ap.add_argument("--shots", default=os.path.join(ROOT, "build", "web", "test-shots"))
    a = ap.parse_args()
    if not os.path.isfile(os.path.join(SITE, "endzone.wasm")):
        print("browser test skipped: no web build in build/web/site (./play --web --no-serve builds it)")
        return 0
    if not cdp.find_chromium():
        print("browser test skipped: no chromium (apt-get install chromium python3-websocket)")
        return 0
    os.makedirs(a.shots, exist_ok=True)
    shot = lambda name: b.screenshot(os.path.join(a.shots, name))  # noqa: E731
    c = Checks()
    server = cdp.Server(SITE)
    b = cdp.Browser()
    try:
        b.send("Page.addScriptToEvaluateOnNewDocument", source=WATCHER)
        b.viewport(1280, 720, touch=True)

        print("first start: the loader card, then level 1")
        b.navigate(server.url + "index.html")
        first = b.wait_probe(lambda p: p["scene"] == "Level1", 60, "level 1")
        shot("web_level1.png")
        at = b.eval("window.__sceneAt")
        c.check(first["screen"] == [1280, 720], "the canvas fills the 1280x720 page", first["screen"])
        print("  load: navigation to level 1's first frame %.0f ms (loader card at %.0f ms)" %
              (at["Level1"], at.get("Loader", -1)))
        # The card shows while the remote configuration is awaited: give it time.
        b.navigate(server.url + "index.html?remote-delay=1.5")
        b.wait_probe(lambda p: p["scene"] == "Loader" and p["time"] >= 0.5, 60, "the loader card")
        shot("web_loader.png")
        c.check(True, "the loader card shows (web_loader.png)")
        b.wait_probe(lambda p: p["scene"] == "Level1" and p["frame"] >= 2, 60, "level 1 after the card")

        print("touch: a drag up and to the right moves the runner that way; a second finger is ignored")
        start = b.probe()["runner"]
        x0, y0 = 640, 560
        b.touch("touchStart", [(x0, y0, 1)])
        for i in range(1, 11):
            b.touch("touchMove", [(x0 + 8 * i, y0 - 10 * i, 1)])
            time.sleep(0.03)
        # A second finger on SETTINGS while the first holds the stick.
        b.touch("touchStart", [(x0 + 80, y0 - 100, 1), (1180, 40, 2)])
        b.touch("touchEnd", [(x0 + 80, y0 - 100, 1)])
        held = time.time()
        while time.time() - held < 1.5:
            b.touch("touchMove", [(x0 + 80, y0 - 100, 1)])
            time.sleep(0.1)
        moved = b.probe()
        shot("web_touch.png")
        b.touch("touchEnd", [])
        dx, dz = moved["runner"][0] - start[0], moved["runner"][2] - start[2]
        c.check(dz > 1.0, "the runner ran forward (up the screen)", "dz=%.2f" % dz)
        c.check(dx > 0.1, "and to the right", "dx=%.2f" % dx)
        c.check(moved["scene"] == "Level1" and "ButtonPrivacySettings" not in moved["buttons"],
                "the second finger (on SETTINGS) pressed nothing")
        print("  runner %s -> %s" % (start, moved["runner"]))

        print("the privacy screens by touch, and a hidden tab pauses the game")
        b.navigate(server.url + "index.html?scene=Level1")
        b.wait_probe(lambda p: p["scene"] == "Level1" and "ButtonSettings" in p["buttons"], 60, "level 1 again")
        tap(b, b.probe()["buttons"]["ButtonSettings"], 720)
        p = b.wait_probe(lambda p: "ButtonPrivacySettings" in p["buttons"], 10, "the settings popup")
        tap(b, p["buttons"]["ButtonPrivacySettings"], 720)
        p = b.wait_probe(lambda p: p["overlay"] == "privacy settings", 10, "the privacy screen")
        shot("web_privacy.png")
        c.check(True, "SETTINGS then PRIVACY SETTINGS open the advert service's privacy screen (web_privacy.png)")
        tap(b, [565, 720 - 568, 150, 64], 720)  # its Close button, drawn by the overlay
        p = b.wait_probe(lambda p: p["overlay"] is None, 10, "the privacy screen closed")
        c.check(True, "its Close button closes it")
        b.eval("Object.defineProperty(document, 'hidden', {configurable: true, get: () => true}); "
               "document.dispatchEvent(new Event('visibilitychange')); true")
        t0 = b.probe()["frame"]
        time.sleep(1.0)
        t1 = b.probe()["frame"]
        muted = b.eval("endzoneAudioContexts().map(function (c) { return c.state; }).join()")
        b.eval("Object.defineProperty(document, 'hidden', {configurable: true, get: () => false}); "
               "document.dispatchEvent(new Event('visibilitychange')); true")
        time.sleep(0.5)
        t2 = b.probe()["frame"]
        c.check(t1 <= t0 + 1 and t2 > t1 + 5, "the frames stop while the tab is hidden and go on after",
                (t0, t1, t2))
        sound = b.eval("endzoneAudioContexts().map(function (c) { return c.state; }).join()")
        c.check(muted == "suspended" and sound == "running", "the sound (Web Audio) is suspended while hidden",
                (muted, sound))

        print("autopilot, seed 1: level 1 won as in the native build")
        # Headless runs keep a scratch save unless told where: here the page's own.
        b.navigate(server.url + "index.html?headless&autopilot&seed=1&until-outcome&report=/tmp/report.json"
                   "&data-dir=/home/web_user/.local/share/endzone")
        b.wait("Module.endzoneExitCode !== undefined && !Module.endzoneSyncing", 300, "the autopilot run")
        web = json.loads(b.eval("FS.readFile('/tmp/report.json', {encoding: 'utf8'})"))
        shot("web_autopilot.png")
        code = b.eval("Module.endzoneExitCode")
        c.check(code == 0, "the page's run exited 0", code)
        c.check(web["scene"] == "Level1" and web["outcome"] == "win", "the page won level 1", web["outcome"])
        if os.path.isfile(a.native):
            native = native_report(a.native, ["--autopilot", "--seed", "1", "--until-outcome"])
            same = {k: (web[k], native[k]) for k in ("scene", "outcome", "score", "level", "frames")}
            c.check(web["outcome"] == native["outcome"] and web["scene"] == native["scene"],
                    "the outcome is the native build's", same)
            print("  web vs native (scene, outcome, score, level, frames): %s" % same)
        else:
            print("  (no native build at %s to compare with)" % a.native)

        print("saves: the stored level after a reload and in a new tab")
        b.navigate(server.url + "index.html")
        after = b.wait_probe(lambda p: p["scene"].startswith("Level"), 60, "a level after the reload")
        c.check(after["storedLevel"] == 2 and after["scene"] == "Level2", "after a reload the stored level is 2",
                after)
        b.new_tab()
        b.send("Page.addScriptToEvaluateOnNewDocument", source=WATCHER)
        b.navigate(server.url + "index.html")
        again = b.wait_probe(lambda p: p["scene"].startswith("Level"), 60, "a level in a new tab")
        c.check(again["storedLevel"] == 2 and again["scene"] == "Level2", "in a new tab it is still 2", again)
        c.check(b.eval("Module.endzoneSaves") == "browser", "the saves are kept in the browser's storage")

        print("portrait phone: 412x915 with touch")
        b.viewport(412, 915, mobile=True, touch=True)
        b.navigate(server.url + "index.html?scene=Level1")
        p = b.wait_probe(lambda p: p["scene"] == "Level1" and p["frame"] >= 5, 60, "level 1 in portrait")
        time.sleep(0.3)
        p = b.probe()
        shot("web_portrait.png")
        c.check(p["screen"] == [412, 915], "the canvas follows the portrait page", p["screen"])
        for key in ("scoreRect", "levelRect", "stickRect"):
            c.check(inside(p.get(key), 412, 915), "%s inside the screen" % key, p.get(key))

        print("a browser that refuses its storage: the game plays from memory and says so")
        b.new_tab()
        b.send("Page.addScriptToEvaluateOnNewDocument",
               source="Object.defineProperty(window, 'indexedDB', {get: function () { return undefined; }});")
        b.viewport(1280, 720)
        b.navigate(server.url + "index.html")
        p = b.wait_probe(lambda p: p["scene"].startswith("Level"), 60, "a level without storage")
        notice = b.eval("document.getElementById('notice').textContent")
        c.check(b.eval("Module.endzoneSaves") == "memory" and p["scene"] == "Level1" and "this visit only" in notice,
                "it starts at level 1 and the page says saves last this visit only", (p["scene"], notice))
        c.check(not b.errors, "no script errors", b.errors[:3])
    except Exception as e:  # a step that could not run fails the test, with what the page said
        c.check(False, "the browser test ran to its end", "%s: %s" % (type(e).__name__, e))
    finally:
        b.close()
        server.close()
    print("screenshots in %s" % a.shots)
    print("%d passed, %d failed" % (c.passed, c.failed))
    return 1 if c.failed else 0


if __name__ == "__main__":
    sys.exit(main())
