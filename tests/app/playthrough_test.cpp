// Whole runs of the game binary, headless, from a fresh data directory: the
// start-up order, the autopilot winning level 1, and what a relaunch opens.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "platform/json.h"
#include "tests/support/files.h"
#include "tests/support/game_binary.h"
#include "tests/test_context.h"

namespace endzone::test {
namespace {

struct RunResult {
  int status = -1;
  std::string err;
  Json report;
  std::string log;
  std::vector<Json> events;
};

RunResult Play(const TempDir& dir, const std::string& args) {
  GameRun run = RunGame("--headless --data-dir " + dir.file("data") + " --log " + dir.file("log.txt") + " --report " +
                        dir.file("report.json") + " " + args);
  RunResult r;
  r.status = run.status;
  r.err = run.err;
  r.log = ReadFile(dir.file("log.txt"));
  r.report = Json::parse(ReadFile(dir.file("report.json")), nullptr, false);
  std::istringstream events(ReadFile(dir.file("data") + "/events.jsonl"));
  for (std::string line; std::getline(events, line);)
    if (!line.empty()) r.events.push_back(Json::parse(line, nullptr, false));
  return r;
}

TEST(PlaythroughTest, StartUpReachesLevelOneInOrderAndReportsTheMission) {
  TempDir dir;
  RunResult r = Play(dir, "--seconds 3");
  ASSERT_EQ(r.status, 0) << r.err;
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
  ASSERT_EQ(r.status, 0) << r.err;
  // A revive on the way still wins the level; the first attempt's outcome says so.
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
  // Each attempt says where its body parts went: on the field, inside the
  // stadium's walls (|x| 15, |z| 60) but for a hand's reach, out of the ground.
  for (const Json& a : r.report["attempts"]) {
    SCOPED_TRACE(a.dump());
    ASSERT_TRUE(a["bodies"].is_object());
    const Json& b = a["bodies"];
    EXPECT_GT(b["lowestCentre"].get<double>(), -0.1);
    EXPECT_LT(b["lowestCentre"].get<double>(), 0.3);
    EXPECT_FALSE(b["lowestPart"].get<std::string>().empty());
    for (int i : {0, 2}) {
      const double wall = i == 0 ? 15.5 : 60.5;
      EXPECT_GT(b["min"][i].get<double>(), -wall);
      EXPECT_LT(b["max"][i].get<double>(), wall);
      EXPECT_LT(b["min"][i].get<double>(), b["max"][i].get<double>());
    }
    EXPECT_GT(b["min"][1].get<double>(), -0.3);
    EXPECT_LT(b["max"][1].get<double>(), 6.0);
  }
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

// The defence level is won by diving on the opponents: a dive that stopped
// short of the one it met (fast parts swept with their whole width) never
// grabbed, and the autopilot lost on every seed. Its opponents vary with
// the seed, so most seeds, not all, are won.
TEST(PlaythroughTest, AutopilotWinsTheDefenceLevelByDivingOnTheOpponents) {
  int wins = 0, grabs = 0;
  for (int seed = 1; seed <= 6; ++seed) {
    TempDir dir;
    RunResult r = Play(
        dir, "--scene DefenseLevel --autopilot --until-outcome --ads off --seconds 40 --seed " + std::to_string(seed));
    ASSERT_EQ(r.status, 0) << r.err;
    wins += r.report["outcome"] == "win";
    grabs += r.log.find("HandCatch: 'Player' grabbed") != std::string::npos;
  }
  EXPECT_GE(wins, 4);
  EXPECT_GE(grabs, 4);
}

// Past the first levels, straight down the middle runs into the chaser
// waiting ahead; the run ends there, at the loss, and not at the 20 s it was
// given.
TEST(PlaythroughTest, AScriptHoldingTheStickForwardIsTackledInLevelFour) {
  TempDir dir;
  std::ofstream(dir.file("forward.json")) << R"({"events": [{"at": 0.5, "joystick": [0, 1]}]})";
  RunResult r =
      Play(dir, "--scene Level4 --seed 1 --input " + dir.file("forward.json") + " --seconds 20 --until-outcome");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.report["outcome"], "lose") << r.report.dump();
  EXPECT_EQ(r.report["level"], 1);
  EXPECT_LT(r.report["gameTime"].get<double>(), 19.0) << r.report.dump();
  EXPECT_EQ(r.report["attempts"].size(), 1u) << r.report.dump();
}

// The autopilot plays the kick: with the video watched the score is
// multiplied, closed the kick is skipped, offline it kicks without a video.
TEST(PlaythroughTest, AutopilotKicksAsTheVideoAnswerSays) {
  struct Case {
    const char* args;
    bool kicked;
    std::vector<std::string> kickEvents;
  } cases[] = {
      {"--ads on --ads-answer watch", true, {"rvImpression", "rvClicked", "rvWatched"}},
      {"--ads on --ads-answer close", false, {"rvImpression", "rvClicked"}},
      {"--ads offline", true, {"rvImpression"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    TempDir dir;
    RunResult r = Play(dir, std::string("--scene Level1 --autopilot --seconds 29 ") + c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.report["scenesLoaded"], ::testing::ElementsAre("Level1", "Level2"));
    std::vector<std::string> kickEvents;
    for (const Json& e : r.events)
      if (e.value("report", "") == "CustomEvent" && e["params"].value("location", "") == "KickPopup")
        kickEvents.push_back(e.value("event", ""));
    EXPECT_EQ(kickEvents, c.kickEvents);
    EXPECT_EQ(r.log.find("Autopilot: kick tap") != std::string::npos, true) << r.log;
    // A kick multiplies the level's score (at least x2); a skipped one leaves it.
    const int record = r.report["record"].get<int>();
    if (c.kicked) {
      EXPECT_GE(record, 2000) << r.report.dump();
    } else {
      EXPECT_LT(record, 2000) << r.report.dump();
    }
  }
}

}  // namespace
}  // namespace endzone::test
