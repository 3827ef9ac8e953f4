// A level switch: loading the next shipped level and its first frame (the
// navmesh is built there, at its first use), and a retry of the same level.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/engine.h"
#include "platform/navigation.h"
#include "platform/physics.h"

namespace endzone {
namespace {

Engine::Settings Content() {
  Engine::Settings s;
  s.contentRoot = ENDZONE_CONTENT_DIR;
  return s;
}

// Each iteration loads one of `a` and `b` in turn and runs its first frame.
void Switch(benchmark::State& state, const char* a, const char* b) {
  Engine engine(Content());
  std::string error;
  if (!engine.LoadBuildList(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const int ia = SceneManager::BuildIndexOf(a), ib = SceneManager::BuildIndexOf(b);
  bool flip = false;
  for (auto _ : state) {
    if (!engine.LoadSceneNow(flip ? ib : ia, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    engine.RunFrame(kTicksPerSecond / 60);
    flip = !flip;
  }
  state.counters["navmesh builds/switch"] =
      benchmark::Counter(double(engine.GetSystem<Navigation>()->buildCount()) / double(state.iterations()));
}

void BM_NextLevel(benchmark::State& state) {
  Switch(state, "Level14", "Level15");
}
BENCHMARK(BM_NextLevel)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_RetryLevel(benchmark::State& state) {
  Switch(state, "Level15", "Level15");
}
BENCHMARK(BM_RetryLevel)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace endzone

BENCHMARK_MAIN();
