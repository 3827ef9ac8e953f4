#include "app/runner.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/engine.h"
#include "platform/json.h"
#include "platform/services/services.h"
#include "platform/store.h"

namespace endzone {
namespace {

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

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

bool WriteReport(const std::string& path, const Engine& engine, const KeyValueStore& store) {
  Json r = Json::object();
  const Scene& s = SceneManager::GetActiveScene();
  r["scene"] = s.name;
  r["buildIndex"] = s.buildIndex;
  r["outcome"] = "none";
  r["score"] = store.GetInt("Score");
  r["record"] = store.GetInt("Record");
  r["level"] = store.GetInt("Level");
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
  // Every run is headless until the window exists; then only headless runs answer by themselves.
  s.autoAnswer = true;
  s.eventsFile = o.eventsFile;
  s.remoteConfigFile = o.remoteConfig;
  s.remoteDelaySeconds = float(o.remoteDelay);
  s.remoteFail = o.remoteFail;
  return s;
}

}  // namespace

int RunGame(const Options& o) {
  if (!o.logFile.empty() && !LogSinks::OpenFile(o.logFile)) return 1;
  LogSinks::SetVerbose(o.verbose);

  KeyValueStore store;
  store.Open(o.dataDir.empty() ? KeyValueStore::DefaultDataDir() : o.dataDir);
  KeyValueStore::SetCurrent(&store);
  struct ForgetStore {
    ~ForgetStore() { KeyValueStore::SetCurrent(nullptr); }
  } forgetStore;  // the store dies with this call; nothing may keep reaching it

  Engine::Settings settings;
  settings.contentRoot = o.contentDir.empty() ? std::string(ENDZONE_CONTENT_DIR) : o.contentDir;
  settings.seed = o.seed;
  Engine engine(settings);
  engine.GetSystem<ServicesSystem>()->Configure(ServiceSettingsFrom(o));

  std::string error;
  if (!engine.LoadBuildList(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  int first = 0;
  if (!o.scene.empty() && !ResolveScene(o.scene, first, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  if (!o.headless) std::fprintf(stderr, "endzone: the window is not built yet; running headless\n");
  if (!engine.LoadSceneNow(first, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  // Headless frames are a fixed 1/60 s: the same seed gives the same run.
  const int64_t frameTicks = kTicksPerSecond / 60;
  const int64_t limitTicks = o.seconds >= 0 ? detail::SecondsToTicks(o.seconds) : -1;
  int exitCode = 0;
  int64_t elapsed = 0;
  for (int64_t frame = 0;; ++frame) {
    if (o.frames >= 0 && frame >= o.frames) break;
    if (limitTicks >= 0 && elapsed >= limitTicks) break;
    if (g_stop || Application::quitRequested()) break;
    engine.RunFrame(frameTicks);
    elapsed += frameTicks;
    if (engine.loadError()) {
      exitCode = 1;
      break;
    }
  }
  if (!o.reportFile.empty() && !WriteReport(o.reportFile, engine, store)) exitCode = exitCode ? exitCode : 1;
  LogSinks::CloseFile();
  return exitCode;
}

}  // namespace endzone
