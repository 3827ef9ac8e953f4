#!/usr/bin/env python3
"""The edges of play: for each level, scripted players who steer anywhere but
the end zone, over a number of seeds. Every attempt must end in a win or a
loss, and no character's body part may leave the stadium or sink into the
ground.

    tools/edge_table.py -j 6                     # levels 1-15 and the defence level, 10 seeds
    tools/edge_table.py --seeds 3 1 7 Defense    # levels 1 and 7 and the defence level
    tools/edge_table.py --players left,random --out /tmp/edges.md

The players are input scripts the tool writes (docs/scene-format.md, "Input
scripts"), each starting at 0.3 s: hard left, hard right, straight back, hard
left for 2.5 s then forward, a zig-zag (half left and half right by turns
every second), wide sweeps (the stick swings from hard left through forward
to hard right and back every 6 s), stop-and-go (forward 1.5 s, let go 1 s),
a random stick every 0.5 s (drawn from the seed; now and then let go), and
one who never touches the screen. Each run is the headless game from the
level itself with the adverts off, stopped at its first win or loss
(--until-outcome) or at --seconds.

The run report's "bodies" of the attempt says where the body parts went:
the lowest centre of any part, and the box their surfaces stayed in. The
field of play is the stadium's walls (scenes/prefabs/Stadium.json, the
layer-12 boxes): a part may press into a wall by --margin metres at most.

Columns: per player, wins/losses of the seeds and the slowest outcome in
game seconds ("-" when nothing ended); then over all the level's runs the
lowest centre of a part, and how far the parts reached across (|x|), along
(|z|) and up (y). A run that has no outcome, or whose parts broke the
rule, is listed under the table with the command that replays it (its
script is kept); the exit status is then 1.
"""

import argparse
import concurrent.futures
import json
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BOUNDARY_LAYER = 12
LOWEST = -0.1  # metres: a part's centre below this is in the ground
START = 0.3    # seconds: when every scripted player first touches the stick


def fail(message):
    print("edge_table: " + message, file=sys.stderr)
    sys.exit(2)


def stick(at, x, y):
    return {"at": round(at, 3), "joystick": [round(x, 3), round(y, 3)]}


def release(at):
    return {"at": round(at, 3), "joystick": "release"}


def script_for(player, seed, seconds):
    """The events of one player's script."""
    until = seconds + 1
    if player == "left":
        return [stick(START, -1, 0)]
    if player == "right":
        return [stick(START, 1, 0)]
    if player == "back":
        return [stick(START, 0, -1)]
    if player == "left-forward":
        return [stick(START, -1, 0), stick(START + 2.5, 0, 1)]
    if player == "zigzag":
        return [stick(START + t, -0.7 if t % 2 == 0 else 0.7, 0.7) for t in range(int(until))]
    if player == "sweeps":
        events, t = [], START
        while t < until:
            a = math.radians(90 * math.sin(2 * math.pi * (t - START) / 6))
            events.append(stick(t, math.sin(a), math.cos(a)))
            t += 0.1
        return events
    if player == "stop-go":
        events, t = [], START
        while t < until:
            events += [stick(t, 0, 1), release(t + 1.5)]
            t += 2.5
        return events
    if player == "random":
        rng = random.Random(seed)
        events, t = [], START
        while t < until:
            if rng.random() < 0.1:
                events.append(release(t))
            else:
                a, r = rng.uniform(-math.pi, math.pi), rng.uniform(0.3, 1)
                events.append(stick(t, r * math.sin(a), r * math.cos(a)))
            t += 0.5
        return events
    if player == "still":
        return []
    raise ValueError(player)


PLAYERS = ["left", "right", "back", "left-forward", "zigzag", "sweeps", "stop-go", "random", "still"]


def field_of_play(path):
    """Half the width and half the length inside the stadium's walls, and the lid's underside."""
    try:
        with open(path) as f:
            stadium = json.load(f)
    except (OSError, ValueError) as e:
        fail(f"{path}: cannot read the stadium ({e})")
    inner = {"x": math.inf, "z": math.inf, "y": math.inf}
    for child in stadium.get("children", []):
        if child.get("layer") != BOUNDARY_LAYER:
            continue
        p = child.get("position", [0, 0, 0])
        for c in child.get("components", []):
            if c.get("type") != "BoxCollider":
                continue
            size, centre = c.get("size", [1, 1, 1]), c.get("center", [0, 0, 0])
            for axis, i in (("x", 0), ("y", 1), ("z", 2)):
                mid = p[i] + centre[i]
                near = abs(mid) - size[i] / 2
                # A wall across this axis has its inner face towards the middle.
                if near > 0 and all(abs(p[j] + centre[j]) < size[j] / 2 for j in range(3) if j != i):
                    inner[axis] = min(inner[axis], near)
    if any(math.isinf(v) for v in inner.values()):
        fail(f"{path}: no walls on layer {BOUNDARY_LAYER} on every side and above")
    return inner


def run_once(binary, scene, player, seed, seconds, script):
    with tempfile.TemporaryDirectory(prefix="edge_table-") as d:
        args = [binary, "--headless", "--scene", scene, "--seed", str(seed), "--ads", "off",
                "--seconds", str(seconds), "--until-outcome", "--mute",
                "--data-dir", os.path.join(d, "data"), "--events", os.path.join(d, "events.jsonl"),
                "--report", os.path.join(d, "report.json"), "--log", os.devnull, "--input", script]
        done = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            first = (done.stderr.strip().splitlines() or ["no message"])[0]
            raise RuntimeError(f"{scene} seed {seed} ({player}): exit {done.returncode}: {first}")
        with open(os.path.join(d, "report.json")) as f:
            report = json.load(f)
    attempts = [a for a in report.get("attempts", []) if a.get("scene") == scene]
    if not attempts:
        return {"outcome": "none", "time": float(report.get("gameTime", seconds)), "bodies": None}
    a = attempts[0]
    return {"outcome": a["outcome"], "time": float(a["gameTime"]), "bodies": a.get("bodies")}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("levels", nargs="*",
                    help="level numbers, Defense, or scene names (default: levels 1 to 15 and the defence level)")
    ap.add_argument("--binary", default=os.path.join(ROOT, "build/test/endzone"),
                    help="the game (default build/test/endzone)")
    ap.add_argument("--seeds", type=int, default=10, help="seeds 1..N per level and player (default 10)")
    ap.add_argument("-j", "--jobs", type=int, default=4, help="runs at a time (default 4)")
    ap.add_argument("--seconds", type=float, default=90,
                    help="an attempt must end before this much game time (default 90)")
    ap.add_argument("--margin", type=float, default=0.5,
                    help="metres a part may reach into a wall (default 0.5)")
    ap.add_argument("--players", default=",".join(PLAYERS), help="which players, comma-separated (default all)")
    ap.add_argument("--out", help="also write the table to this Markdown file")
    a = ap.parse_args()
    if a.seeds < 1 or a.jobs < 1 or a.seconds <= 0 or a.margin < 0:
        fail("--seeds, -j and --seconds must be above 0, --margin not below 0")
    players = [p for p in a.players.split(",") if p]
    for p in players:
        if p not in PLAYERS:
            fail(f"--players: unknown player \"{p}\" ({', '.join(PLAYERS)})")
    if not (os.path.isfile(a.binary) and os.access(a.binary, os.X_OK)):
        fail(f"--binary {a.binary}: no such program (build it first)")
    try:
        with open(os.path.join(ROOT, "scenes/build.json")) as f:
            built = [os.path.splitext(os.path.basename(p))[0] for p in json.load(f)["scenes"]]
    except (OSError, ValueError, KeyError) as e:
        fail(f"scenes/build.json: cannot read the build list ({e})")
    defence = next((s for s in built if "Defense" in s), None)
    scenes = []
    for arg in a.levels or [str(n) for n in range(1, 16)] + ["Defense"]:
        scene = f"Level{arg}" if arg.isdigit() else (defence if arg == "Defense" else arg)
        if scene not in built:
            fail(f"\"{arg}\": no such scene in scenes/build.json")
        scenes.append(scene)
    inner = field_of_play(os.path.join(ROOT, "scenes/prefabs/Stadium.json"))

    work = tempfile.mkdtemp(prefix="edge_table-")
    results, broken = {}, []
    try:
        scripts = {}
        for p in players:
            for seed in range(1, a.seeds + 1):
                path = os.path.join(work, f"{p}-{seed}.json")
                with open(path, "w") as f:
                    json.dump({"events": script_for(p, seed, a.seconds)}, f)
                scripts[(p, seed)] = path
        with concurrent.futures.ThreadPoolExecutor(max_workers=a.jobs) as pool:
            jobs = {pool.submit(run_once, a.binary, scene, p, seed, a.seconds, scripts[(p, seed)]): (scene, p, seed)
                    for scene in scenes for p in players for seed in range(1, a.seeds + 1)}
            for done in concurrent.futures.as_completed(jobs):
                results[jobs[done]] = done.result()
        head = ["level"] + players + ["lowest centre m", "max abs x m", "max abs z m", "max y m"]
        lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
        for scene in scenes:
            row = [scene]
            lowest, reach_x, reach_z, top = math.inf, 0.0, 0.0, 0.0
            for p in players:
                runs = [results[(scene, p, seed)] for seed in range(1, a.seeds + 1)]
                wins = sum(r["outcome"] == "win" for r in runs)
                losses = sum(r["outcome"] == "lose" for r in runs)
                ended = [r["time"] for r in runs if r["outcome"] != "none"]
                row.append(f"{wins}/{losses} {max(ended):.1f}" if ended else f"{wins}/{losses} -")
                for seed, r in zip(range(1, a.seeds + 1), runs):
                    why = []
                    if r["outcome"] == "none" or r["time"] >= a.seconds:
                        why.append(f"no outcome by {r['time']:.1f} s")
                    b = r["bodies"]
                    if not b:
                        why.append("no body parts measured")
                    else:
                        lowest = min(lowest, b["lowestCentre"])
                        rx = max(abs(b["min"][0]), abs(b["max"][0]))
                        rz = max(abs(b["min"][2]), abs(b["max"][2]))
                        reach_x, reach_z, top = max(reach_x, rx), max(reach_z, rz), max(top, b["max"][1])
                        if b["lowestCentre"] < LOWEST:
                            why.append(f"{b['lowestPart']} centre at {b['lowestCentre']:.2f} m ({b['lowestAt']:.1f} s)")
                        if rx > inner["x"] + a.margin or rz > inner["z"] + a.margin or b["max"][1] > inner["y"]:
                            why.append(f"parts reached |x| {rx:.2f}, |z| {rz:.2f}, y {b['max'][1]:.2f}")
                    if why:
                        broken.append(f"- {scene}, {p}, seed {seed}: " + "; ".join(why) +
                                      f" (`{os.path.relpath(a.binary)} --headless --scene {scene} --seed {seed} "
                                      f"--ads off --until-outcome --input {scripts[(p, seed)]}`)")
            row += [f"{lowest:.3f}", f"{reach_x:.2f}", f"{reach_z:.2f}", f"{top:.2f}"]
            lines.append("| " + " | ".join(row) + " |")
        text = "\n".join(lines) + "\n"
        text += (f"\nField of play: |x| <= {inner['x']:g}, |z| <= {inner['z']:g}, under y = {inner['y']:g} "
                 f"(parts may reach {a.margin:g} m into a wall); a centre below {LOWEST:g} m is in the ground; "
                 f"every attempt must end before {a.seconds:g} s.\n")
        text += ("\nEvery attempt ended and stayed inside.\n" if not broken else
                 f"\n{len(broken)} runs broke the rule:\n" + "\n".join(broken) + "\n")
    except RuntimeError as e:
        fail(str(e))
    finally:
        if not broken:
            shutil.rmtree(work, ignore_errors=True)
    sys.stdout.write(text)
    if a.out:
        with open(a.out, "w") as f:
            f.write(text)
    sys.exit(1 if broken else 0)


if __name__ == "__main__":
    main()
