// The sound's cost on the main thread, per 1/60 s frame, and what it
// allocates. Headless the loopback mixes on the main thread, so this is the
// dearer case; with a device the mixing runs on OpenAL's own thread.
//   AudioFrame/N: the system's frame (listener onto the camera, the mix of
//     N playing voices: the crowd, N-1 world loops) plus a footstep every
//     20 frames, as a run fires them.
//   Level1Frame/A: a whole autopilot frame of level 1 with the stadium's
//     sound (A=1) or without it (A=0); the difference is what sound adds.
// Counters: allocs per frame (every malloc in the process), after warm-up.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "app/autopilot.h"
#include "platform/audio.h"
#include "platform/engine.h"
#include "platform/rendering.h"
#include "platform/store.h"
#include "sound/SoundBank.h"
#include "sound/StadiumSound.h"

// Every allocation in the process goes through here and is counted.
namespace {
std::atomic<long> g_allocs{0};
}
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
void* malloc(size_t n) {
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, n);
}
void free(void* p) {
  __libc_free(p);
}
void* memalign(size_t align, size_t n) {
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  return __libc_memalign(align, n);
}
void* aligned_alloc(size_t align, size_t n) {
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  return __libc_memalign(align, n);
}
int posix_memalign(void** out, size_t align, size_t n) {
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  void* p = __libc_memalign(align, n);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
}

namespace endzone {
namespace {

constexpr int64_t kFrame = kTicksPerSecond / 60;

void AudioFrame(benchmark::State& state) {
  const int voices = int(state.range(0));
  LogSinks::SetVerbose(false);
  Engine engine(Engine::Settings{ENDZONE_CONTENT_DIR, 1});
  GameObject* cam = GameObject::Create("Main Camera");
  cam->tag = "MainCamera";
  cam->AddComponent<Camera>();
  Audio* audio = engine.GetSystem<Audio>();
  SoundBank::Load();
  SoundBank::Fire(Cue::Crowd);
  for (int i = 1; i < voices; ++i)
    SoundBank::Fire(i % 2 ? Cue::ShieldHum : Cue::BallFlight, {float(i % 5) - 2.0f, 0, float(i)});
  auto frame = [&](int64_t n) {
    engine.time().unscaledTime += kFrame;
    if (n % 20 == 0) SoundBank::Fire(Cue::Step, {0, 0, 2});
    cam->transform()->SetPosition({0, 2, float(n) * 0.05f});
    audio->AfterLateUpdate(1.0f / 60.0f);
  };
  int64_t n = 0;
  for (; n < 120; ++n) frame(n);  // warm-up: every voice has played
  const long before = g_allocs.load();
  for (auto _ : state) frame(n++);
  state.counters["allocs/frame"] = double(g_allocs.load() - before) / double(state.iterations());
  state.counters["mixed_s"] = double(audio->framesMixed()) / kAudioSampleRate;
}

void Level1Frame(benchmark::State& state) {
  const bool sound = state.range(0) != 0;
  LogSinks::SetVerbose(false);
  KeyValueStore store;  // in memory: nothing is saved
  KeyValueStore::SetCurrent(&store);
  {
    Engine engine(Engine::Settings{ENDZONE_CONTENT_DIR, 1});
    std::string error;
    if (!engine.LoadBuildList(&error) || !engine.LoadSceneNow(SceneManager::BuildIndexOf("Level1"), &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    if (sound) StadiumSound::Install();
    Autopilot::Enable(true);
    for (int i = 0; i < 60; ++i) engine.RunFrame(kFrame);  // the runner is off and running
    const long before = g_allocs.load();
    for (auto _ : state) engine.RunFrame(kFrame);
    state.counters["allocs/frame"] = double(g_allocs.load() - before) / double(state.iterations());
    Autopilot::Enable(false);
  }
  KeyValueStore::SetCurrent(nullptr);
}

BENCHMARK(AudioFrame)->Arg(4)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);
// 540 frames: the rest of the run to the end zone, the same frames both ways.
BENCHMARK(Level1Frame)->Arg(0)->Arg(1)->Iterations(540)->Repetitions(3)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace endzone

BENCHMARK_MAIN();
