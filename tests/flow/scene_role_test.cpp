// A scene that cannot play its part says so in one line when it loads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/test_context.h"

namespace endzone::test {
namespace {

// A missing component does not fail the load; the complaint is a log line, so every case must load
// successfully first.
TEST(SceneRoleCheck, ASceneMissingWhatItsRoleNeedsSaysWhatInOneLine) {
  struct Case {
    const char* file;  // at build index 0, 1, or by name
    int buildIndex;
    const char* objects;
    const char* line;  // empty: nothing to say
  };
  // Index 0 is checked as the loader and index 1 as a level, while the two scenes at index 2 are
  // recognised by file name. The loader's two components may sit on different objects, as the
  // third case shows, but a LevelLoader on an inactive object does not count.
  const Case cases[] = {
      {"Loader", 0, R"({ "components": [ { "type": "RemoteConfigHelper" } ] })", "needs a WaitForRemoteConfigReady"},
      {"Loader", 0, R"({ "components": [ { "type": "WaitForRemoteConfigReady" } ] })", "needs a RemoteConfigHelper"},
      {"Loader", 0,
       R"({ "components": [ { "type": "RemoteConfigHelper" } ] }, { "components": [ { "type": "WaitForRemoteConfigReady" } ] })",
       ""},
      {"MainScene", 2, R"({ "name": "Nothing" })", "MainScene needs a LevelLoader"},
      {"LevelRouter", 2, R"({ "name": "LevelLoader", "active": false, "components": [ { "type": "LevelLoader" } ] })",
       "LevelRouter needs a LevelLoader"},
      {"Level1", 1, R"({ "name": "Field" })", "a level scene needs its HUD (GameplayUI)"},
  };
  for (const Case& c : cases) {
    // Each case gets its own content directory, so no scene file is left over from the case
    // before.
    TempDir content;
    std::filesystem::create_directories(content.file("scenes"));
    const std::string path = std::string("scenes/") + c.file + ".json";
    std::ofstream(content.file(path)) << "{ \"objects\": [ " << c.objects << " ] }\n";
    std::ofstream(content.file("scenes/Other.json")) << "{ \"objects\": [] }\n";
    // All three slots start as an empty scene, then the one under test replaces the entry at its
    // index.
    std::vector<std::string> build{"scenes/Other.json", "scenes/Other.json", "scenes/Other.json"};
    build[size_t(c.buildIndex)] = path;
    // Declared after the directory, so the context is destroyed before it.
    TestContext ctx(1, content.path());
    ctx.engine().SetBuildList(build);
    std::string error;
    ASSERT_TRUE(ctx.engine().LoadSceneNow(c.buildIndex, &error)) << error;
    if (*c.line) {
      // The prefix with its colon must appear exactly once, so a scene with a fault gets one line
      // and not one per object.
      EXPECT_EQ(ctx.log().Count(path + ": "), 1) << c.file << ": " << c.line;
      EXPECT_TRUE(ctx.log().Contains(c.line)) << c.file << ": " << c.line;
    } else {
      // Searching for the bare path is stricter than searching for the prefix: a good scene may
      // not be mentioned at all.
      EXPECT_EQ(ctx.log().Count(path), 0) << c.file;
    }
  }
}

}  // namespace
}  // namespace endzone::test
