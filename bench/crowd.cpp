// Chasers as the game makes them (the Chaser prefab: rig, balance, AI,
// navigation agent, animator, hands, marker), every one an active ragdoll
// running after a runner, against the same number of bare rigs running on the
// same field: what a chaser's own per-step work costs over its rig, and how
// the cost per ragdoll holds up as the crowd grows. The scene is written by
// this program into a scratch file; the shipped prefabs are used as they are.
//
// ChaserLanes/N: each chaser runs after a runner of its own, 20 m ahead in
//   its lane, lanes 3 m apart in rows 3 m apart (its neighbours are the
//   chasers round it, as in a level); the runners keep their distance.
// ChaserCrowd/N: every chaser runs after one runner, so the crowd closes up
//   behind him and each chaser has a full ring of neighbours.
// BareRig/N: the rig alone (rig, balance, the stand-in run cycle moving its
//   root at the chasers' pace) in the same lanes.
//
// One iteration is one frame of 1/60 s, as headless runs play; 60 frames are
// 50 physics steps. Counters: us_per_rig_step (wall microseconds per ragdoll
// per physics step), allocs_per_frame (operator new and Bullet's allocator;
// a steady frame makes none), fallen (rigs that lost their balance).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/counted_alloc.h"
#include "characters/NavMeshPuppet.h"
#include "platform/engine.h"
#include "platform/navigation.h"
#include "platform/physics.h"
#include "platform/ragdoll.h"

namespace endzone {
namespace {

constexpr int kLanes = 8;
constexpr float kSpacing = 3.0f;
constexpr float kLead = 20.0f;  // the runners start this far ahead of the front row
constexpr float kFieldWidth = 40.0f, kFieldLength = 360.0f, kStart = -100.0f;
constexpr int64_t kFrame = kTicksPerSecond / 60;
constexpr int kWarmFrames = 90;  // up to speed, the crowd formed
// CROWD_FRAMES=N times N frames instead (callgrind runs: two lengths, and
// their difference counted).
const int kTimedFrames = [] {
  const char* e = std::getenv("CROWD_FRAMES");
  return e ? std::max(1, std::atoi(e)) : 600;
}();

enum class Kind { Lanes, Crowd, Bare };

Vector3 Place(int i) {
  return {(float(i % kLanes) - 0.5f * (kLanes - 1)) * kSpacing, 0, kStart - float(i / kLanes) * kSpacing};
}

// The scene: a field, the group set-up a level gets (rigs awake from the
// first step), the runners and the chasers.
std::string WriteScene(Kind kind, int n) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("crowd-bench-" + std::to_string(getpid()) + "-" + std::to_string(n) + ".json"))
                               .string();
  std::ofstream f(path);
  f << "{\"objects\": [\n"
    << "{\"name\": \"GroupSetup\", \"components\": [{\"type\": \"GroupSetupController\", \"B\": true, \"C\": true, "
       "\"D\": true, \"E\": true, \"rawAutoKick\": true}]},\n"
    << "{\"name\": \"Field\", \"position\": [0, -0.5, 0], \"components\": [{\"type\": \"BoxCollider\", \"size\": ["
    << kFieldWidth << ", 1, " << kFieldLength << "]}, {\"type\": \"NavMeshSurface\", \"size\": [" << kFieldWidth
    << ", 1, " << kFieldLength << "]}]}";
  const int runners = kind == Kind::Crowd ? 1 : n;
  for (int i = 0; i < runners; ++i) {
    const Vector3 p = kind == Kind::Crowd ? Vector3{0, 0, kStart + kLead} : Place(i) + Vector3{0, 0, kLead};
    f << ",\n{\"id\": \"runner" << i << "\", \"name\": \"Runner" << i << "\", \"position\": [" << p.x << ", 0, " << p.z
      << "]}";
  }
  for (int i = 0; i < n; ++i) {
    const Vector3 p = Place(i);
    f << ",\n{\"prefab\": \"Chaser\", \"name\": \"Chaser" << i << "\", \"position\": [" << p.x << ", 0, " << p.z
      << "], \"overrides\": {\"\": {\"NavMeshPuppet\": {\"activeFollow\": true, \"target\": \"runner"
      << (kind == Kind::Crowd ? 0 : i) << "\"}}}}";
  }
  f << "\n]}\n";
  return path;
}

void Run(benchmark::State& state, Kind kind) {
  const int n = int(state.range(0));
  LogSinks::SetVerbose(false);
  Engine::Settings settings;
  settings.contentRoot = ENDZONE_CONTENT_DIR;
  Engine engine(settings);
  std::string error;
  const std::string scene = WriteScene(kind == Kind::Bare ? Kind::Lanes : kind, kind == Kind::Bare ? 0 : n);
  const bool loaded = engine.LoadSceneFile(scene, &error);
  std::filesystem::remove(scene);
  if (!loaded) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<Transform*> runners;
  std::vector<BalanceBehaviour*> balance;
  float pace = 0.0f;
  if (kind == Kind::Bare) {
    for (int i = 0; i < n; ++i) {
      GameObject* go = GameObject::Create("Runner");
      go->transform()->SetPosition(Place(i));
      auto* rig = go->AddComponent<RagdollRig>();
      balance.push_back(go->AddComponent<BalanceBehaviour>());
      auto* pose = rig->targetRoot->gameObject()->AddComponent<TargetPoseStandIn>();
      pose->speed = 5.0f;
    }
  } else {
    for (int i = 0; i < (kind == Kind::Crowd ? 1 : n); ++i)
      if (GameObject* r = GameObject::Find("Runner" + std::to_string(i))) runners.push_back(r->transform());
    Object::FindObjectsOfType(balance);
  }
  engine.RunFrame(kFrame);  // Start: the group set-up has woken the rigs, the agents have their speed
  std::vector<NavMeshAgent*> agents;
  Object::FindObjectsOfType(agents);
  for (NavMeshAgent* a : agents) pace = std::max(pace, a->speed);
  const float runnerSpeed = pace * 1.05f;
  auto frame = [&] {
    for (Transform* t : runners) t->SetPosition(t->position() + Vector3{0, 0, runnerSpeed / 60.0f});
    engine.RunFrame(kFrame);
  };
  for (int i = 0; i < kWarmFrames; ++i) frame();

  const long allocs = bench::allocs;
  const auto t0 = std::chrono::steady_clock::now();
  bench::trapAllocs = std::getenv("CROWD_TRAP_ALLOCS") != nullptr;
  for (auto _ : state) frame();
  bench::trapAllocs = false;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double steps = double(state.iterations()) * 50.0 / 60.0;
  state.counters["us_per_rig_step"] = 1e6 * wall / steps / double(n);
  state.counters["allocs_per_frame"] = double(bench::allocs - allocs) / double(state.iterations());
  int fallen = 0;
  for (BalanceBehaviour* b : balance) fallen += b->loseBalanceCount() > 0;
  state.counters["fallen"] = fallen;
  state.counters["bodies"] = double(engine.GetSystem<PhysicsWorld>()->bodyCount());
}

void ChaserLanes(benchmark::State& state) {
  Run(state, Kind::Lanes);
}
void ChaserCrowd(benchmark::State& state) {
  Run(state, Kind::Crowd);
}
void BareRig(benchmark::State& state) {
  Run(state, Kind::Bare);
}

#define CROWD_SIZES Arg(16)->Arg(32)->Arg(64)->Arg(128)->Iterations(kTimedFrames)->Unit(benchmark::kMicrosecond)
BENCHMARK(BareRig)->CROWD_SIZES;
BENCHMARK(ChaserLanes)->CROWD_SIZES;
BENCHMARK(ChaserCrowd)->CROWD_SIZES;

}  // namespace
}  // namespace endzone

BENCHMARK_MAIN();
