#include "app/runner.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/autopilot.h"
#include "app/describe.h"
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
#include "ui/PausePanel.h"

namespace endzone {
namespace {

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) {
  g_stop = 1;
}

// A scene argument is a build index when it is all digits, else a name.
bool ResolveScene(const Engine& engine, const std::string& arg, int& index, std::string* error) {
  const int count = SceneManager::sceneCountInBuildSettings();
  if (!arg.empty() && arg.find_first_not_of("0123456789") == std::string::npos) {
    auto r = std::from_chars(arg.data(), arg.data() + arg.size(), index);
    if (r.ec != std::errc() || index >= count) {
      *error = "--scene " + arg + ": the build has " + std::to_string(count) + " scenes (0.." +
               std::to_string(count - 1) + ")";
      return false;
    }
    return true;
  }
  index = SceneManager::BuildIndexOf(arg);
  if (index >= 0) return true;
  std::vector<std::string> names;
  for (const std::string& path : engine.buildList()) names.push_back(std::filesystem::path(path).stem().string());
  std::string near = NearestName(arg, names);
  *error = "--scene " + arg + ": no scene of that name in scenes/build.json";
  if (!near.empty()) {
    *error += "; did you mean " + near + "?";
  } else {
    *error += "; the scenes are";
    for (size_t i = 0; i < names.size(); ++i) *error += (i ? ", " : " ") + names[i];
  }
  return false;
}

// One entry per level attempt: from a scene's load to the next load (or the
// end of the run), with the last of the win or lose popups that showed in it.
class AttemptLog {
 public:
  struct Attempt {
    std::string scene;
    int buildIndex = -1;
    const char* outcome = "none";
    int score = 0;
    double gameTime = 0;
    bool level = false;  // a scene with the HUD
  };

  void Look(const Engine& engine) {
    if (engine.loadedSceneHistory().size() != loads_) {
      loads_ = engine.loadedSceneHistory().size();
      const Scene& s = SceneManager::GetActiveScene();
      attempts_.push_back({s.name, s.buildIndex});
      wasWin_ = wasLose_ = false;
    }
    GameplayUI* hud = GameplayUI::inst.get();
    if (!hud || attempts_.empty()) return;
    Attempt& a = attempts_.back();
    a.level = true;
    auto shown = [](const Ref<GameObject>& go) { return go && go->activeInHierarchy(); };
    bool win = shown(hud->winPopup);
    bool lose = shown(hud->losePopup) || shown(hud->revivePopup);
    if (win && !wasWin_) a.outcome = "win";
    if (lose && !wasLose_) a.outcome = "lose";
    wasWin_ = win;
    wasLose_ = lose;
    if (const DataContainer* live = DataContainer::inst.get()) a.score = live->GetScore();
    a.gameTime = Time::time();
  }
  const std::vector<Attempt>& attempts() const { return attempts_; }
  bool decided() const {
    for (const Attempt& a : attempts_)
      if (a.level && std::strcmp(a.outcome, "none") != 0) return true;
    return false;
  }
  // The run's outcome: that of the scene it ended in.
  const char* outcome() const { return attempts_.empty() ? "none" : attempts_.back().outcome; }

 private:
  std::vector<Attempt> attempts_;
  size_t loads_ = 0;
  bool wasWin_ = false, wasLose_ = false;
};

bool WriteFileAtomically(const char* flag, const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp);
    out << text;
    out.flush();
    if (!out) {
      std::fprintf(stderr, "endzone: %s %s: cannot write the file\n", flag, path.c_str());
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::fprintf(stderr, "endzone: %s %s: cannot write the file (%s)\n", flag, path.c_str(), ec.message().c_str());
    return false;
  }
  return true;
}

bool WriteReport(const std::string& path, const Engine& engine, const KeyValueStore& store, const AttemptLog& log) {
  Json r = Json::object();
  const Scene& s = SceneManager::GetActiveScene();
  r["scene"] = s.name;
  r["buildIndex"] = s.buildIndex;
  r["outcome"] = log.outcome();
  // The live store knows the level being played even before it is saved.
  const DataContainer* live = DataContainer::inst.get();
  r["score"] = live ? live->GetScore() : store.GetInt("Score");
  r["record"] = live ? live->GetRecord() : store.GetInt("Record");
  r["level"] = live ? live->GetLevel() : store.GetInt("Level");
  r["frames"] = Time::frameCount();
  r["gameTime"] = Time::time();
  r["scenesLoaded"] = engine.loadedSceneHistory();
  Json attempts = Json::array();
  for (const AttemptLog::Attempt& a : log.attempts())
    if (a.level)
      attempts.push_back({{"scene", a.scene},
                          {"buildIndex", a.buildIndex},
                          {"outcome", a.outcome},
                          {"score", a.score},
                          {"gameTime", a.gameTime}});
  r["attempts"] = std::move(attempts);
  return WriteFileAtomically("--report", path, r.dump(2) + "\n");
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
  // Every argument is checked before anything is opened: a window, the log
  // or the save. Errors are one line, "endzone: what is wrong".
  auto fail = [](int code, const std::string& what) {
    std::fprintf(stderr, "endzone: %s\n", what.c_str());
    return code;
  };
  std::string error;
  if (CheckPaths(o, &error) != 0) return fail(2, error);
  std::error_code ignored;

  // Declared before the engine so the engine's renderer frees its GL objects
  // before the context goes; made once the arguments are known good.
  std::unique_ptr<GraphicsContext> gfx;
  KeyValueStore store;
  struct ForgetStore {
    ~ForgetStore() { KeyValueStore::SetCurrent(nullptr); }
  } forgetStore;  // the store dies with this call; nothing may keep reaching it

  Engine::Settings settings;
  settings.contentRoot = o.contentDir.empty() ? std::string(ENDZONE_CONTENT_DIR) : o.contentDir;
  settings.seed = o.seed;
  Engine engine(settings);
  if (o.describe) {
    std::fputs(DescribeText().c_str(), stdout);
    return 0;
  }
  if (!engine.LoadBuildList(&error))
    return fail(1, o.contentDir.empty() ? error : "--content " + o.contentDir + ": " + error);
  Input::ScriptInfo script;
  if (!o.inputFile.empty() && !Input::LoadScript(o.inputFile, &error, &script)) return fail(2, error);
  // A recorded game replays from where and how it began unless told otherwise.
  if (script.seed && !o.seedSet) engine.SeedRandom(*script.seed);
  const std::string sceneArg = o.scene.empty() ? script.scene : o.scene;
  int first = 0;
  if (!sceneArg.empty() && !ResolveScene(engine, sceneArg, first, &error)) return fail(2, error);

  if (!o.logFile.empty() && !LogSinks::OpenFile(o.logFile))
    return fail(2, "--log " + o.logFile + ": cannot open the file (" + std::strerror(errno) + ")");
  struct CloseLog {
    ~CloseLog() { LogSinks::CloseFile(); }
  } closeLog;
  LogSinks::SetVerbose(o.verbose);
  store.Open(o.dataDir.empty() ? KeyValueStore::DefaultDataDir() : o.dataDir);
  KeyValueStore::SetCurrent(&store);
  engine.GetSystem<ServicesSystem>()->Configure(ServiceSettingsFrom(o));
  if (!o.dumpPhysics.empty()) {
    PhysicsWorld* physics = engine.GetSystem<PhysicsWorld>();
    if (!physics || !physics->OpenDump(o.dumpPhysics, &error))
      return fail(2, error.empty() ? "--dump-physics: no physics in this build" : error);
  }

  const bool wantPixels = !o.screenshotFile.empty() || o.benchFrames > 0 || !o.videoFile.empty();
  if (!o.headless || wantPixels) {
    std::string why;
    gfx = o.headless ? GraphicsContext::CreateOffscreen(1280, 720, &why)
                     : GraphicsContext::CreateWindow(1280, 720, "Endzone", &why);
    if (!gfx) return fail(1, why);
    if (o.benchFrames > 0) gfx->SetVsync(false);
  }
  // A video takes the run's mix as its sound; without --audio-out it goes
  // to a file beside the video that is removed once muxed.
  const std::string wavFile =
      !o.audioOut.empty() ? o.audioOut : (o.videoFile.empty() ? std::string() : o.videoFile + ".sound.wav");
  VideoRecorder video;
  constexpr int kVideoFps = 30;
  if (!o.videoFile.empty() && !video.Start(o.videoFile, gfx->width(), gfx->height(), kVideoFps, &error))
    return fail(1, error);
  Audio* audio = engine.GetSystem<Audio>();
  AudioSettings sound;
  sound.output = o.headless ? AudioOutput::Loopback : AudioOutput::Device;
  sound.mute = o.mute;
  sound.wavFile = wavFile;
  if (!audio->Configure(sound, &error)) return fail(1, error);
  std::vector<uint8_t> pixels;
  PausePanel::Create();
  if (!engine.LoadSceneNow(first, &error)) return fail(1, error);
  StadiumSound::Install();
  Autopilot::Enable(o.autopilot, SkillNamed(o.autopilotSkill).value_or(Skill{}), o.seed);
  if (!o.recordFile.empty()) Input::StartRecording();
  std::vector<int64_t> recordedTicks;
  if (!o.recordFile.empty()) recordedTicks.reserve(1 << 16);

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  // Headless frames are a fixed 1/60 s: the same seed gives the same run;
  // a recorded script steps the frames it recorded, and ends with them.
  // The window runs on the clock, at the target frame rate.
  const int64_t frameTicks = kTicksPerSecond / 60;
  const std::vector<int64_t>& replayTicks = script.frameTicks;
  const bool stopAfterReplay = !replayTicks.empty() && o.seconds < 0 && o.frames < 0;
  const int64_t limitTicks = o.seconds >= 0 ? detail::SecondsToTicks(o.seconds) : -1;
  const int64_t shotTicks = detail::SecondsToTicks(o.screenshotAt);
  // Headless with a screenshot and no length: stop once it is written.
  const bool stopAfterShot =
      o.headless && !o.screenshotFile.empty() && o.seconds < 0 && o.frames < 0 && o.benchFrames < 0;
  bool shotTaken = o.screenshotFile.empty();
  int exitCode = 0;
  int64_t elapsed = 0;
  AttemptLog attempts;
  std::vector<double> benchMs;
  if (o.benchFrames > 0) benchMs.reserve(size_t(o.benchFrames));
  const int kBenchWarmup = 10;
  auto last = Clock::now(), shown = last;
  auto writeShot = [&]() {
    std::string why;
    if (!gfx->WritePng(o.screenshotFile, &why)) {
      std::fprintf(stderr, "endzone: %s\n", why.c_str());
      exitCode = 1;
    }
    shotTaken = true;
  };
  // A drawn frame is shown once the next frame's game has run: llvmpipe's
  // threads rasterise it meanwhile instead of waiting for the main thread.
  // The game never reads the pixels, so the run is the same either way.
  bool drawn = false;
  int64_t drawnFrame = 0, drawnTicks = 0;
  auto show = [&]() {  // false when the run must stop
    drawn = false;
    if (o.benchFrames > 0) gfx->Finish();  // count the renderer's work, not just its queueing
    if (!shotTaken && drawnTicks >= shotTicks) {
      writeShot();
      if (stopAfterShot) return false;
    }
    // Every other 1/60 s frame makes the video's 30 fps.
    if (!o.videoFile.empty() && drawnFrame % (60 / kVideoFps) == 0) {
      gfx->ReadPixels(pixels);
      if (!video.AddFrame(pixels)) {
        std::fprintf(stderr, "endzone: --video %s: ffmpeg stopped taking frames\n", o.videoFile.c_str());
        exitCode = 1;
        return false;
      }
    }
    gfx->Present();
    // A frame's time is from one shown frame to the next, the whole loop:
    // the window's swap copies the picture out, and that is the player's
    // wait too.
    auto now = Clock::now();
    if (o.benchFrames > 0 && drawnFrame >= kBenchWarmup && int64_t(benchMs.size()) < o.benchFrames)
      benchMs.push_back(std::chrono::duration<double, std::milli>(now - shown).count());
    shown = now;
    return true;
  };
  for (int64_t frame = 0;; ++frame) {
    if (o.frames >= 0 && frame >= o.frames) break;
    if (stopAfterReplay && frame >= int64_t(replayTicks.size())) break;
    if (limitTicks >= 0 && elapsed >= limitTicks) break;
    if (o.benchFrames > 0 && int64_t(benchMs.size()) >= o.benchFrames) break;
    if (g_stop || Application::quitRequested()) break;
    if (gfx && gfx->window()) {
      gfx->PollEvents();
      if (gfx->closeRequested()) break;
    }
    auto start = Clock::now();
    int64_t dt = size_t(frame) < replayTicks.size() ? replayTicks[size_t(frame)] : frameTicks;
    if (!o.headless && o.benchFrames < 0) {
      dt = std::chrono::duration_cast<std::chrono::nanoseconds>(start - last).count() * kTicksPerSecond / 1'000'000'000;
      if (frame == 0) dt = frameTicks;
    }
    last = start;
    if (!o.recordFile.empty()) recordedTicks.push_back(dt);
    engine.UpdateFrame(dt);
    if (drawn && !show()) break;
    engine.RenderFrame();
    if (gfx) {
      drawn = true;
      drawnFrame = frame;
      drawnTicks = engine.time().time;
      // The screenshot's frame is shown at once: a run that stops on it
      // must not play a frame more than it did without the overlap.
      if (!shotTaken && drawnTicks >= shotTicks && !show()) break;
    }
    attempts.Look(engine);
    if (o.untilOutcome && attempts.decided()) break;
    if (gfx && gfx->window() && Input::GetKeyDown("F11")) gfx->ToggleFullscreen();
    elapsed = engine.time().unscaledTime;  // as the engine counted it (long frames are cut)
    if (engine.loadError()) {
      exitCode = 1;
      break;
    }
    // Honour the target frame rate in the window (vsync may already).
    if (!o.headless && o.benchFrames < 0 && Application::targetFrameRate() > 0) {
      auto due = start + std::chrono::nanoseconds(1'000'000'000 / Application::targetFrameRate());
      std::this_thread::sleep_until(due);
    }
  }
  if (drawn && exitCode == 0) show();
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
  if (!o.reportFile.empty() && !WriteReport(o.reportFile, engine, store, attempts)) exitCode = exitCode ? exitCode : 1;
  if (!o.recordFile.empty()) {
    std::string text = "{\"seed\": " + std::to_string(o.seed) + ",\n \"scene\": " + Json(sceneArg).dump() +
                       ",\n \"frameTicks\": " + Json(recordedTicks).dump() +
                       ",\n \"events\": " + Input::RecordedEventsJson() + "}\n";
    if (!WriteFileAtomically("--record", o.recordFile, text)) exitCode = exitCode ? exitCode : 1;
  }
  LogSinks::CloseFile();
  return exitCode;
}

}  // namespace endzone
