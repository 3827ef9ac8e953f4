// The engine core's own costs: a frame of N updating components, one
// scheduled call, one resumed sequence.
#include <benchmark/benchmark.h>

#include "platform/engine.h"
#include "platform/registration.h"

namespace endzone {
namespace {

// Update, Tick and Loop do the same single increment, so what differs between the benchmarks is
// how the engine reaches them. Update stays overridden in all three, so the scheduled-call and
// sequence figures include it too.
class Ticker : public Component {
 public:
  int n = 0;
  void Tick() { ++n; }
  // Never finishes: each resume adds one and suspends again until the next frame.
  Task Loop() {
    for (;;) {
      ++n;
      co_await NextFrame();
    }
  }

 protected:
  void Update() override { ++n; }
};

constexpr int64_t kFrame = kTicksPerSecond / 60;

void BM_FrameWithUpdatingComponents(benchmark::State& state) {
  Engine engine;
  for (int i = 0; i < state.range(0); ++i) GameObject::Create("t")->AddComponent<Ticker>();
  // Run once before the timed loop, so first-frame work stays out of the figure.
  engine.RunFrame(kFrame);
  for (auto _ : state) engine.RunFrame(kFrame);
  // Counts component updates, not frames: 10 iterations with 1000 components are 10,000 items.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FrameWithUpdatingComponents)->Arg(100)->Arg(1000);

// Each iteration is one frame in which every component runs one due call.
void BM_ScheduledCall(benchmark::State& state) {
  Engine engine;
  const int n = int(state.range(0));
  std::vector<Ticker*> tickers;
  for (int i = 0; i < n; ++i) tickers.push_back(GameObject::Create("t")->AddComponent<Ticker>());
  // The period matches kFrame's 1/60 s, which makes one call fall due per frame.
  for (Ticker* t : tickers) t->InvokeRepeating("Tick", 0.0f, 1.0f / 60.0f);
  engine.RunFrame(kFrame);
  for (auto _ : state) engine.RunFrame(kFrame);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ScheduledCall)->Arg(1000);

void BM_ResumedSequence(benchmark::State& state) {
  Engine engine;
  const int n = int(state.range(0));
  for (int i = 0; i < n; ++i) {
    auto* t = GameObject::Create("t")->AddComponent<Ticker>();
    t->StartCoroutine(t->Loop());
  }
  engine.RunFrame(kFrame);
  for (auto _ : state) engine.RunFrame(kFrame);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ResumedSequence)->Arg(1000);

}  // namespace
}  // namespace endzone

using endzone::Ticker;
// Binds the string "Tick", which BM_ScheduledCall passes to InvokeRepeating, to the method; keep
// the two spellings the same.
ENDZONE_REGISTER(Ticker, t) {
  t.Op("Tick", &Ticker::Tick);
}

BENCHMARK_MAIN();
