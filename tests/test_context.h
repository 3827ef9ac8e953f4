// A test's engine: content from tests/fixtures, a fresh data directory, the
// log captured, and time stepped by hand in headless frames of 1/60 s.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "platform/engine.h"
#include "platform/store.h"

namespace endzone::test {

inline std::string FixtureDir() {
  return std::string(ENDZONE_TEST_DIR) + "/fixtures";
}

// A unique empty directory under the system temp dir, removed afterwards.
class TempDir {
 public:
  TempDir() {
    static int counter = 0;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "endzone";
    for (char& c : name)
      if (c == '/') c = '_';
    path_ = std::filesystem::temp_directory_path() /
            ("endzone-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + name);
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string path() const { return path_.string(); }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

class TestContext {
 public:
  explicit TestContext(uint64_t seed = 1, std::string contentRoot = FixtureDir())
      : engine_(Engine::Settings{std::move(contentRoot), seed}) {
    store_.Open(data_.path());
    KeyValueStore::SetCurrent(&store_);
  }
  ~TestContext() { KeyValueStore::SetCurrent(nullptr); }

  Engine& engine() { return engine_; }
  KeyValueStore& store() { return store_; }
  LogCapture& log() { return log_; }
  const TempDir& dataDir() const { return data_; }

  // Frames of 1/60 s.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) engine_.RunFrame(kTicksPerSecond / 60);
  }
  // Whole frames until at least `seconds` of game time have passed.
  void Seconds(double seconds) {
    int64_t until = engine_.time().time + detail::SecondsToTicks(seconds);
    while (engine_.time().time < until) engine_.RunFrame(kTicksPerSecond / 60);
  }
  // Loads tests/fixtures/scenes/<name>.json; fails the test on error.
  void LoadFixture(const std::string& name) {
    std::string error;
    ASSERT_TRUE(engine_.LoadSceneFile("scenes/" + name + ".json", &error)) << error;
  }

 private:
  LogCapture log_;  // first: captures what the engine logs while starting and stopping
  TempDir data_;
  KeyValueStore store_;
  Engine engine_;
};

}  // namespace endzone::test
