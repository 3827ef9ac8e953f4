// Navigation costs: building a full level's mesh, and one crowd step.
#include <benchmark/benchmark.h>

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

// 25 agents running down the field at a moving point, as the chasers do.
void BM_Step25Agents(benchmark::State& state) {
  Engine engine;
  Navigation* nav = engine.GetSystem<Navigation>();
  nav->Build(Level());
  std::vector<NavMeshAgent*> agents;
  for (int i = 0; i < 25; ++i) {
    GameObject* go = GameObject::Create("Chaser");
    go->transform()->SetPosition({-8.0f + 4.0f * float(i % 5), 0, 20.0f + 4.0f * float(i / 5)});
    auto* a = go->AddComponent<NavMeshAgent>();
    a->speed = 4;
    agents.push_back(a);
  }
  nav->AfterUpdate(0.02f);
  float t = 0;
  for (auto _ : state) {
    t += 0.02f;
    Vector3 target{std::sin(t) * 6.0f, 0, -40.0f + std::fmod(t * 4.0f, 80.0f)};
    for (NavMeshAgent* a : agents) a->SetDestination(target);
    nav->AfterUpdate(1.0f / 60.0f);
  }
}
BENCHMARK(BM_Step25Agents)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace endzone

BENCHMARK_MAIN();
