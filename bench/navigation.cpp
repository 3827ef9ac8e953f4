// Navigation costs: building a full level's mesh, and one crowd step.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "platform/navigation.h"

namespace endzone {
namespace {

// A 20 x 120 field with a dozen obstacles, some of them turned.
NavMeshBuildInput Level() {
  NavMeshBuildInput in;
  in.boxes.push_back({{0, -0.1f, 0}, {}, {20, 0.2f, 120}, true});
  for (int i = 0; i < 12; ++i) {
    float x = float((i * 7) % 13) - 6.0f;
    float z = -50.0f + 8.5f * float(i);
    in.boxes.push_back({{x, 1, z}, Quaternion::Euler(0, float(i * 25), 0), {3, 2, 1}, false});
  }
  return in;
}

void BM_BuildLevelMesh(benchmark::State& state) {
  Engine engine;
  Navigation* nav = engine.GetSystem<Navigation>();
  NavMeshBuildInput in = Level();
  for (auto _ : state) benchmark::DoNotOptimize(nav->Build(in));
  state.counters["polygons"] = nav->polygonCount();
}
BENCHMARK(BM_BuildLevelMesh)->Unit(benchmark::kMillisecond);

// 25 chasers in a block of five rows.
std::vector<NavMeshAgent*> SpawnChasers() {
  std::vector<NavMeshAgent*> agents;
  for (int i = 0; i < 25; ++i) {
    GameObject* go = GameObject::Create("Chaser");
    go->transform()->SetPosition({-8.0f + 4.0f * float(i % 5), 0, 20.0f + 4.0f * float(i / 5)});
    auto* a = go->AddComponent<NavMeshAgent>();
    a->speed = 4;
    agents.push_back(a);
  }
  return agents;
}

// One frame of the chase: every agent at a point weaving down the field.
void Chase(Navigation* nav, const std::vector<NavMeshAgent*>& agents, float t) {
  const Vector3 target{std::sin(t) * 6.0f, 0, -40.0f + std::fmod(t * 4.0f, 80.0f)};
  for (NavMeshAgent* a : agents) a->SetDestination(target);
  nav->AfterUpdate(1.0f / 60.0f);
}

// 25 agents running down the field at a moving point, as the chasers do.
void BM_Step25Agents(benchmark::State& state) {
  Engine engine;
  Navigation* nav = engine.GetSystem<Navigation>();
  nav->Build(Level());
  const std::vector<NavMeshAgent*> agents = SpawnChasers();
  nav->AfterUpdate(0.02f);
  float t = 0;
  for (auto _ : state) {
    t += 0.02f;
    Chase(nav, agents, t);
  }
}
BENCHMARK(BM_Step25Agents)->Unit(benchmark::kMicrosecond);

// The same chase past a level's moving props (two swinging weights, two
// shuttling blocks, two turning bars), which the agents steer round.
void BM_Step25AgentsPastMovers(benchmark::State& state) {
  Engine engine;
  Navigation* nav = engine.GetSystem<Navigation>();
  nav->Build(Level());
  const std::vector<NavMeshAgent*> agents = SpawnChasers();
  std::vector<Transform*> movers;
  for (int i = 0; i < 6; ++i) {
    GameObject* go = GameObject::Create("Mover");
    const Vector3 scale = i < 2   ? Vector3{1.5f, 1.5f, 1.5f}
                          : i < 4 ? Vector3{2.4f, 1.6f, 1.2f}
                                  : Vector3{9, 0.35f, 0.35f};
    go->transform()->SetLocalScale(scale);
    go->AddComponent<NavMeshObstacle>()->carve = false;
    movers.push_back(go->transform());
  }
  nav->AfterUpdate(0.02f);
  float t = 0;
  for (auto _ : state) {
    t += 0.02f;
    for (int i = 0; i < 6; ++i) {
      const float z = -30.0f + 12.0f * float(i);
      if (i < 2)
        movers[size_t(i)]->SetPosition({4.2f * std::sin(t + float(i)), 1.2f, z});
      else if (i < 4)
        movers[size_t(i)]->SetPosition({8.0f * std::sin(0.5f * t), 0.8f, z});
      else
        movers[size_t(i)]->SetRotation(Quaternion::Euler(0, 120.0f * t, 0));
      if (i >= 4) movers[size_t(i)]->SetPosition({0, 0.7f, z});
    }
    Chase(nav, agents, t);
  }
}
BENCHMARK(BM_Step25AgentsPastMovers)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace endzone

BENCHMARK_MAIN();
