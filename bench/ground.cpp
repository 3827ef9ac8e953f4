// How deep body parts go into the ground: runs levels headless with the
// autopilot, as `endzone --headless --scene LevelN --seed S --autopilot
// --ads off --seconds 60` does, and after every physics step looks at the
// centre of every ragdoll body part. Prints, per run, the lowest centre, the
// part and when, and how many samples (part x step) were below -0.1 m; then
// the totals. The field's top is at 0; a resting part's centre is its radius
// above it (5 to 12 cm).
//
// Each run is a child process of its own, as a run of the game binary is.
//
// Usage: bench/ground [--levels 1-15] [--seeds 1-5] [--seconds 60] [--below -0.1]
//                     [--jobs 1] [--trace on]   (every sample below, with the rig's state)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "app/options.h"
#include "app/runner.h"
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

bool Range(const char* arg, int& lo, int& hi) {
  return std::sscanf(arg, "%d-%d", &lo, &hi) == 2 || (std::sscanf(arg, "%d", &lo) == 1 && (hi = lo, true));
}

}  // namespace

ENDZONE_SYSTEM(GroundProbe, SystemOrder::Physics + 1);

}  // namespace endzone

namespace endzone {
namespace {

// One run in a child process of its own, so no run inherits another's
// statics: the figures are the game binary's. The child writes its trace
// lines and its result line to `out`.
void RunOne(int level, int seed, double seconds, const std::string& out) {
  std::FILE* f = std::freopen(out.c_str(), "w", stdout);
  if (!f) std::_Exit(3);
  const std::filesystem::path data = out + ".data";
  std::filesystem::create_directories(data);
  Options o;
  o.headless = true;
  o.scene = "Level" + std::to_string(level);
  o.seed = uint64_t(seed);
  o.seedSet = true;
  o.autopilot = true;
  o.ads = "off";
  o.seconds = seconds;
  o.dataDir = data.string();
  o.mute = true;
  LogSinks::SetVerbose(false);
  const int rc = RunGame(o);
  std::printf("RESULT %d %d %d %ld %ld %.4f %.2f %.4f %.2f %s %s\n", rc, level, seed, g_run.below, g_run.samples,
              double(g_run.lowest.y), double(g_run.lowest.time), double(g_run.lowestSkin.y),
              double(g_run.lowestSkin.time), g_run.lowest.part.c_str(), g_run.lowestSkin.part.c_str());
  std::fflush(stdout);
  std::filesystem::remove_all(data);
  std::_Exit(rc == 0 ? 0 : 1);
}

}  // namespace
}  // namespace endzone

int main(int argc, char** argv) {
  using namespace endzone;
  int l0 = 1, l1 = 15, s0 = 1, s1 = 5, jobs = 1;
  double seconds = 60;
  if (argc % 2 == 0) {
    std::fprintf(stderr, "ground: %s: a flag without its value\n", argv[argc - 1]);
    return 2;
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    bool ok = true;
    if (flag == "--levels")
      ok = Range(argv[i + 1], l0, l1);
    else if (flag == "--seeds")
      ok = Range(argv[i + 1], s0, s1);
    else if (flag == "--seconds")
      ok = (seconds = std::atof(argv[i + 1])) > 0;
    else if (flag == "--below")
      g_below = float(std::atof(argv[i + 1]));
    else if (flag == "--trace")
      g_trace = std::string(argv[i + 1]) == "on";
    else if (flag == "--jobs")
      ok = (jobs = std::atoi(argv[i + 1])) > 0;
    else
      ok = false;
    if (!ok) {
      std::fprintf(stderr,
                   "ground: %s: expected --levels A-B, --seeds A-B, --seconds S, --below Y, --trace on|off or "
                   "--jobs N\n",
                   argv[i]);
      return 2;
    }
  }
  struct Run {
    int level, seed;
    std::string out;
    pid_t pid = 0;
  };
  const std::string scratch =
      (std::filesystem::temp_directory_path() / ("ground-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(scratch);
  std::vector<Run> runs;
  for (int level = l0; level <= l1; ++level)
    for (int seed = s0; seed <= s1; ++seed)
      runs.push_back({level, seed, scratch + "/L" + std::to_string(level) + "s" + std::to_string(seed) + ".txt"});

  std::printf(
      "| level | seed | lowest centre (m) | part | at (s) | centres below %.2f m | lowest surface (m) | part | at (s) "
      "|\n|---|---|---|---|---|---|---|---|---|\n",
      double(g_below));
  std::fflush(stdout);
  long totalBelow = 0, totalSamples = 0;
  double deepest = 1e9, deepestSkin = 1e9;
  std::string deepestPart, deepestSkinPart;
  int failed = 0;
  size_t next = 0, printed = 0;
  int running = 0;
  while (printed < runs.size()) {
    while (running < jobs && next < runs.size()) {
      Run& r = runs[next++];
      r.pid = fork();
      if (r.pid == 0) RunOne(r.level, r.seed, seconds, r.out);
      if (r.pid < 0) {
        std::perror("ground: fork");
        return 1;
      }
      ++running;
    }
    // In order: wait for the oldest run still unprinted.
    Run& r = runs[printed++];
    int status = 0;
    waitpid(r.pid, &status, 0);
    --running;
    std::ifstream in(r.out);
    std::string line;
    bool got = false;
    while (std::getline(in, line)) {
      if (line.rfind("RESULT ", 0) != 0) {
        std::printf("%s\n", line.c_str());
        continue;
      }
      int rc = 0, level = 0, seed = 0;
      long below = 0, samples = 0;
      double y = 0, t = 0, skin = 0, ts = 0;
      char part[256] = "", skinPart[256] = "";
      if (std::sscanf(line.c_str(), "RESULT %d %d %d %ld %ld %lf %lf %lf %lf %255s %255s", &rc, &level, &seed, &below,
                      &samples, &y, &t, &skin, &ts, part, skinPart) != 11 ||
          rc != 0)
        break;
      got = true;
      std::printf("| %d | %d | %.3f | %s | %.2f | %ld | %.3f | %s | %.2f |\n", level, seed, y, part, t, below, skin,
                  skinPart, ts);
      totalBelow += below;
      totalSamples += samples;
      if (y < deepest) deepest = y, deepestPart = part;
      if (skin < deepestSkin) deepestSkin = skin, deepestSkinPart = skinPart;
    }
    if (!got) {
      std::printf("| %d | %d | did not run | | | | | | |\n", r.level, r.seed);
      ++failed;
    }
    std::fflush(stdout);
  }
  std::filesystem::remove_all(scratch);
  std::printf("\nall runs: lowest centre %.3f m (%s), %ld of %ld centres below %.2f m; lowest surface %.3f m (%s)\n",
              deepest, deepestPart.c_str(), totalBelow, totalSamples, double(g_below), deepestSkin,
              deepestSkinPart.c_str());
  return failed ? 1 : 0;
}
