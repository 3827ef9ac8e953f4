#!/usr/bin/env python3
"""The level designer's table: for each run level, what is on the field and
how five players do on it over a number of seeds.

    tools/level_table.py                       # levels 1-15, 20 seeds, 4 runs at a time
    tools/level_table.py -j 8 --seeds 10 3 5   # levels 3 and 5 only
    tools/level_table.py scenes/Level7.json --out /tmp/l7.md

The players: the autopilot at its three skills (--autopilot expert, casual,
novice), a player who holds the stick forward from 0.3 s, and one who never
touches the screen. Each run is the headless game from the level itself,
stopped at its first win or loss (--until-outcome) or after --seconds. A
level given as a file must be one of the scenes in scenes/build.json (the
game opens scenes by name).

Columns: the run's length (start to the finish zone, units), the moving
hazards by kind as the game counts them (each moving obstacle says what it
is: hammers, shuttles, spinners, and any new kind by its own name), then the
walls, chasers, team-mates and boosts placed,
then per player the seeds won out of those run and the median game time to
the outcome in seconds (for the autopilots, of the runs won). The expert's
"kinds" column counts the different endings among the seeds (outcome and
time to a tenth of a second). The do-nothing column says how his runs ended:
"loses" when every one was lost.

--check also tests the table against the curve the levels are designed to
(see docs/levels.md) and exits 1, naming each miss, when it does not hold.
"""

import argparse
import concurrent.futures
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

HAZARDS = [  # column, prefab: what stands still or plays, counted in the file
    ("walls", "Wall"),
    ("chasers", "Chaser"),
    ("mates", "Ally"),
    ("boosts", "Boost"),
]

PLAYERS = ["expert", "casual", "novice", "forward", "nothing"]
SKILLS = ["expert", "casual", "novice"]


def fail(message):
    print("level_table: " + message, file=sys.stderr)
    sys.exit(2)


def read_level(path):
    """Length and hazard counts of one level file."""
    try:
        with open(path) as f:
            scene = json.load(f)
    except OSError as e:
        fail(f"{path}: cannot read the file ({e.strerror})")
    except json.JSONDecodeError as e:
        fail(f"{path}:{e.lineno}: not JSON ({e.msg})")
    counts = {name: 0 for name, _ in HAZARDS}
    start = finish = None
    fastest = 0.0

    def walk(obj):
        nonlocal start, finish, fastest
        prefab = obj.get("prefab")
        z = (obj.get("position") or [0, 0, 0])[2]
        for name, wanted in HAZARDS:
            if prefab == wanted:
                counts[name] += 1
        if prefab == "Player":
            start = z
        if obj.get("tag") == "Finish":
            finish = z
        if prefab == "Shuttle":
            speed = obj.get("overrides", {}).get("Block", {}).get("BounceObstacle", {}).get("speed", 4)
            fastest = max(fastest, float(speed))
        for child in obj.get("children", []):
            walk(child)

    for obj in scene.get("objects", []):
        walk(obj)
    if start is None or finish is None:
        fail(f"{path}: a run level needs a Player prefab and a Finish object")
    return {"length": finish - start, "fastestShuttle": fastest, **counts}


def moving_hazards(binary, scene):
    """The level's moving hazards by kind, as the game reports them."""
    with tempfile.TemporaryDirectory(prefix="level_table-") as d:
        report = os.path.join(d, "report.json")
        done = subprocess.run([binary, "--headless", "--scene", scene, "--frames", "2", "--ads", "off", "--mute",
                               "--data-dir", os.path.join(d, "data"), "--report", report, "--log", os.devnull],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            first = (done.stderr.strip().splitlines() or ["no message"])[0]
            fail(f"{scene}: exit {done.returncode}: {first}")
        with open(report) as f:
            attempts = json.load(f).get("attempts", [])
    return attempts[0].get("hazards", {}) if attempts else {}


def run_once(binary, scene, player, seed, seconds, forward_script):
    """The outcome ("win", "lose", "none") and its game time of one run."""
    with tempfile.TemporaryDirectory(prefix="level_table-") as d:
        args = [binary, "--headless", "--scene", scene, "--seed", str(seed), "--ads", "off",
                "--seconds", str(seconds), "--until-outcome", "--mute",
                "--data-dir", os.path.join(d, "data"), "--events", os.path.join(d, "events.jsonl"),
                "--report", os.path.join(d, "report.json"), "--log", os.devnull]
        if player in SKILLS:
            args += ["--autopilot", player]
        elif player == "forward":
            args += ["--input", forward_script]
        done = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            first = (done.stderr.strip().splitlines() or ["no message"])[0]
            raise RuntimeError(f"{scene} seed {seed} ({player}): exit {done.returncode}: {first}")
        with open(os.path.join(d, "report.json")) as f:
            report = json.load(f)
    attempts = [a for a in report.get("attempts", []) if a.get("scene") == scene]
    if not attempts:
        return "none", float(report.get("gameTime", seconds))
    return attempts[0]["outcome"], float(attempts[0]["gameTime"])


def summary(results, won_only=False):
    wins = sum(1 for outcome, _ in results if outcome == "win")
    losses = sum(1 for outcome, _ in results if outcome == "lose")
    times = [t for outcome, t in results if outcome == ("win" if won_only else outcome) and outcome != "none"]
    median = statistics.median(times) if times else None
    return wins, losses, median


def kinds(results):
    return len({(outcome, round(t, 1)) for outcome, t in results})


def check(levels, results, seeds):
    """The misses against the designed curve, one line each (scaled to --seeds)."""
    def won(scene, p):
        return summary(results[(scene, p)])[0] if (scene, p) in results else None

    def at_most(n):
        return n * seeds / 20

    misses = []
    number = {scene: int(scene[5:]) for scene, _, _ in levels if scene[5:].isdigit()}
    full = 0
    previous = None
    medians = []
    for scene, _, _ in levels:
        n = number.get(scene)
        e, c, v, f, z = (won(scene, p) for p in PLAYERS)
        if e is not None:
            if e < at_most(18):
                misses.append(f"{scene}: the expert wins {e} (at least 18 of 20 wanted)")
            if n and n >= 11 and e == seeds:
                full += 1
            if kinds(results[(scene, "expert")]) < 3:
                misses.append(f"{scene}: the expert's seeds end in fewer than 3 ways")
            medians.append(summary(results[(scene, "expert")], won_only=True)[2])
        if c is not None and n:
            if n <= 3 and c < at_most(15):
                misses.append(f"{scene}: the casual player wins {c} (at least 15 of 20 wanted)")
            if n >= 13 and c > at_most(10):
                misses.append(f"{scene}: the casual player wins {c} (at most 10 of 20 wanted)")
            if previous is not None and c > previous + at_most(3):
                misses.append(f"{scene}: the casual player wins {c}, more than 3 above the level before")
            previous = c
        if v is not None and n:
            if n <= 2 and v < at_most(10):
                misses.append(f"{scene}: the novice wins {v} (at least 10 of 20 wanted)")
            if n >= 13 and v > at_most(3):
                misses.append(f"{scene}: the novice wins {v} (at most 3 of 20 wanted)")
        if f is not None and n and n > 3 and f > 0:
            misses.append(f"{scene}: holding forward wins {f}")
        if z is not None and summary(results[(scene, "nothing")])[1] < seeds:
            misses.append(f"{scene}: doing nothing does not lose every run")
    if "expert" in {p for _, p in results} and any(n >= 11 for n in number.values()) and full > 2:
        misses.append(f"the expert wins every seed on {full} of levels 11-15 (at most 2 wanted)")
    known = [m for m in medians if m is not None]
    if len(known) >= 2 and not (15 <= known[0] and known[-1] <= 45 and known[-1] > known[0]):
        misses.append(f"the expert's median win grows from {known[0]:.1f} s to {known[-1]:.1f} s (15-45 s, rising, wanted)")
    return misses


def seconds_text(t):
    return "-" if t is None else f"{t:.1f}"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("levels", nargs="*",
                    help="level numbers or scene files (default: scenes/Level1.json to scenes/Level15.json)")
    ap.add_argument("--binary", default=os.path.join(ROOT, "build/test/endzone"), help="the game (default build/test/endzone)")
    ap.add_argument("--seeds", type=int, default=20, help="seeds 1..N per level and player (default 20)")
    ap.add_argument("-j", "--jobs", type=int, default=4, help="runs at a time (default 4)")
    ap.add_argument("--seconds", type=float, default=90, help="a run with no outcome by then counts as none (default 90)")
    ap.add_argument("--players", default=",".join(PLAYERS), help="which players, comma-separated (default all five)")
    ap.add_argument("--out", help="also write the table to this Markdown file")
    ap.add_argument("--check", action="store_true", help="test the table against the designed curve (exit 1 on a miss)")
    a = ap.parse_args()
    if a.seeds < 1 or a.jobs < 1 or a.seconds <= 0:
        fail("--seeds, -j and --seconds must be above 0")
    players = [p for p in a.players.split(",") if p]
    for p in players:
        if p not in PLAYERS:
            fail(f"--players: unknown player \"{p}\" ({', '.join(PLAYERS)})")
    if not (os.path.isfile(a.binary) and os.access(a.binary, os.X_OK)):
        fail(f"--binary {a.binary}: no such program (build it first)")

    try:
        with open(os.path.join(ROOT, "scenes/build.json")) as f:
            built = {os.path.splitext(os.path.basename(p))[0] for p in json.load(f)["scenes"]}
    except (OSError, ValueError, KeyError) as e:
        fail(f"scenes/build.json: cannot read the build list ({e})")
    files = []
    for arg in a.levels or [str(n) for n in range(1, 16)]:
        path = os.path.join(ROOT, f"scenes/Level{arg}.json") if arg.isdigit() else arg
        scene = os.path.splitext(os.path.basename(path))[0]
        if scene not in built:
            fail(f"{path}: \"{scene}\" is not in scenes/build.json, so the game cannot open it")
        files.append((scene, path))
    levels = [(scene, path, read_level(path)) for scene, path in files]

    work = tempfile.mkdtemp(prefix="level_table-")
    forward = os.path.join(work, "forward.json")
    with open(forward, "w") as f:
        f.write('{ "events": [ { "at": 0.3, "joystick": [0, 1] } ] }\n')
    results = {}
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=a.jobs) as pool:
            jobs = {pool.submit(run_once, a.binary, scene, p, seed, a.seconds, forward): (scene, p)
                    for scene, _, _ in levels for p in players for seed in range(1, a.seeds + 1)}
            for done in concurrent.futures.as_completed(jobs):
                results.setdefault(jobs[done], []).append(done.result())
    except RuntimeError as e:
        fail(str(e))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    moving = {scene: moving_hazards(a.binary, scene) for scene, _, _ in levels}
    kinds_seen = sorted({k for found in moving.values() for k in found})
    head = ["level", "length"] + [k + "s" for k in kinds_seen] + [name for name, _ in HAZARDS]
    names = {"expert": "expert", "casual": "casual", "novice": "novice", "forward": "hold-forward",
             "nothing": "do-nothing"}
    for p in players:
        head += [f"{names[p]} " + ("outcome" if p == "nothing" else "wins"), f"{names[p]} median s"]
        if p == "expert":
            head.append("expert kinds")
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for scene, _, info in levels:
        row = [scene, f"{info['length']:g}"] + [str(moving[scene].get(k, 0)) for k in kinds_seen]
        row += [str(info[name]) for name, _ in HAZARDS]
        for p in players:
            wins, losses, median = summary(results[(scene, p)], won_only=p in SKILLS)
            share = f"{wins}/{a.seeds}"
            if p == "nothing":
                share = "loses" if losses == a.seeds else f"{share} (lost {losses})"
            row += [share, seconds_text(median)]
            if p == "expert":
                row.append(str(kinds(results[(scene, p)])))
        lines.append("| " + " | ".join(row) + " |")
    text = "\n".join(lines) + "\n"
    sys.stdout.write(text)
    if a.out:
        with open(a.out, "w") as f:
            f.write(text)
    if a.check:
        misses = check(levels, results, a.seeds)
        for m in misses:
            print("miss: " + m)
        if misses:
            sys.exit(1)


if __name__ == "__main__":
    main()
