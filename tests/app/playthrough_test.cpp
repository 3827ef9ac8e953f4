// Whole runs of the game binary, headless, from a fresh data directory: the
// start-up order, the autopilot winning level 1, and what a relaunch opens.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/json.h"
#include "tests/test_context.h"

namespace endzone::test {
namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct RunResult {
  int status = -1;
  Json report;
  std::string log;
  std::vector<Json> events;
};

RunResult Play(const TempDir& dir, const std::string& args) {
  std::string cmd = std::string(ENDZONE_BINARY) + " --headless --data-dir " + dir.file("data") + " --log " +
                    dir.file("log.txt") + " --report " + dir.file("report.json") + " " + args + " 2>" +
                    dir.file("stderr.txt");
  RunResult r;
  int rc = std::system(cmd.c_str());
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.log = Slurp(dir.file("log.txt"));
  r.report = Json::parse(Slurp(dir.file("report.json")), nullptr, false);
  std::istringstream events(Slurp(dir.file("data") + "/events.jsonl"));
  for (std::string line; std::getline(events, line);)
    if (!line.empty()) r.events.push_back(Json::parse(line, nullptr, false));
  return r;
}

TEST(PlaythroughTest, StartUpReachesLevelOneInOrderAndReportsTheMission) {
  TempDir dir;
  RunResult r = Play(dir, "--seconds 3");
  ASSERT_EQ(r.status, 0) << Slurp(dir.file("stderr.txt"));
  size_t loading = r.log.find("Loading level : 0");
  size_t loaded = r.log.find("OnLevelWasLoaded : 1");
  ASSERT_NE(loading, std::string::npos) << r.log;
  ASSERT_NE(loaded, std::string::npos) << r.log;
  EXPECT_LT(loading, loaded);
  EXPECT_THAT(r.report["scenesLoaded"], ::testing::ElementsAre("Loader", "MainScene", "Level1"));
  bool started = false;
  for (const Json& e : r.events)
    if (e.value("report", "") == "MissionStarted" && e.value("mission", 0) == 1) {
      started = true;
      EXPECT_EQ(e["params"]["missionStartedType"], "new");
      EXPECT_TRUE(e["params"]["online"].is_number_integer());
      EXPECT_EQ(e["params"]["online"], 1);
    }
  EXPECT_TRUE(started);
}

TEST(PlaythroughTest, AutopilotWinsLevelOneAndTheNextLaunchOpensLevelTwo) {
  TempDir dir;
  RunResult r = Play(dir, "--autopilot --seconds 45");
  ASSERT_EQ(r.status, 0) << Slurp(dir.file("stderr.txt"));
  EXPECT_NE(r.log.find("Autopilot: click FullscreenButton"), std::string::npos) << r.log;
  // One entry per level played; the run may end inside a later level.
  ASSERT_GE(r.report["attempts"].size(), 1u) << r.report.dump();
  const Json& first = r.report["attempts"][0];
  EXPECT_EQ(first["scene"], "Level1");
  EXPECT_EQ(first["buildIndex"], 1);
  EXPECT_EQ(first["outcome"], "win") << r.report.dump();
  EXPECT_GE(first["score"].get<int>(), 1000);
  EXPECT_GT(first["gameTime"].get<double>(), 1.0);
  for (size_t i = 1; i < r.report["attempts"].size(); ++i)
    EXPECT_GT(r.report["attempts"][i]["gameTime"].get<double>(), r.report["attempts"][i - 1]["gameTime"].get<double>());
  EXPECT_EQ(r.report["outcome"], r.report["attempts"].back()["outcome"]);
  EXPECT_GE(r.report["level"].get<int>(), 2);
  EXPECT_GE(r.report["record"].get<int>(), 1000);
  bool completed = false;
  for (const Json& e : r.events)
    if (e.value("report", "") == "MissionCompleted" && e.value("mission", 0) == 1) completed = true;
  EXPECT_TRUE(completed);

  TempDir again;
  std::filesystem::copy(dir.file("data"), again.file("data"));
  RunResult next = Play(again, "--seconds 1");
  ASSERT_EQ(next.status, 0);
  EXPECT_EQ(next.report["buildIndex"], r.report["level"]) << next.report.dump();
}

TEST(PlaythroughTest, AScriptHoldingTheStickForwardWinsLevelOne) {
  TempDir dir;
  std::ofstream(dir.file("forward.json")) << R"({"events": [{"at": 0.5, "joystick": [0, 1]}]})";
  RunResult r = Play(dir, "--scene Level1 --seed 1 --input " + dir.file("forward.json") + " --seconds 40");
  ASSERT_EQ(r.status, 0) << Slurp(dir.file("stderr.txt"));
  EXPECT_EQ(r.report["outcome"], "win") << r.report.dump();
  EXPECT_GE(r.report["score"].get<int>(), 1000);
  EXPECT_EQ(r.report["level"], 2);
}

}  // namespace
}  // namespace endzone::test
