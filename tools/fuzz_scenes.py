#!/usr/bin/env python3
"""Scene-file fuzzer: mutates the shipped scenes, prefabs, build list and
animators one change at a time, runs each case headless with a memory cap and
a time limit, and sorts the outcomes:

  clear error       the game said what is wrong (an error or warning line)
  sound run         nothing said, nothing broken; a level still won by the
                    autopilot and lost by a player who does nothing
  broken: NaN       a body's position is not a number
  broken: far       a body ended more than 1000 units out, with no warning
  broken: stuck     the start-up chain stayed on the loader, main scene or router
  broken: unwinnable  the autopilot no longer wins the level, and nothing said why
  broken: unlosable   doing nothing no longer loses it, and nothing said why
  crash             any signal (an abort for a failed allocation too), a sanitizer report
  hang              the time limit ran out
  memory cap        a sanitized run stopped by its own memory limit

A case counts only when a run read the mutated file (the log's "Read FILE"
lines); the others are shown apart as "not read". Files no unmutated run
reads are never mutated, and a file is played in a scene whose unmutated run
reads it. The win and loss runs try seeds 1 to 6 (one win, or one loss, is
enough), and a level is held to them only when its unmutated run at seed 1
is won (or lost) the same way.

    tools/fuzz_scenes.py --binary build/test/endzone --cases 10000 --jobs 6
    tools/fuzz_scenes.py --binary build/asan/endzone --cases 10000 --jobs 6 --sanitized

Cases are numbered from --first; a case's number is its seed, so
`--first N --cases 1 --keep DIR` writes case N's content tree to DIR to
reproduce it. Failing cases (crash, hang, memory cap, broken) are copied to
--out (default build/fuzz/<binary's folder>) with the command that ran them.
"""

import argparse
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))  # the content; --content changes it
LEVELS = ["Level%d" % i for i in range(1, 16)] + ["DefenseLevel"]
CHAIN = {"Loader", "MainScene", "LevelRouter"}
WORLD = 1000.0
OUTCOME_SEEDS = (1, 2, 3, 4, 5, 6)  # a level is winnable (losable) when one of these plays win (lose) it
LONG_SECONDS = 40  # a level played on past its win, for what only the time after it reads

EXTREMES = [1e39, -1e39, 3.5e38, -3.5e38, 1e38, 1e30, 1e6, -1e6, 1e5, 0, -1, 2147483648, -2147483649,
            4294967296, 1e308, -1e308, 1e-45, 100, 1000, 5000, -5000]
FACTORS = [100, 1000, -1, 1e6, 0, -1e6, 10]
TYPE_SWAPS = ["x", "", 1, 1.5, -3, True, False, None, [], {}, [1, 2, 3], {"a": 1}]
TEXT_NUMBERS = ["00", "1.", "-", "1e", "0x10", "1e999", "-0", ".5", "+1", "1e+", "01.5", "NaN", "Infinity"]


def content_files():
    out = ["scenes/build.json"]
    for d in ("scenes", "scenes/prefabs", "assets/animators"):
        for f in sorted(os.listdir(os.path.join(ROOT, d))):
            if f.endswith(".json") and f != "build.json":
                out.append(d + "/" + f)
    return out


def scene_for(rel, readers, rng):
    """The scene to run so that the mutated file is read: None = the start-up chain."""
    base = os.path.basename(rel)[:-5]
    if rel == "scenes/build.json" or (rel.startswith("scenes/") and base in CHAIN and base != "LevelRouter"):
        return None
    if rel.startswith("scenes/") and "/prefabs/" not in rel:
        return base
    users = sorted(readers.get(rel, ()), key=lambda sc: "" if sc is None else sc)
    return rng.choice(users) if users else None


def paths_of(v, path=()):
    yield path, v
    if isinstance(v, dict):
        for k, c in v.items():
            yield from paths_of(c, path + (k,))
    elif isinstance(v, list):
        for i, c in enumerate(v):
            yield from paths_of(c, path + (i,))


def get(root, path):
    for p in path:
        root = root[p]
    return root


def put(root, path, value):
    get(root, path[:-1])[path[-1]] = value


MARK = "\u2063fuzz-mark\u2063"


def dump_with_line(doc, path):
    """The document as text and the line where the value at `path` starts."""
    if path:
        real = get(doc, path)
        put(doc, path, MARK)
        marked = json.dumps(doc, indent=2)
        put(doc, path, real)
        line = marked[: marked.index(json.dumps(MARK))].count("\n") + 1
    else:
        line = 1
    return json.dumps(doc, indent=2, allow_nan=False) + "\n", line


def mutate_tree(text, rng):
    doc = json.loads(text)
    nodes = list(paths_of(doc))
    numbers = [(p, v) for p, v in nodes if p and isinstance(v, (int, float)) and not isinstance(v, bool)]
    vectors = [(p, v) for p, v in nodes if p and isinstance(v, list) and v and all(
        isinstance(x, (int, float)) and not isinstance(x, bool) for x in v)]
    keyed = [(p, v) for p, v in nodes if p and isinstance(p[-1], str)]
    items = [(p, v) for p, v in nodes if p and isinstance(p[-1], int)]
    strings = [(p, v) for p, v in nodes if p and isinstance(v, str)]
    containers = [(p, v) for p, v in nodes if p and isinstance(v, (list, dict)) and v]
    kinds = ["extreme", "factor", "vector", "delete-key", "delete-item", "duplicate", "type", "string", "empty"]
    for _ in range(20):
        kind = rng.choice(kinds)
        if kind == "extreme" and numbers:
            p, _v = rng.choice(numbers)
            put(doc, p, rng.choice(EXTREMES))
        elif kind == "factor" and numbers:
            p, v = rng.choice(numbers)
            put(doc, p, v * rng.choice(FACTORS))
        elif kind == "vector" and vectors:
            p, v = rng.choice(vectors)
            f = rng.choice(FACTORS + [1e39, 3.5e38])
            axis = rng.randrange(len(v))
            put(doc, p, [x * f if (i == axis or rng.random() < 0.3) else x for i, x in enumerate(v)])
        elif kind == "delete-key" and keyed:
            p, _v = rng.choice(keyed)
            del get(doc, p[:-1])[p[-1]]
            p = p[:-1]
        elif kind == "delete-item" and items:
            p, _v = rng.choice(items)
            del get(doc, p[:-1])[p[-1]]
            p = p[:-1]
        elif kind == "duplicate" and items:
            p, v = rng.choice(items)
            lst = get(doc, p[:-1])
            for _ in range(rng.choice([1, 2, 10, 50, 300])):
                lst.insert(p[-1], json.loads(json.dumps(v)))
        elif kind == "type" and nodes[1:]:
            p, _v = rng.choice(nodes[1:])
            put(doc, p, rng.choice(TYPE_SWAPS))
        elif kind == "string" and strings:
            p, _v = rng.choice(strings)
            others = [s for _, s in strings] + ["", "Nope", "a/b/c", "../x", "#zz", "Level99"]
            put(doc, p, rng.choice(others))
        elif kind == "empty" and containers:
            p, v = rng.choice(containers)
            put(doc, p, [] if isinstance(v, list) else {})
        else:
            continue
        try:
            out, line = dump_with_line(doc, p)
        except (ValueError, KeyError, IndexError, TypeError):
            out, line = json.dumps(doc, indent=2) + "\n", None
        return out, kind, line
    return text, "none", None


def mutate_text(text, rng):
    kind = rng.choice(["truncate", "drop-char", "insert-char", "number", "duplicate-line"])
    if kind == "truncate":
        at = rng.randrange(len(text))
        return text[:at], kind, text[:at].count("\n") + 1
    if kind == "drop-char":
        at = rng.randrange(len(text))
        return text[:at] + text[at + 1:], kind, text[:at].count("\n") + 1
    if kind == "insert-char":
        at = rng.randrange(len(text))
        return text[:at] + rng.choice('{}[],:"0.e-\\ ') + text[at:], kind, text[:at].count("\n") + 1
    if kind == "number":
        runs = list(re.finditer(r"-?\d+(\.\d+)?([eE][-+]?\d+)?", text))
        if runs:
            m = rng.choice(runs)
            return text[: m.start()] + rng.choice(TEXT_NUMBERS) + text[m.end():], kind, text[: m.start()].count("\n") + 1
    lines = text.split("\n")
    i = rng.randrange(len(lines))
    lines.insert(i, lines[i])
    return "\n".join(lines), "duplicate-line", i + 1


LINE_RE = re.compile(r"((?:scenes|assets)/[\w./-]+\.json):(\d+)")
NUM_RE = re.compile(r"-?(?:nan|inf)|-?\d+(?:\.\d+)?(?:e[-+]?\d+)?", re.I)


def last_positions(dump_path):
    """Positions of every body in the last physics step, and whether any step held NaN."""
    nan = False
    last = ""
    try:
        with open(dump_path, "r", errors="replace") as f:
            for line in f:
                if "nan" in line or "inf" in line:
                    nan = True
                last = line
    except OSError:
        return nan, []
    pos = []
    for m in re.finditer(r'"p":\[([^\]]*)\]', last):
        vals = []
        for x in m.group(1).split(","):
            try:
                vals.append(float(x))
            except ValueError:
                vals.append(float("nan"))
        pos.append(vals)
    return nan, pos


def files_read(log):
    return {l[5:].strip() for l in log.split("\n") if l.startswith("Read ")}


def run_game(args, work, cmd, tag):
    """Runs the binary under the caps; returns (rc, stderr, log, report)."""
    log_path, report_path = os.path.join(work, "log-%s.txt" % tag), os.path.join(work, "report-%s.json" % tag)
    cmd = cmd + ["--log", log_path, "--report", report_path]
    env = dict(os.environ)
    if args.sanitized:
        env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=1:allocator_may_return_null=1:hard_rss_limit_mb=%d" % (
            args.memory_mb)
        env["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1"
        wrapped = ["timeout", "-s", "KILL", str(args.timeout)] + cmd
    else:
        wrapped = ["prlimit", "--as=%d" % (args.memory_mb << 20), "timeout", "-s", "KILL", str(args.timeout)] + cmd
    try:
        p = subprocess.run(wrapped, cwd=work, capture_output=True, timeout=args.timeout + 30, env=env)
        rc, err = p.returncode, p.stderr.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        rc, err = -9, ""
    log = ""
    if os.path.exists(log_path):
        with open(log_path, errors="replace") as f:
            log = f.read()
    report = {}
    try:
        with open(report_path) as f:
            report = json.load(f)
    except (OSError, ValueError):
        pass
    return rc, err, log, report, wrapped


def said_in(err, log):
    return [l for l in (err + "\n" + log).split("\n") if l.startswith(("Error: ", "Warning: ", "endzone: ")) or
            (LINE_RE.search(l) and "AddressSanitizer" not in l)]


def fault_of(rc, err):
    """crash, hang or memory cap from how a run ended; None when it ended on its own."""
    rss = "hard rss limit" in err or ("AddressSanitizer" in err and "out of memory" in err)
    if args_sanitized and rss:
        return "memory cap"
    if "AddressSanitizer" in err or "runtime error:" in err:
        return "crash"
    if rc == 137 or rc == -9:
        return "hang"
    if rc < 0 or rc >= 128:  # any signal: an abort (a failed allocation too) is a crash
        return "crash"
    return None


args_sanitized = False


def outcome_runs(args, work, scene, seeds=(1,)):
    """The level played to its end by the autopilot and by nobody, each at the first of `seeds` that gives
    its outcome (winnable and losable are "by some play"). Returns (won, lost, runs)."""
    runs, won, lost = [], False, False
    for want, extra, seconds in (("win", ["--autopilot"], args.win_seconds), ("lose", [], args.lose_seconds)):
        for seed in seeds:
            shutil.rmtree(os.path.join(work, "data-outcome"), ignore_errors=True)
            cmd = [args.binary, "--headless", "--content", work, "--seed", str(seed), "--scene", scene,
                   "--until-outcome", "--data-dir", os.path.join(work, "data-outcome"), "--seconds",
                   str(seconds)] + extra
            run = run_game(args, work, cmd, "%s-%d" % (want, seed))
            runs.append(run)
            if fault_of(run[0], run[1]):
                return won, lost, runs
            if run[3].get("outcome") == want:
                won, lost = (True, lost) if want == "win" else (won, True)
                break
    return won, lost, runs


def run_baseline(args, scene):
    """What the unmutated content says and reads in a scene (None: the start-up chain), and a level's outcomes."""
    work = tempfile.mkdtemp(prefix="fuzz-base-", dir=args.tmp)
    try:
        for d in ("scenes", "assets"):
            shutil.copytree(os.path.join(ROOT, d), os.path.join(work, d))
        seconds = "6" if scene is None else "3"
        cmd = [args.binary, "--headless", "--content", work, "--seed", "0", "--seconds", seconds, "--autopilot",
               "--data-dir", os.path.join(work, "data")]
        if scene is not None:
            cmd[2:2] = ["--scene", scene]
        rc, err, log, report, _ = run_game(args, work, cmd, "main")
        said, read = set(said_in(err, log)), files_read(log)
        won = lost = None
        later = set()
        if scene in LEVELS:
            won, lost, runs = outcome_runs(args, work, scene)
            for r in runs:
                said |= set(said_in(r[1], r[2]))
                read |= files_read(r[2])
            # Played on past the win: the kick offered after it reads its own files.
            on = run_game(args, work, cmd[:cmd.index("--seconds") + 1] + [str(LONG_SECONDS)] +
                          cmd[cmd.index("--seconds") + 2:], "on")
            said |= set(said_in(on[1], on[2]))
            later = files_read(on[2]) - read
        return said, read | later, won, lost, later
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run_case(args, n, files, texts, baseline, readers):
    rng = random.Random(n)
    rel = rng.choice(files)
    orig = texts[rel]
    if rng.random() < 0.7:
        new, kind, line = mutate_tree(orig, rng)
    else:
        new, kind, line = mutate_text(orig, rng)
    scene = scene_for(rel, readers, rng)
    work = tempfile.mkdtemp(prefix="fuzz-%d-" % n, dir=args.tmp)
    try:
        for d in ("scenes", "assets"):
            shutil.copytree(os.path.join(ROOT, d), os.path.join(work, d))
        with open(os.path.join(work, rel), "w") as f:
            f.write(new)
        seconds = "6" if scene is None else "3"
        if rel in baseline.get(scene, (0, 0, 0, 0, set()))[4]:
            seconds = str(LONG_SECONDS)
        cmd = [args.binary, "--headless", "--content", work, "--seed", str(n), "--seconds", seconds,
               "--autopilot", "--data-dir", os.path.join(work, "data"), "--dump-physics",
               os.path.join(work, "dump.jsonl")]
        if scene is not None:
            cmd[2:2] = ["--scene", scene]
        rc, err, log, report, wrapped = run_game(args, work, cmd, "main")
        base_said, _read, won, lost, _later = baseline.get(scene, (set(), set(), None, None, set()))
        # What the unmutated scene says as well is not about the change.
        said = [l for l in said_in(err, log) if l not in base_said]
        read = files_read(log)
        nan, pos = last_positions(os.path.join(work, "dump.jsonl"))
        outcome = fault_of(rc, err)
        if outcome:
            pass
        elif said:
            outcome = "clear error"
        elif nan:
            outcome = "broken: NaN"
        elif any(any(abs(x) > WORLD or x != x for x in v) for v in pos):
            outcome = "broken: far"
        elif report.get("scene") in CHAIN:
            outcome = "broken: stuck"
        else:
            outcome = "sound run"
        if outcome == "sound run" and scene in LEVELS and (won or lost):
            case_won, case_lost, runs = outcome_runs(args, work, scene, OUTCOME_SEEDS)
            said = []
            for r in runs:
                read |= files_read(r[2])
                said += [l for l in said_in(r[1], r[2]) if l not in base_said]
            faulty = [r for r in runs if fault_of(r[0], r[1])]
            if faulty:
                outcome = fault_of(faulty[0][0], faulty[0][1])
                rc, err, wrapped = faulty[0][0], faulty[0][1], faulty[0][4]
            elif said:
                outcome = "clear error"
            elif won and not case_won:
                outcome, wrapped = "broken: unwinnable", runs[0][4]
            elif lost and not case_lost:
                outcome, wrapped = "broken: unlosable", runs[-1][4]
            else:
                outcome = "sound run"
        # A change the run never read tells nothing (the build list is read before the log opens).
        if rel not in read and rel != "scenes/build.json" and outcome in ("clear error", "sound run") and not any(
                rel in l for l in said):
            outcome = "not read"
        near = None
        if outcome == "clear error" and line is not None:
            lines = [int(m.group(2)) for l in said for m in LINE_RE.finditer(l) if m.group(1) == rel]
            if lines:
                near = min(abs(x - line) for x in lines) <= 3
        if outcome not in ("clear error", "sound run", "not read") and args.out:
            keep = os.path.join(args.out, "%s-%d" % (outcome.replace(": ", "-").replace(" ", "-"), n))
            os.makedirs(keep, exist_ok=True)
            shutil.copy(os.path.join(work, rel), os.path.join(keep, os.path.basename(rel)))
            with open(os.path.join(keep, "case.txt"), "w") as f:
                f.write("file: %s\nscene: %s\nmutation: %s\nline: %s\nrc: %s\ncommand: %s\n\n%s\n" % (
                    rel, scene, kind, line, rc, " ".join(wrapped), err[-4000:]))
        if args.keep:
            shutil.copytree(work, args.keep, dirs_exist_ok=True)
        return n, rel, kind, outcome, near, said[:1]
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    global ROOT
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--binary", default=os.path.join(ROOT, "build/test/endzone"))
    ap.add_argument("--cases", type=int, default=1000)
    ap.add_argument("--first", type=int, default=0)
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--timeout", type=int, default=20, help="seconds per case before it counts as a hang")
    ap.add_argument("--memory-mb", type=int, default=2048, help="memory cap per case")
    ap.add_argument("--sanitized", action="store_true", help="an ASan+UBSan build: cap memory through ASan")
    ap.add_argument("--out", default=None, help="where failing cases are kept")
    ap.add_argument("--keep", default=None, help="copy the (last) case's content tree here")
    ap.add_argument("--tmp", default=None, help="folder for the cases' content trees")
    ap.add_argument("--content", default=None,
                    help="the content tree to mutate (default: this checkout); keep it still while a run lasts")
    ap.add_argument("--verbose", action="store_true", help="one line per case")
    ap.add_argument("--win-seconds", type=int, default=150, help="game seconds the autopilot has to win a level")
    ap.add_argument("--lose-seconds", type=int, default=90, help="game seconds a level has to beat an idle player")
    args = ap.parse_args()
    global args_sanitized
    args_sanitized = args.sanitized
    if args.content:
        ROOT = os.path.abspath(args.content)
    args.binary = os.path.abspath(args.binary)
    if args.out is None:
        args.out = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "build/fuzz",
                                os.path.basename(os.path.dirname(args.binary)))
    files = content_files()
    texts = {}
    for rel in files:
        with open(os.path.join(ROOT, rel)) as f:
            texts[rel] = f.read()
    counts, near, total_lines = {}, 0, 0
    by_file = {}
    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        scenes = [None] + [os.path.basename(f)[:-5] for f in files if f.startswith("scenes/") and f.count("/") == 1
                           and f != "scenes/build.json"]
        runs = list(pool.map(lambda sc: run_baseline(args, sc), scenes))
        baseline = dict(zip(scenes, runs))
        readers = {}
        for sc, (_said, read, _won, _lost, _later) in baseline.items():
            for rel in read:
                readers.setdefault(rel, set()).add(sc)
        unread = [f for f in files if f not in readers and f != "scenes/build.json"]
        files = [f for f in files if f in readers or f == "scenes/build.json"]
        print("never read by an unmutated run, so not mutated: " + (", ".join(unread) or "none"), file=sys.stderr)
        print("levels held to a win: %s; to a loss: %s" % (
            " ".join(sc for sc in LEVELS if baseline.get(sc, (0, 0, 0, 0, 0))[2]) or "none",
            " ".join(sc for sc in LEVELS if baseline.get(sc, (0, 0, 0, 0, 0))[3]) or "none"), file=sys.stderr, flush=True)
        futures = [pool.submit(run_case, args, n, files, texts, baseline, readers)
                   for n in range(args.first, args.first + args.cases)]
        for i, fut in enumerate(futures):
            n, rel, kind, outcome, ok_line, first = fut.result()
            counts[outcome] = counts.get(outcome, 0) + 1
            kind_of = "build list" if rel.endswith("build.json") else (
                "prefab" if "/prefabs/" in rel else "animator" if rel.startswith("assets/") else "scene")
            if ok_line is not None:
                total_lines += 1
                near += 1 if ok_line else 0
            if outcome != "not read":
                by_file.setdefault(kind_of, 0)
                by_file[kind_of] += 1
            if args.verbose or outcome not in ("clear error", "sound run", "not read"):
                print("case %d %s %s: %s %s" % (n, rel, kind, outcome, first[0] if first else ""), flush=True)
            if (i + 1) % 1000 == 0:
                print("... %d cases" % (i + 1), file=sys.stderr, flush=True)
    order = ["clear error", "sound run", "broken: NaN", "broken: far", "broken: stuck", "broken: unwinnable",
             "broken: unlosable", "crash", "hang", "memory cap"]
    print("\n| outcome | cases |\n|---|---:|")
    for k in order:
        print("| %s | %d |" % (k, counts.get(k, 0)))
    print("| total | %d |" % sum(v for k, v in counts.items() if k != "not read"))
    print("\nnot counted, the mutated file never read: %d" % counts.get("not read", 0))
    print("\nfiles mutated: " + ", ".join("%s %d" % kv for kv in sorted(by_file.items())))
    if total_lines:
        print("errors naming the mutated file's line: %d, within 3 lines of the change: %d" % (total_lines, near))
    bad = sum(counts.get(k, 0) for k in order[2:])
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
