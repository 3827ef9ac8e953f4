#!/usr/bin/env bash
# The ragdoll cost side by side, interleaved on one core: bench/ragdolls
# (our rig, and plain Bullet doing the same job), the anchor's plain Bullet
# and its Godot 3.2 run, for each N, REPS times; then a table of ms per 20 ms
# step and of microseconds per body (min / median / max).
#
# Usage: tools/ragdoll_compare.sh [BUILD_DIR]       (default build/test)
# Environment: REPS=5 CPU=2 NS="1 8 16 32 64" SIM_SECONDS=30 (the anchor's
# runs) MIN_TIME=2 (seconds per bench/ragdolls case)
# ANCHOR=../shared/anchors/ragdoll-bench beside the repository (copied to a scratch
# folder first).
# ENGINES="ours bullet godot" (any of ours, bullet, godot, jolt; ours is
# bench/ragdolls's OurStep and PlainStep). Jolt is the anchor's Jolt Physics
# program, built from its source in the scratch folder (a few minutes), or
# JOLT_BIN=path to one built already.
# Needs libbullet-dev; godot3-server for godot.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/test}"
REPS=${REPS:-5}
CPU=${CPU:-2}
NS=${NS:-"1 8 16 32 64"}
SIM_SECONDS=${SIM_SECONDS:-30}
MIN_TIME=${MIN_TIME:-2}
# Beside the repository; from a worktree, beside the repository it belongs to.
common="$(git -C "$root" rev-parse --path-format=absolute --git-common-dir 2>/dev/null || echo "$root/.git")"
ANCHOR=${ANCHOR:-$(dirname "$common")/../shared/anchors/ragdoll-bench}
bench="$build/bench/ragdolls"
[ -x "$bench" ] || { echo "ragdoll_compare: $bench: not built (cmake --build $build --target bench_ragdolls)" >&2; exit 1; }
[ -d "$ANCHOR" ] || { echo "ragdoll_compare: $ANCHOR: no anchor folder (set ANCHOR=)" >&2; exit 1; }
ENGINES=${ENGINES:-"ours bullet godot"}
has() { [[ " $ENGINES " == *" $1 "* ]]; }
if has godot; then
  command -v godot3-server >/dev/null || { echo "ragdoll_compare: godot3-server is not installed" >&2; exit 1; }
fi

scratch="$(mktemp -d /tmp/ragdoll-compare.XXXXXX)"
cp -r "$ANCHOR" "$scratch/anchor"
chmod -R u+w "$scratch/anchor"
"$scratch/anchor/bullet/build.sh"
jolt="${JOLT_BIN:-}"
if has jolt && [ -z "$jolt" ]; then
  mkdir -p "$scratch/src"
  tar -xJf "$scratch/anchor/jolt/JoltPhysics-5.5.0.tar.xz" -C "$scratch/src"
  "$scratch/anchor/jolt/build.sh" "$scratch/src/JoltPhysics-5.5.0" >&2
  jolt="$scratch/anchor/jolt/bench_jolt"
fi
out="$scratch/results.txt"
pin="taskset -c $CPU"
echo "results in $out" >&2

for rep in $(seq 1 "$REPS"); do
  for n in $NS; do
    has ours && $pin "$bench" --benchmark_filter="^(OurStep|PlainStep)/$n\$" --benchmark_min_time="$MIN_TIME" \
      --benchmark_format=json 2>/dev/null | python3 -c '
import json, sys
for b in json.load(sys.stdin)["benchmarks"]:
    name, n = b["name"].split("/")
    print("RESULT engine=%s N=%s bodies=%d ms_per_step=%.4f fallen=%d err_mm=%.1f" % (
        {"OurStep": "ours", "PlainStep": "plain"}[name], n, b["bodies"] - (1 if name == "PlainStep" else 0),
        b["real_time"] / 1000.0, b["fallen"], b["err_mm"]))' | tee -a "$out"
    has bullet && $pin "$scratch/anchor/bullet/bench_bullet" "$n" "$SIM_SECONDS" | grep RESULT | tee -a "$out"
    has jolt && (cd "$scratch/anchor/jolt" && $pin "$jolt" "$n" "$SIM_SECONDS") | grep RESULT | tee -a "$out"
    has godot && BENCH_SECONDS=$SIM_SECONDS $pin "$scratch/anchor/godot/run_godot.sh" "$n" 2>/dev/null | grep RESULT | tee -a "$out"
  done
done

python3 - "$out" <<'EOF'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    kv = dict(t.split("=", 1) for t in line.split()[1:] if "=" in t)
    rows.setdefault((kv["engine"], int(kv["N"])), []).append(kv)
names = {"ours": "bench OurStep", "plain": "bench PlainStep", "bullet": "anchor Bullet", "jolt": "anchor Jolt",
         "godot": "Godot 3.2"}
engines = [e for e in names if any(k[0] == e for k in rows)]
def span(vals, fmt):
    return "%s (%s-%s)" % (fmt % statistics.median(vals), fmt % min(vals), fmt % max(vals))
print("ms per 20 ms step, median (min-max):\n")
print("| N | " + " | ".join(names[e] for e in engines) + " |")
print("|---" * (len(engines) + 1) + "|")
for n in sorted({n for (_, n) in rows}):
    cells = []
    for e in engines:
        r = rows.get((e, n), [])
        cells.append(span([float(x["ms_per_step"]) for x in r], "%.3f") if r else "-")
    print("| %d | %s |" % (n, " | ".join(cells)))
# Ratios per body of runs made side by side in the same repetition.
pairs = [(a, b) for a, b in [("ours", "bullet"), ("ours", "jolt"), ("jolt", "bullet"), ("godot", "ours"),
                             ("plain", "bullet")] if a in engines and b in engines]
print("\nmicroseconds per body per step, median (min-max); then the ratios per body of runs made")
print("side by side in the same repetition, median (min-max), which cancel the machine's drift:\n")
print("| N | " + " | ".join(engines) + " | " + " | ".join("%s / %s" % p for p in pairs) + " | fallen (" +
      ", ".join(engines) + ") |")
print("|---" * (len(engines) + len(pairs) + 2) + "|")
for n in sorted({n for (_, n) in rows}):
    per = {e: [1000 * float(x["ms_per_step"]) / int(x["bodies"]) for x in rows.get((e, n), [])] for e in engines}
    if not all(per.values()):
        continue
    reps = min(len(v) for v in per.values())
    ratio = lambda a, b: span([per[a][k] / per[b][k] for k in range(reps)], "%.2f")
    fallen = ", ".join(str(max(int(x["fallen"]) for x in rows[(e, n)])) for e in engines)
    print("| %d | %s | %s | %s |" % (n, " | ".join(span(per[e], "%.2f") for e in engines),
                                    " | ".join(ratio(a, b) for a, b in pairs), fallen))
EOF
