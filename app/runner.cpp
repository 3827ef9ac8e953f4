#include "app/runner.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "app/autopilot.h"
#include "app/body_reach.h"
#include "app/describe.h"
#include "app/recording.h"
#include "app/video.h"
#include "flow/DataContainer.h"
#include "platform/audio.h"
#include "platform/engine.h"
#include "platform/joystick.h"
#include "platform/json.h"
#include "platform/physics.h"
#include "platform/rendering.h"
#include "platform/services.h"
#include "platform/store.h"
#include "platform/window.h"
#include "props/MovingHazard.h"
#include "sound/StadiumSound.h"
#include "ui/GameplayUI.h"
#include "ui/PausePanel.h"

namespace endzone {
namespace {

#ifdef __EMSCRIPTEN__
// In the page the canvas is always drawn on and the browser's Web Audio
// plays: --headless keeps its fixed frames and self-answering overlays.
constexpr bool kBrowser = true;
#else
constexpr bool kBrowser = false;
#endif

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) {
  g_stop = 1;
}

// A scene file outside the build list is played as one more entry at its
// end; one inside it (scenes/Level3.json) is that entry.
bool ResolveSceneFile(Engine& engine, const std::string& arg, int& index, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_regular_file(arg, ec)) {
    *error = "--scene " + arg + ": no such scene file";
    return false;
  }
  const fs::path file = fs::weakly_canonical(arg, ec);
  std::vector<std::string> list = engine.buildList();
  for (size_t i = 0; i < list.size(); ++i)
    if (fs::weakly_canonical(engine.ContentPath(list[i]), ec) == file) {
      index = int(i);
      return true;
    }
  const fs::path root = fs::weakly_canonical(engine.ContentPath(""), ec);
  const fs::path rel = file.lexically_relative(root);
  // Errors in the file then name it as the content does: scenes/x.json:LINE.
  list.push_back(!rel.empty() && *rel.begin() != ".." ? rel.string() : file.string());
  engine.SetBuildList(std::move(list));
  index = int(engine.buildList().size()) - 1;
  return true;
}

// A scene argument is a build index when it is all digits, a scene file
// when it ends in .json, else a name.
bool ResolveScene(Engine& engine, const std::string& arg, int& index, std::string* error) {
  if (arg.size() > 5 && arg.compare(arg.size() - 5, 5, ".json") == 0)
    return ResolveSceneFile(engine, arg, index, error);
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
    BodyReach::Extent bodies;
    std::map<std::string, int> hazards;  // the moving hazards at its start, by kind
  };

  // With `reach`, each attempt also says where the body parts went.
  explicit AttemptLog(BodyReach* reach = nullptr) : reach_(reach) {}

  void Look(const Engine& engine) {
    if (engine.loadedSceneHistory().size() != loads_) {
      loads_ = engine.loadedSceneHistory().size();
      // A load happens at a frame's end, so no step of the new scene has
      // been measured yet (the first scene's rigs are the ones found).
      if (reach_ && !attempts_.empty()) attempts_.back().bodies = reach_->Restart();
      const Scene& s = SceneManager::GetActiveScene();
      Attempt& fresh = attempts_.emplace_back();
      fresh.scene = s.name;
      fresh.buildIndex = s.buildIndex;
      // Whatever moves to strike says so itself, whatever its type.
      std::array<HazardSweep, 1> now;
      for (const MovingHazard* h : MovingHazard::All())
        if (h->PredictSweeps(0.0f, now) > 0.0f) ++fresh.hazards[std::string(h->hazardKind())];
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
  // The last attempt's bodies, measured up to now.
  void Close() {
    if (reach_ && !attempts_.empty()) attempts_.back().bodies = reach_->extent();
  }
  bool decided() const {
    for (const Attempt& a : attempts_)
      if (a.level && std::strcmp(a.outcome, "none") != 0) return true;
    return false;
  }
  // The run's outcome: that of the scene it ended in.
  const char* outcome() const { return attempts_.empty() ? "none" : attempts_.back().outcome; }

 private:
  std::vector<Attempt> attempts_;
  BodyReach* reach_;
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

Json Vec(Vector3 v) {
  return Json::array({v.x, v.y, v.z});
}

Json BodiesJson(const BodyReach::Extent& e) {
  if (!e.seen) return nullptr;
  return {{"lowestCentre", e.lowestCentre},
          {"lowestPart", e.lowestPart},
          {"lowestAt", e.lowestTime},
          {"min", Vec(e.min)},
          {"max", Vec(e.max)}};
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
                          {"gameTime", a.gameTime},
                          {"bodies", BodiesJson(a.bodies)},
                          {"hazards", a.hazards}});
  r["attempts"] = std::move(attempts);
  return WriteFileAtomically("--report", path, r.dump(2) + "\n");
}

ServiceSettings ServiceSettingsFrom(const Options& o) {
  ServiceSettings s;
  ParseAdsMode(o.ads, s.ads);
  ParseAdsAnswer(o.adsAnswer, s.answer);
  s.needsPrivacyButton = o.adsConsentNeeded;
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

// --content, else the content installed beside the binary
// (PREFIX/bin/endzone finds PREFIX/share/endzone), else the source tree of
// a developer's build.
std::string FindContent(const Options& o) {
  namespace fs = std::filesystem;
  if (!o.contentDir.empty()) return o.contentDir;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path installed = exe.parent_path().parent_path() / "share" / "endzone";
    if (fs::exists(installed / "scenes" / "build.json", ec)) return installed.string();
  }
  return ENDZONE_CONTENT_DIR;
}

// A headless run plays on a save of its own, so the player's is never
// touched and the same arguments give the same run. Removed at exit.
class ScratchDir {
 public:
  ScratchDir() = default;
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  bool Make(std::string* error) {
    std::error_code ec;
    std::string base = std::filesystem::temp_directory_path(ec).string();
    if (ec) base = "/tmp";
    std::string t = base + "/endzone-run-XXXXXX";
    if (!::mkdtemp(t.data())) {
      *error = "cannot make a scratch save folder in " + base + " (" + std::strerror(errno) + ")";
      return false;
    }
    path_ = t;
    return true;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

int RunGame(const Options& given) {
  // Every argument is checked before anything is opened: a window, the log
  // or the save. Errors are one line, "endzone: what is wrong".
  auto fail = [](int code, const std::string& what) {
    std::fprintf(stderr, "endzone: %s\n", what.c_str());
    return code;
  };
  std::string error;
  if (CheckPaths(given, &error) != 0) return fail(2, error);
  std::error_code ignored;
  // A recording brings the options it was played with, for those the
  // command line leaves open, and the save it began from.
  Options o = given;
  RecordedRun recorded;
  std::string scriptText;  // read once: the script may come through a pipe
  if (!given.inputFile.empty()) {
    std::ifstream in(given.inputFile, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) return fail(2, "--input " + given.inputFile + ": cannot read the file");
    scriptText = text.str();
    std::vector<std::string> notes;
    if (!ReadRecordedRun(scriptText, given.inputFile, &recorded, &error) ||
        !ApplyRecordedRun(recorded, o, &notes, &error))
      return fail(2, error);
    if (recorded.save && !given.dataDir.empty())
      notes.push_back("--data-dir from the command line: the recording's save is not used");
    else if (recorded.save && !given.saveFrom.empty())
      notes.push_back("--save-from from the command line: the recording's save is not used");
    for (const std::string& n : notes) std::fprintf(stderr, "endzone: %s\n", n.c_str());
    if (CheckPaths(o, &error) != 0) return fail(2, "the recording's options: " + error);
  }
  // A remote file of the wrong shape is bad input like any other, said now
  // rather than when the fetch comes.
  if (!o.remoteConfig.empty() && !ReadRemoteConfigFile(o.remoteConfig, nullptr, &error)) return fail(2, error);
  std::string recordedRun;  // what --record writes of the run besides its input
  if (!o.recordFile.empty()) {
    const std::string dir = o.dataDir.empty() ? KeyValueStore::DefaultDataDir() : o.dataDir;
    if (!DescribeRun(o, dir + "/save.db", &recordedRun, &error)) return fail(2, error);
  }

  // Declared before the engine so the engine's renderer frees its GL objects
  // before the context goes; made once the arguments are known good.
  std::unique_ptr<GraphicsContext> gfx;
  ScratchDir scratch;  // outlives the store and the engine, which save as they close
  KeyValueStore store;
  struct ForgetStore {
    ~ForgetStore() { KeyValueStore::SetCurrent(nullptr); }
  } forgetStore;  // the store dies with this call; nothing may keep reaching it

  Engine::Settings settings;
  settings.contentRoot = FindContent(o);
  settings.seed = o.seed;
  Engine engine(settings);
  if (o.describe) {
    std::fputs(DescribeText().c_str(), stdout);
    return 0;
  }
  if (!engine.LoadBuildList(&error)) {
    if (!o.contentDir.empty()) return fail(1, "--content " + o.contentDir + ": " + error);
    std::error_code ec;
    const std::string where = std::filesystem::absolute(settings.contentRoot, ec).string();
    return fail(
        1, where + "/" + error + " (the game's scenes and assets are not there; name their folder with --content DIR)");
  }
  Input::ScriptInfo script;
  if (!o.inputFile.empty() && !Input::LoadScriptText(scriptText, o.inputFile, &error, &script)) return fail(2, error);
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
  Debug::Log("Content: scenes and assets from ", settings.contentRoot);
  if (o.threads > 0)
    if (PhysicsWorld* physics = engine.GetSystem<PhysicsWorld>()) physics->SetThreads(o.threads);
  if (!o.dumpPhysics.empty()) {
    PhysicsWorld* physics = engine.GetSystem<PhysicsWorld>();
    if (!physics || !physics->OpenDump(o.dumpPhysics, &error))
      return fail(2, error.empty() ? "--dump-physics: no physics in this build" : error);
  }

  // Without pixels the HUD still lays itself out for the size asked.
  Screen::SetHeadlessSize(o.width, o.height);
  // The window (or the display it needs) before the save: a run that cannot
  // show itself leaves no save behind.
  const bool wantPixels = !o.screenshotFile.empty() || o.benchFrames > 0 || !o.videoFile.empty();
  if (!o.headless || wantPixels || kBrowser) {
    std::string why;
    gfx = o.headless && !kBrowser ? GraphicsContext::CreateOffscreen(o.width, o.height, &why)
                                  : GraphicsContext::CreateWindow(o.width, o.height, "Endzone", &why);
    if (!gfx) return fail(1, why);
    if (o.benchFrames > 0) gfx->SetVsync(false);
  }
  std::string dataDir = o.dataDir;
  const bool scratchSave = dataDir.empty() && o.headless;
  if (scratchSave || recorded.remoteConfigText) {
    if (!scratch.Make(&error)) return fail(1, error);
    if (scratchSave) dataDir = scratch.path();
    if (scratchSave && !o.saveFrom.empty() &&
        !std::filesystem::copy_file(o.saveFrom + "/save.db", dataDir + "/save.db", ignored))
      return fail(1, "--save-from " + o.saveFrom + ": cannot copy save.db (" + ignored.message() + ")");
    if (scratchSave && o.saveFrom.empty() && recorded.save &&
        !WriteFileAtomically("--input", scratch.path() + "/save.db", *recorded.save))
      return 1;
    if (recorded.remoteConfigText && !given.remoteConfig.empty()) {
      std::fprintf(stderr, "endzone: --remote-config from the command line, not the recording's\n");
    } else if (recorded.remoteConfigText) {
      o.remoteConfig = scratch.path() + "/remote-config.json";
      if (!WriteFileAtomically("--input", o.remoteConfig, *recorded.remoteConfigText)) return 1;
    }
  }
  // What the game writes under its keys: anything else in the file is set aside.
  static constexpr KeyValueStore::Range kSaved[] = {
      {"Level", 0, INT32_MAX}, {"Score", 0, INT32_MAX}, {"Record", 0, INT32_MAX}, {"Volume", 0, 100}};
  store.Open(dataDir.empty() ? KeyValueStore::DefaultDataDir() : dataDir, kSaved);
  KeyValueStore::SetCurrent(&store);
  ServiceSettings services = ServiceSettingsFrom(o);
  // A person answered the window's adverts: their presses are in the
  // recording, so the replay's adverts wait for them.
  const bool answerGiven =
      std::find(given.given.begin(), given.given.end(), std::string("--ads-answer")) != given.given.end();
  if (recorded.answeredInWindow && !answerGiven) services.autoAnswer = false;
  engine.GetSystem<ServicesSystem>()->Configure(services);
  if (RunsUntilInterrupted(o))
    std::fputs("endzone: --headless with no --seconds, --frames or --until-outcome runs until interrupted (Ctrl+C)\n",
               stderr);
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
  sound.output = o.headless && !kBrowser ? AudioOutput::Loopback : AudioOutput::Device;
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
  std::unique_ptr<BodyReach> reach;
  if (!o.reportFile.empty()) reach = std::make_unique<BodyReach>(engine.GetSystem<PhysicsWorld>());
  AttemptLog attempts(reach.get());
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
  // One frame; false when the run must stop. The desktop loops over it; the
  // browser calls it from its own frame loop (a page must not block).
  auto step = [&](int64_t frame) -> bool {
    if (o.frames >= 0 && frame >= o.frames) return false;
    if (stopAfterReplay && frame >= int64_t(replayTicks.size())) return false;
    if (limitTicks >= 0 && elapsed >= limitTicks) return false;
    if (o.benchFrames > 0 && int64_t(benchMs.size()) >= o.benchFrames) return false;
    if (g_stop || Application::quitRequested()) return false;
    if (gfx && gfx->window()) {
      gfx->PollEvents();
      if (gfx->closeRequested()) return false;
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
    if (drawn && !show()) return false;
    engine.RenderFrame();
    if (gfx) {
      drawn = true;
      drawnFrame = frame;
      drawnTicks = engine.time().time;
      // The screenshot's frame is shown at once: a run that stops on it
      // must not play a frame more than it did without the overlap.
      if (!shotTaken && drawnTicks >= shotTicks && !show()) return false;
    }
    attempts.Look(engine);
    if (o.untilOutcome && attempts.decided()) return false;
    if (gfx && gfx->window() && Input::GetKeyDown("F11")) gfx->ToggleFullscreen();
    elapsed = engine.time().unscaledTime;  // as the engine counted it (long frames are cut)
    if (engine.loadError()) {
      exitCode = 1;
      return false;
    }
    // Honour the target frame rate in the window (vsync may already).
    if (!kBrowser && !o.headless && o.benchFrames < 0 && Application::targetFrameRate() > 0) {
      auto due = start + std::chrono::nanoseconds(1'000'000'000 / Application::targetFrameRate());
      std::this_thread::sleep_until(due);
    }
    return true;
  };
  auto finish = [&]() -> int {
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
    attempts.Close();
    if (!o.reportFile.empty() && !WriteReport(o.reportFile, engine, store, attempts))
      exitCode = exitCode ? exitCode : 1;
    if (!o.recordFile.empty()) {
      std::string text = "{\"seed\": " + std::to_string(o.seed) + ",\n \"scene\": " + Json(sceneArg).dump() +
                         ",\n \"run\": " + recordedRun + ",\n \"frameTicks\": " + Json(recordedTicks).dump() +
                         ",\n \"events\": " + Input::RecordedEventsJson() + "}\n";
      if (!WriteFileAtomically("--record", o.recordFile, text)) exitCode = exitCode ? exitCode : 1;
    }
    LogSinks::CloseFile();
    return exitCode;
  };
  int64_t frame = 0;
  return GraphicsContext::RunLoop([&] { return step(frame++); }, finish, o.headless || o.benchFrames > 0);
}

}  // namespace endzone
