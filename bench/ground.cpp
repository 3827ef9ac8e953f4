// How deep body parts go into the ground: runs levels headless with the
// autopilot, as `endzone --headless --scene LevelN --seed S --autopilot
// --ads off --seconds 60` does, and after every physics step looks at the
// centre of every ragdoll body part. Prints, per run, the lowest centre, the
// part and when, and how many samples (part x step) were below -0.1 m; then
// the totals. The field's top is at 0; a resting part's centre is its radius
// above it (5 to 12 cm).
//
// Each run is a child process of its own (bench/level_runs.h).
//
// Usage: bench/ground [--levels 1-15] [--seeds 1-5] [--seconds 60] [--below -0.1]
//                     [--jobs 1] [--trace on]   (every sample below, with the rig's state)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/level_runs.h"
#include "platform/engine.h"
#include "platform/physics.h"
#include "platform/ragdoll.h"

namespace endzone {
namespace {

struct Sample {
  float y = 1e9f;
  std::string part;
  float time = 0;
};

struct RunStats {
  Sample lowest;      // of the parts' centres
  Sample lowestSkin;  // of the parts' surfaces: how far into the ground they reach
  long below = 0;
  long samples = 0;
};

RunStats g_run;
float g_below = -0.1f;
bool g_trace = false;

const char* StateName(const RagdollRig& rig) {
  if (rig.currentMode() == RagdollMode::Kinematic) return "kinematic";
  if (rig.state() == RagdollState::Frozen) return "frozen";
  if (rig.state() == RagdollState::Dead) return "dead";
  for (RigBehaviour* b : rig.behaviours())
    if (auto* balance = dynamic_cast<BalanceBehaviour*>(b)) {
      switch (balance->state()) {
        case BalanceState::Puppet:
          return "puppet";
        case BalanceState::Unpinned:
          return "unpinned";
        case BalanceState::GetUp:
          return "getting up";
      }
    }
  return "active";
}

// The lowest point of a bone's capsule: its inner segment's lower end, less
// the radius.
float LowestPoint(const Transform& bone, Bone b) {
  const BoneDef& def = BoneInfo(b);
  const float len = def.tip.magnitude();
  const Vector3 dir = len > 1e-6f ? def.tip / len : Vector3::zero();
  const float inset = std::min(def.radius, 0.5f * len);
  const Vector3 a = bone.TransformPoint(dir * inset), e = bone.TransformPoint(def.tip - dir * inset);
  return std::min(a.y, e.y) - def.radius;
}

// After the physics system's step: every rig's body parts, where they are.
class GroundProbe final : public System {
 public:
  void SceneLoaded(const Scene&) override { rigs_.clear(); }
  void FixedStep(float) override {
    if (rigs_.empty()) {
      std::vector<RagdollRig*> found;
      Object::FindObjectsOfType(found);
      rigs_.assign(found.begin(), found.end());
    }
    if (g_trace) {
      joints_.clear();
      Object::FindObjectsOfType(joints_);
    }
    for (const Ref<RagdollRig>& r : rigs_) {
      const RagdollRig* rig = r.get();
      if (!rig || !rig->built() || rig->currentMode() == RagdollMode::Disabled) continue;
      for (int b = 0; b < kBoneCount; ++b) {
        const Rigidbody* body = rig->body(Bone(b));
        if (!body || !body->enabled()) continue;
        const float y = body->worldCenterOfMass().y;
        const float skin = LowestPoint(*body->transform(), Bone(b));
        ++g_run.samples;
        if (y < g_below) {
          ++g_run.below;
          if (g_trace) Trace(*rig, *body, y);
        }
        if (y < g_run.lowest.y)
          g_run.lowest = {y, rig->gameObject()->name + "/" + body->gameObject()->name, float(Time::time())};
        if (skin < g_run.lowestSkin.y)
          g_run.lowestSkin = {skin, rig->gameObject()->name + "/" + body->gameObject()->name, float(Time::time())};
      }
    }
  }

 private:
  // A sample below, with what holds the rig: its hands' grabs, grabs on it.
  void Trace(const RagdollRig& rig, const Rigidbody& body, float y) {
    int holding = 0, held = 0;
    for (ConfigurableJoint* j : joints_) {
      const Rigidbody* a = j->body();
      const Rigidbody* c = j->connectedBody.get();
      for (int b = 0; b < kBoneCount; ++b) {
        holding += a == rig.body(Bone(b));
        held += c == rig.body(Bone(b));
      }
    }
    const Vector3 at = body.worldCenterOfMass();
    std::printf("  %.2f s %s/%s centre %.3f m at x %.1f z %.1f, %s, %.1f m/s, holds %d, held by %d\n",
                double(Time::time()), rig.gameObject()->name.c_str(), body.gameObject()->name.c_str(), double(y),
                double(at.x), double(at.z), StateName(rig), double(body.velocity().magnitude()), holding, held);
  }
  std::vector<Ref<RagdollRig>> rigs_;
  std::vector<ConfigurableJoint*> joints_;
};

}  // namespace

ENDZONE_SYSTEM(GroundProbe, SystemOrder::Physics + 1);

}  // namespace endzone

int main(int argc, char** argv) {
  using namespace endzone;
  bench::RunSettings runs;
  if (argc % 2 == 0) {
    std::fprintf(stderr, "ground: %s: a flag without its value\n", argv[argc - 1]);
    return 2;
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    bool known = false, ok = runs.Take(flag, argv[i + 1], known);
    if (!known) {
      ok = true;
      if (flag == "--below")
        g_below = float(std::atof(argv[i + 1]));
      else if (flag == "--trace")
        g_trace = std::string(argv[i + 1]) == "on";
      else
        ok = false;
    }
    if (!ok) {
      std::fprintf(stderr,
                   "ground: %s %s: expected --levels A-B, --seeds A-B, --seconds S, --jobs N, --below Y or "
                   "--trace on|off\n",
                   argv[i], argv[i + 1]);
      return 2;
    }
  }
  std::printf(
      "| level | seed | lowest centre (m) | part | at (s) | centres below %.2f m | lowest surface (m) | part | at (s) "
      "|\n|---|---|---|---|---|---|---|---|---|\n",
      double(g_below));
  std::fflush(stdout);
  long totalBelow = 0, totalSamples = 0;
  double deepest = 1e9, deepestSkin = 1e9;
  std::string deepestPart, deepestSkinPart;
  int failed = 0;
  bench::ForEachRun(
      runs.Runs(), runs.jobs,
      [&](const bench::LevelRun& run, const std::string& data) {
        Options o = bench::HeadlessOptions(run, runs.seconds, data);
        o.autopilot = true;
        const int rc = RunGame(o);
        std::printf("RESULT %ld %ld %.4f %.2f %.4f %.2f %s %s\n", g_run.below, g_run.samples, double(g_run.lowest.y),
                    double(g_run.lowest.time), double(g_run.lowestSkin.y), double(g_run.lowestSkin.time),
                    g_run.lowest.part.c_str(), g_run.lowestSkin.part.c_str());
        return rc;
      },
      [&](const bench::LevelRun& run, const std::vector<std::string>& lines, bool ok) {
        bool got = false;
        for (const std::string& line : lines) {
          if (line.rfind("RESULT ", 0) != 0) {
            std::printf("%s\n", line.c_str());
            continue;
          }
          long below = 0, samples = 0;
          double y = 0, t = 0, skin = 0, ts = 0;
          char part[256] = "", skinPart[256] = "";
          if (!ok || std::sscanf(line.c_str(), "RESULT %ld %ld %lf %lf %lf %lf %255s %255s", &below, &samples, &y, &t,
                                 &skin, &ts, part, skinPart) != 8)
            break;
          got = true;
          std::printf("| %d | %d | %.3f | %s | %.2f | %ld | %.3f | %s | %.2f |\n", run.level, run.seed, y, part, t,
                      below, skin, skinPart, ts);
          totalBelow += below;
          totalSamples += samples;
          if (y < deepest) deepest = y, deepestPart = part;
          if (skin < deepestSkin) deepestSkin = skin, deepestSkinPart = skinPart;
        }
        if (!got) {
          std::printf("| %d | %d | did not run | | | | | | |\n", run.level, run.seed);
          ++failed;
        }
      });
  std::printf("\nall runs: lowest centre %.3f m (%s), %ld of %ld centres below %.2f m; lowest surface %.3f m (%s)\n",
              deepest, deepestPart.c_str(), totalBelow, totalSamples, double(g_below), deepestSkin,
              deepestSkinPart.c_str());
  return failed ? 1 : 0;
}
