// Costs that must stay linear in a count a scene file can raise: many
// overlapping trigger volumes, a remote configuration with many keys.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/engine.h"
#include "platform/json.h"
#include "platform/physics.h"

namespace endzone {
namespace {

constexpr int64_t kFrame = kTicksPerSecond / 60;

// N trigger boxes in one place, each on its own object, and a ball falling
// through them; 61 frames from the scene's first.
void BM_OverlappingTriggers(benchmark::State& state) {
  LogSinks::SetVerbose(false);
  const int n = int(state.range(0));
  for (auto _ : state) {
    Engine engine;
    for (int i = 0; i < n; ++i) {
      GameObject* go = GameObject::Create("Trigger");
      go->transform()->SetPosition({float(i % 7) * 0.1f, 0, 0});
      auto* box = go->AddComponent<BoxCollider>();
      box->size = {4, 4, 4};
      box->isTrigger = true;
    }
    GameObject* ball = GameObject::Create("Ball");
    ball->transform()->SetPosition({0, 3, 0});
    ball->AddComponent<SphereCollider>();
    ball->AddComponent<Rigidbody>();
    for (int f = 0; f < 61; ++f) engine.RunFrame(kFrame);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_OverlappingTriggers)->Arg(250)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_ParseObjectWithManyKeys(benchmark::State& state) {
  const int n = int(state.range(0));
  std::string text = "{";
  for (int i = 0; i < n; ++i)
    text += (i ? ",\n\"k" : "\n\"k") + std::to_string(i) + "\": \"" + std::to_string(i) + "\"";
  text += "\n}\n";
  for (auto _ : state) {
    JsonDocument doc;
    std::string error;
    benchmark::DoNotOptimize(doc.Parse(text, "remote.json", &error));
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ParseObjectWithManyKeys)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace endzone

BENCHMARK_MAIN();
