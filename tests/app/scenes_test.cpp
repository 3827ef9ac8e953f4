// Every scene of the build loads and plays a few frames headless, so a broken
// level is found here, not when someone reaches it.
#include <gtest/gtest.h>

#include <fstream>

#include "app/options.h"
#include "app/runner.h"
#include "platform/json.h"
#include "tests/test_context.h"

namespace endzone {
namespace {

std::vector<std::string> ScenesInBuild() {
  std::ifstream in(std::string(ENDZONE_TEST_DIR) + "/../scenes/build.json");
  Json build = Json::parse(in, nullptr, false);
  std::vector<std::string> names;
  if (build.is_object() && build["scenes"].is_array())
    for (const Json& path : build["scenes"])
      if (path.is_string()) names.push_back(std::filesystem::path(path.get<std::string>()).stem().string());
  return names;
}

class EveryScene : public ::testing::TestWithParam<std::string> {};

TEST_P(EveryScene, LoadsAndRunsAFewFramesWithoutAnError) {
  test::TempDir dir;
  LogCapture log;
  Options o;
  o.headless = true;
  o.scene = GetParam();
  o.frames = 30;
  o.dataDir = dir.path();
  o.reportFile = dir.file("report.json");
  ASSERT_EQ(RunGame(o), 0);
  EXPECT_EQ(log.Count("Error: "), 0);
  std::ifstream in(o.reportFile);
  Json report = Json::parse(in, nullptr, false);
  ASSERT_TRUE(report.is_object());
  EXPECT_EQ(report["frames"], 30);
  // The scene ran (or handed over to the next one, as the loader does).
  ASSERT_TRUE(report["scenesLoaded"].is_array() && !report["scenesLoaded"].empty());
  EXPECT_EQ(report["scenesLoaded"][0], GetParam());
}

INSTANTIATE_TEST_SUITE_P(Build, EveryScene, ::testing::ValuesIn(ScenesInBuild()),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

TEST(BuildList, NamesTheScenes) {
  EXPECT_GT(ScenesInBuild().size(), 1u);
}

}  // namespace
}  // namespace endzone
