// How bodies lie once they are down: runs levels headless with no input (the
// player who does nothing is tackled and loses), holding the stick forward
// (he runs into whatever is ahead) or with the autopilot, as `endzone --headless --scene LevelN --seed S --ads off
// --seconds 60` does, and after every physics step looks at the rigs.
//
// Per run, in its first scene (a retry or the next level is another attempt):
// - the runner from the moment the loss popup shows, over --watch seconds:
//   how often his body parts are struck anew (at 1 m/s or more) by a hazard
//   (a moving kinematic body) or by another character's body part; and from
//   half a second on, when he has landed, how far his pelvis is moved and
//   his limbs' mean and largest speed;
// - every other lying character (balance "Unpinned" for a second or more,
//   pelvis slower than 0.5 m/s): its limbs' mean speed and the 90th
//   percentile. Limbs are the arms and legs, hands included.
// Then the totals. Each run is a child process of its own
// (bench/level_runs.h).
//
// Usage: bench/lying [--player none|forward|autopilot] [--levels 1-15] [--seeds 1-5]
//                    [--seconds 60] [--watch 3] [--jobs 1] [--trace on]   (every hit behind the popup)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/level_runs.h"
#include "platform/engine.h"
#include "platform/physics.h"
#include "platform/ragdoll.h"
#include "player/PlayerTrigger.h"
#include "ui/GameplayUI.h"

namespace endzone {
namespace {

constexpr Bone kLimbs[] = {Bone::LeftUpperArm,  Bone::LeftLowerArm, Bone::LeftHand,     Bone::RightUpperArm,
                           Bone::RightLowerArm, Bone::RightHand,    Bone::LeftUpperLeg, Bone::LeftLowerLeg,
                           Bone::RightUpperLeg, Bone::RightLowerLeg};
constexpr float kLyingAfter = 1.0f;  // seconds down before a body counts as lying
constexpr float kStillPelvis = 0.5f;
constexpr float kLanded = 0.5f;    // seconds after the popup shows
constexpr float kHitSpeed = 1.0f;  // a touch this fast or faster is a hit, slower is lying against

double g_watch = 3.0;
bool g_trace = false;

struct Stats {
  double popupAt = -1;
  int hazardHits = 0, characterHits = 0;
  double pelvisMoved = 0;
  double runnerLimbSum = 0, runnerLimbMax = 0;
  long runnerLimbSamples = 0;
  std::vector<float> lyingLimb;  // one per limb and step of a lying character
};
Stats g_stats;

BalanceBehaviour* BalanceOf(const RagdollRig& rig) {
  for (RigBehaviour* b : rig.behaviours())
    if (auto* balance = dynamic_cast<BalanceBehaviour*>(b)) return balance;
  return nullptr;
}

class LyingProbe final : public System, public PhysicsStepListener {
 public:
  // Only the first scene: a retry or the next level is another attempt.
  void SceneLoaded(const Scene&) override {
    if (++scenes_ > 1) {
      if (PhysicsWorld* w = Engine::Get().GetSystem<PhysicsWorld>()) w->RemoveListener(this);
      return;
    }
    rigs_.clear();
    down_.clear();
    if (PhysicsWorld* w = Engine::Get().GetSystem<PhysicsWorld>()) {
      w->RemoveListener(this);
      w->AddListener(this);
    }
  }

  void FixedStep(float dt) override {
    if (scenes_ != 1) return;
    PlayerTrigger* player = PlayerTrigger::instance.get();
    RagdollRig* runner = player ? player->ownPupMaster.get() : nullptr;
    if (rigs_.empty()) {
      std::vector<RagdollRig*> found;
      Object::FindObjectsOfType(found);
      rigs_.assign(found.begin(), found.end());
      down_.assign(rigs_.size(), 0.0f);
    }
    if (runner && g_stats.popupAt < 0 && PopupShown()) g_stats.popupAt = Time::time();
    // Half a second on, a body that fell has landed: from then on it should
    // lie where it is, its limbs coming to rest.
    if (runner && Watching() && Time::time() >= g_stats.popupAt + kLanded) {
      const Vector3 pelvis = runner->body(Bone::Hips)->worldCenterOfMass();
      if (!landed_) landed_ = true, pelvisAt_ = pelvis;
      g_stats.pelvisMoved = std::max(g_stats.pelvisMoved, double(Vector3::Distance(pelvis, pelvisAt_)));
      for (Bone b : kLimbs) {
        const double v = runner->body(b)->velocity().magnitude();
        g_stats.runnerLimbSum += v;
        g_stats.runnerLimbMax = std::max(g_stats.runnerLimbMax, v);
        ++g_stats.runnerLimbSamples;
      }
    }
    for (size_t i = 0; i < rigs_.size(); ++i) {
      const RagdollRig* rig = rigs_[i].get();
      const BalanceBehaviour* balance = rig ? BalanceOf(*rig) : nullptr;
      if (!rig || rig == runner || !balance || rig->currentMode() != RagdollMode::Active ||
          balance->state() != BalanceState::Unpinned) {
        down_[i] = 0.0f;
        continue;
      }
      down_[i] += dt;
      if (down_[i] < kLyingAfter || rig->body(Bone::Hips)->velocity().magnitude() > kStillPelvis) continue;
      for (Bone b : kLimbs) g_stats.lyingLimb.push_back(rig->body(b)->velocity().magnitude());
    }
  }

  void ContactEntered(Collider* self, const Collision& collision) override {
    PlayerTrigger* player = PlayerTrigger::instance.get();
    RagdollRig* runner = player ? player->ownPupMaster.get() : nullptr;
    if (scenes_ != 1 || !runner || !Watching() || !self || !collision.collider) return;
    auto partOfRunner = [&](Collider* c) {
      const auto* r = c->GetComponent<MuscleHitReceiver>();
      return r && r->rig.get() == runner;
    };
    Collider* other = collision.collider;
    if (partOfRunner(other)) std::swap(self, other);
    if (!partOfRunner(self) || partOfRunner(other)) return;
    if (collision.relativeVelocity.magnitude() < kHitSpeed) return;
    const auto* receiver = other->GetComponent<MuscleHitReceiver>();
    const Rigidbody* body = other->attachedRigidbody();
    if (g_trace)
      std::printf("  %.2f s %s struck by %s at %.1f m/s\n", double(Time::time()), self->name().c_str(),
                  receiver ? (receiver->rig->name() + "/" + other->name()).c_str() : other->name().c_str(),
                  double(collision.relativeVelocity.magnitude()));
    if (receiver)
      ++g_stats.characterHits;
    else if (body && body->isKinematic())
      ++g_stats.hazardHits;
  }

 private:
  static bool PopupShown() {
    const GameplayUI* ui = GameplayUI::inst.get();
    if (!ui) return false;
    const GameObject* lose = ui->losePopup.get();
    const GameObject* revive = ui->revivePopup.get();
    return (lose && lose->activeInHierarchy()) || (revive && revive->activeInHierarchy());
  }
  static bool Watching() { return g_stats.popupAt >= 0 && Time::time() <= g_stats.popupAt + g_watch; }

  std::vector<Ref<RagdollRig>> rigs_;
  std::vector<float> down_;
  Vector3 pelvisAt_;
  bool landed_ = false;
  int scenes_ = 0;
};

}  // namespace

ENDZONE_SYSTEM(LyingProbe, SystemOrder::Physics + 1);

}  // namespace endzone

int main(int argc, char** argv) {
  using namespace endzone;
  bench::RunSettings runs;
  std::string player = "none";
  if (argc % 2 == 0) {
    std::fprintf(stderr, "lying: %s: a flag without its value\n", argv[argc - 1]);
    return 2;
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i], value = argv[i + 1];
    bool known = false, ok = runs.Take(flag, argv[i + 1], known);
    if (!known) {
      ok = true;
      if (flag == "--player" && (value == "none" || value == "forward" || value == "autopilot"))
        player = value;
      else if (flag == "--trace")
        g_trace = value == "on";
      else if (flag == "--watch")
        ok = (g_watch = std::atof(argv[i + 1])) > 0;
      else
        ok = false;
    }
    if (!ok) {
      std::fprintf(stderr,
                   "lying: %s %s: expected --player none|forward|autopilot, --levels A-B, --seeds A-B, --seconds S, "
                   "--watch S, --trace on|off or --jobs N\n",
                   argv[i], argv[i + 1]);
      return 2;
    }
  }
  std::printf(
      "| level | seed | popup at (s) | hazard hits | character hits | pelvis moved (m) | runner's limbs mean / max "
      "(m/s) | lying others' limbs mean / p90 (m/s) | samples |\n|---|---|---|---|---|---|---|---|---|\n");
  std::fflush(stdout);
  int failed = 0, popups = 0, hazardHits = 0, characterHits = 0;
  double moved = 0, runnerSum = 0, runnerMax = 0, lyingSum = 0;
  long runnerN = 0;
  std::vector<float> lyingAll;
  bench::ForEachRun(
      runs.Runs(), runs.jobs,
      [&](const bench::LevelRun& run, const std::string& data) {
        Options o = bench::HeadlessOptions(run, runs.seconds, data);
        if (player == "autopilot") {
          o.autopilot = true;
        } else {
          o.inputFile = data + "/input.json";
          std::ofstream(o.inputFile) << (player == "forward" ? R"({ "events": [ { "at": 0.3, "joystick": [0, 1] } ] })"
                                                             : R"({ "events": [] })")
                                     << "\n";
        }
        const int rc = RunGame(o);
        const Stats& s = g_stats;
        std::printf("RESULT %.2f %d %d %.3f %.4f %.3f %ld %zu\n", s.popupAt, s.hazardHits, s.characterHits,
                    s.pelvisMoved, s.runnerLimbSum, s.runnerLimbMax, s.runnerLimbSamples, s.lyingLimb.size());
        for (float v : s.lyingLimb) std::printf("L %.3f\n", double(v));
        return rc;
      },
      [&](const bench::LevelRun& run, const std::vector<std::string>& lines, bool ok) {
        Stats s;
        bool got = false;
        size_t lying = 0;
        for (const std::string& line : lines) {
          float v = 0;
          if (std::sscanf(line.c_str(), "L %f", &v) == 1) {
            s.lyingLimb.push_back(v);
          } else if (std::sscanf(line.c_str(), "RESULT %lf %d %d %lf %lf %lf %ld %zu", &s.popupAt, &s.hazardHits,
                                 &s.characterHits, &s.pelvisMoved, &s.runnerLimbSum, &s.runnerLimbMax,
                                 &s.runnerLimbSamples, &lying) == 8) {
            got = ok;
          } else {
            std::printf("%s\n", line.c_str());
          }
        }
        if (!got) {
          std::printf("| %d | %d | did not run | | | | | | |\n", run.level, run.seed);
          ++failed;
          return;
        }
        std::sort(s.lyingLimb.begin(), s.lyingLimb.end());
        double sum = 0;
        for (float v : s.lyingLimb) sum += v;
        const size_t n = s.lyingLimb.size();
        char runner[64] = "-", others[64] = "-";
        if (s.runnerLimbSamples > 0)
          std::snprintf(runner, sizeof runner, "%.2f / %.2f", s.runnerLimbSum / double(s.runnerLimbSamples),
                        s.runnerLimbMax);
        if (n > 0)
          std::snprintf(others, sizeof others, "%.2f / %.2f", sum / double(n), double(s.lyingLimb[n * 9 / 10]));
        if (s.popupAt >= 0)
          std::printf("| %d | %d | %.2f | %d | %d | %.2f | %s | %s | %zu |\n", run.level, run.seed, s.popupAt,
                      s.hazardHits, s.characterHits, s.pelvisMoved, runner, others, n);
        else
          std::printf("| %d | %d | - | | | | | %s | %zu |\n", run.level, run.seed, others, n);
        if (s.popupAt >= 0) {
          ++popups;
          hazardHits += s.hazardHits;
          characterHits += s.characterHits;
          moved = std::max(moved, s.pelvisMoved);
          runnerSum += s.runnerLimbSum;
          runnerN += s.runnerLimbSamples;
          runnerMax = std::max(runnerMax, s.runnerLimbMax);
        }
        lyingSum += sum;
        lyingAll.insert(lyingAll.end(), s.lyingLimb.begin(), s.lyingLimb.end());
      });
  std::sort(lyingAll.begin(), lyingAll.end());
  std::printf(
      "\nall runs: %d losses; behind the popup %d hazard hits, %d character hits, pelvis moved up to %.2f m, "
      "runner's limbs %.2f m/s mean, %.2f max",
      popups, hazardHits, characterHits, moved, runnerN ? runnerSum / double(runnerN) : 0.0, runnerMax);
  if (!lyingAll.empty())
    std::printf("; lying others' limbs %.2f m/s mean, %.2f p90 over %zu samples", lyingSum / double(lyingAll.size()),
                double(lyingAll[lyingAll.size() * 9 / 10]), lyingAll.size());
  std::printf("\n");
  return failed ? 1 : 0;
}
