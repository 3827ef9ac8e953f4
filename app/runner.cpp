#include "app/runner.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/autopilot.h"
#include "app/video.h"
#include "flow/DataContainer.h"
#include "flow/StadiumSound.h"
#include "platform/audio.h"
#include "platform/engine.h"
#include "platform/joystick.h"
#include "platform/json.h"
#include "platform/physics.h"
#include "platform/rendering.h"
#include "platform/services.h"
#include "platform/store.h"
#include "platform/window.h"
#include "ui/GameplayUI.h"

namespace endzone {
namespace {

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) {
  g_stop = 1;
}

// A scene argument is a build index when it is all digits, else a name.
bool ResolveScene(const std::string& arg, int& index, std::string* error) {
  if (!arg.empty() && arg.find_first_not_of("0123456789") == std::string::npos) {
    index = std::stoi(arg);
    if (index >= SceneManager::sceneCountInBuildSettings()) {
      *error = "--scene " + arg + ": the build has " + std::to_string(SceneManager::sceneCountInBuildSettings()) +
               " scenes (0.." + std::to_string(SceneManager::sceneCountInBuildSettings() - 1) + ")";
      return false;
    }
    return true;
  }
  index = SceneManager::BuildIndexOf(arg);
  if (index < 0) {
    *error = "--scene " + arg + ": no scene of that name in scenes/build.json";
    return false;
  }
  return true;
}

// The run's outcome as the player saw it: the last of the win popup or the
// lose or revive popup that showed.
class OutcomeWatch {
 public:
  void Look() {
    GameplayUI* hud = GameplayUI::inst.get();
    if (!hud) return;
    auto shown = [](const Ref<GameObject>& go) { return go && go->activeInHierarchy(); };
    bool win = shown(hud->winPopup);
    bool lose = shown(hud->losePopup) || shown(hud->revivePopup);
    if (win && !wasWin_) outcome_ = "win";
    if (lose && !wasLose_) outcome_ = "lose";
    wasWin_ = win;
    wasLose_ = lose;
  }
  const char* outcome() const { return outcome_; }

 private:
  const char* outcome_ = "none";
  bool wasWin_ = false, wasLose_ = false;
};

bool WriteReport(const std::string& path, const Engine& engine, const KeyValueStore& store, const char* outcome) {
  Json r = Json::object();
  const Scene& s = SceneManager::GetActiveScene();
  r["scene"] = s.name;
  r["buildIndex"] = s.buildIndex;
  r["outcome"] = outcome;
  // The live store knows the level being played even before it is saved.
  const DataContainer* live = DataContainer::inst.get();
  r["score"] = live ? live->GetScore() : store.GetInt("Score");
  r["record"] = live ? live->GetRecord() : store.GetInt("Record");
  r["level"] = live ? live->GetLevel() : store.GetInt("Level");
  r["frames"] = Time::frameCount();
  r["gameTime"] = Time::time();
  r["scenesLoaded"] = engine.loadedSceneHistory();
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp);
    out << r.dump(2) << "\n";
    if (!out) {
      std::fprintf(stderr, "%s: cannot write the report\n", path.c_str());
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::fprintf(stderr, "%s: cannot write the report (%s)\n", path.c_str(), ec.message().c_str());
    return false;
  }
  return true;
}

ServiceSettings ServiceSettingsFrom(const Options& o) {
  ServiceSettings s;
  ParseAdsMode(o.ads, s.ads);
  ParseAdsAnswer(o.adsAnswer, s.answer);
  // In the window a person answers the overlays.
  s.autoAnswer = o.headless;
  s.eventsFile = o.eventsFile;
  s.remoteConfigFile = o.remoteConfig;
  s.remoteDelaySeconds = float(o.remoteDelay);
  s.remoteFail = o.remoteFail;
  return s;
}

using Clock = std::chrono::steady_clock;

void PrintBench(std::vector<double>& ms, const RenderSystem* rs) {
  std::sort(ms.begin(), ms.end());
  auto pct = [&](double p) { return ms[std::min(ms.size() - 1, size_t(p * double(ms.size() - 1) + 0.5))]; };
  double sum = 0;
  for (double v : ms) sum += v;
  std::printf("bench: %zu frames at %dx%d, %d triangles, %d draw calls\n", ms.size(), Screen::width(), Screen::height(),
              rs ? rs->lastTriangles() : 0, rs ? rs->lastDrawCalls() : 0);
  std::printf("bench: frame ms  mean %.2f  p50 %.2f  p90 %.2f  p99 %.2f  max %.2f  (%.1f fps mean)\n", sum / ms.size(),
              pct(0.5), pct(0.9), pct(0.99), ms.back(), 1000.0 * ms.size() / sum);
}

}  // namespace

int RunGame(const Options& o) {
  std::error_code ignored;
  if (!o.logFile.empty() && !LogSinks::OpenFile(o.logFile)) return 1;
  LogSinks::SetVerbose(o.verbose);

  KeyValueStore store;
  store.Open(o.dataDir.empty() ? KeyValueStore::DefaultDataDir() : o.dataDir);
  KeyValueStore::SetCurrent(&store);
  struct ForgetStore {
    ~ForgetStore() { KeyValueStore::SetCurrent(nullptr); }
  } forgetStore;  // the store dies with this call; nothing may keep reaching it

  // The context comes first so the engine's renderer can free its GL
  // objects before the context goes.
  std::unique_ptr<GraphicsContext> gfx;
  const bool wantPixels = !o.screenshotFile.empty() || o.benchFrames > 0 || !o.videoFile.empty();
  if (!o.headless || wantPixels) {
    std::string why;
    gfx = o.headless ? GraphicsContext::CreateOffscreen(1280, 720, &why)
                     : GraphicsContext::CreateWindow(1280, 720, "Endzone", &why);
    if (!gfx) {
      std::fprintf(stderr, "endzone: %s\n", why.c_str());
      return 1;
    }
    if (o.benchFrames > 0) gfx->SetVsync(false);
  }

  Engine::Settings settings;
  settings.contentRoot = o.contentDir.empty() ? std::string(ENDZONE_CONTENT_DIR) : o.contentDir;
  settings.seed = o.seed;
  Engine engine(settings);
  engine.GetSystem<ServicesSystem>()->Configure(ServiceSettingsFrom(o));

  std::string error;
  // A video takes the run's mix as its sound; without --audio-out it goes
  // to a file beside the video that is removed once muxed.
  const std::string wavFile =
      !o.audioOut.empty() ? o.audioOut : (o.videoFile.empty() ? std::string() : o.videoFile + ".sound.wav");
  VideoRecorder video;
  constexpr int kVideoFps = 30;
  if (!o.videoFile.empty() && !video.Start(o.videoFile, gfx->width(), gfx->height(), kVideoFps, &error)) {
    std::fprintf(stderr, "endzone: %s\n", error.c_str());
    return 1;
  }
  Audio* audio = engine.GetSystem<Audio>();
  AudioSettings sound;
  sound.output = o.headless ? AudioOutput::Loopback : AudioOutput::Device;
  sound.mute = o.mute;
  sound.wavFile = wavFile;
  if (!audio->Configure(sound, &error)) {
    std::fprintf(stderr, "endzone: %s\n", error.c_str());
    return 1;
  }
  std::vector<uint8_t> pixels;
  if (!o.dumpPhysics.empty()) {
    PhysicsWorld* physics = engine.GetSystem<PhysicsWorld>();
    if (!physics || !physics->OpenDump(o.dumpPhysics, &error)) {
      std::fprintf(stderr, "%s\n", error.empty() ? "--dump-physics: no physics in this build" : error.c_str());
      return 1;
    }
  }
  if (!engine.LoadBuildList(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  int first = 0;
  if (!o.scene.empty() && !ResolveScene(o.scene, first, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  if (!engine.LoadSceneNow(first, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  StadiumSound::Install();

  if (o.autopilot && !o.inputFile.empty()) {
    std::fprintf(stderr, "endzone: --autopilot and --input cannot be used together\n");
    return 2;
  }
  Autopilot::Enable(o.autopilot);
  if (!o.inputFile.empty() && !Input::LoadScript(o.inputFile, &error)) {
    std::fprintf(stderr, "endzone: %s\n", error.c_str());
    return 2;
  }

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  // Headless frames are a fixed 1/60 s: the same seed gives the same run.
  // The window runs on the clock, at the target frame rate.
  const int64_t frameTicks = kTicksPerSecond / 60;
  const int64_t limitTicks = o.seconds >= 0 ? detail::SecondsToTicks(o.seconds) : -1;
  const int64_t shotTicks = detail::SecondsToTicks(o.screenshotAt);
  // Headless with a screenshot and no length: stop once it is written.
  const bool stopAfterShot =
      o.headless && !o.screenshotFile.empty() && o.seconds < 0 && o.frames < 0 && o.benchFrames < 0;
  bool shotTaken = o.screenshotFile.empty();
  int exitCode = 0;
  int64_t elapsed = 0;
  OutcomeWatch outcomeWatch;
  std::vector<double> benchMs;
  if (o.benchFrames > 0) benchMs.reserve(size_t(o.benchFrames));
  const int kBenchWarmup = 10;
  auto last = Clock::now();
  auto writeShot = [&]() {
    std::string why;
    if (!gfx->WritePng(o.screenshotFile, &why)) {
      std::fprintf(stderr, "endzone: %s\n", why.c_str());
      exitCode = 1;
    }
    shotTaken = true;
  };
  for (int64_t frame = 0;; ++frame) {
    if (o.frames >= 0 && frame >= o.frames) break;
    if (limitTicks >= 0 && elapsed >= limitTicks) break;
    if (o.benchFrames > 0 && int64_t(benchMs.size()) >= o.benchFrames) break;
    if (g_stop || Application::quitRequested()) break;
    if (gfx && gfx->window()) {
      gfx->PollEvents();
      if (gfx->closeRequested()) break;
    }
    auto start = Clock::now();
    int64_t dt = frameTicks;
    if (!o.headless && o.benchFrames < 0) {
      dt = std::chrono::duration_cast<std::chrono::nanoseconds>(start - last).count() * kTicksPerSecond / 1'000'000'000;
      if (frame == 0) dt = frameTicks;
    }
    last = start;
    engine.RunFrame(dt);
    outcomeWatch.Look();
    elapsed = engine.time().unscaledTime;  // as the engine counted it (long frames are cut)
    if (engine.loadError()) {
      exitCode = 1;
      break;
    }
    if (gfx) {
      if (o.benchFrames > 0) {
        gfx->Finish();  // count the renderer's work, not just its queueing
        if (frame >= kBenchWarmup)
          benchMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      }
      if (!shotTaken && engine.time().time >= shotTicks) {
        writeShot();
        if (stopAfterShot) break;
      }
      // Every other 1/60 s frame makes the video's 30 fps.
      if (!o.videoFile.empty() && frame % (60 / kVideoFps) == 0) {
        gfx->ReadPixels(pixels);
        if (!video.AddFrame(pixels)) {
          std::fprintf(stderr, "endzone: %s: ffmpeg stopped taking frames\n", o.videoFile.c_str());
          exitCode = 1;
          break;
        }
      }
      gfx->Present();
    }
    // Honour the target frame rate in the window (vsync may already).
    if (!o.headless && o.benchFrames < 0 && Application::targetFrameRate() > 0) {
      auto due = start + std::chrono::nanoseconds(1'000'000'000 / Application::targetFrameRate());
      std::this_thread::sleep_until(due);
    }
  }
  if (gfx && !shotTaken && exitCode == 0) {
    std::fprintf(stderr, "endzone: the run ended before --at %.2f s; the screenshot shows the last frame\n",
                 o.screenshotAt);
    writeShot();
  }
  if (!benchMs.empty()) PrintBench(benchMs, engine.GetSystem<RenderSystem>());
  if (!audio->CloseOutput(&error)) {
    std::fprintf(stderr, "endzone: %s\n", error.c_str());
    exitCode = exitCode ? exitCode : 1;
  }
  if (!o.videoFile.empty()) {
    if (exitCode == 0 && !video.Finish(wavFile, &error)) {
      std::fprintf(stderr, "endzone: %s\n", error.c_str());
      exitCode = 1;
    }
    if (o.audioOut.empty()) std::filesystem::remove(wavFile, ignored);
  }
  if (!o.reportFile.empty() && !WriteReport(o.reportFile, engine, store, outcomeWatch.outcome()))
    exitCode = exitCode ? exitCode : 1;
  LogSinks::CloseFile();
  return exitCode;
}

}  // namespace endzone
