// Esc and the pause panel, played through the game binary as a person would.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/json.h"
#include "platform/store.h"
#include "tests/support/files.h"
#include "tests/support/game_binary.h"
#include "tests/test_context.h"

namespace endzone::test {
namespace {

// Each test writes a JSON script of timed inputs into its own temporary folder, runs the game
// headless on Level1 for a set number of seconds, and judges the run by what it leaves behind.
// Play is the one way in: it returns the exit status, the parsed report and the log text. The
// tests check the status first, because the report may hold nothing usable after a failed run. The
// last test also opens the saved store once the game has exited.
struct PlayResult {
  int status = -1;
  Json report;
  std::string log;
};

// The stream is a temporary, so the script is flushed and closed at the end of its statement,
// before the game starts and reads it.
PlayResult Play(const TempDir& dir, const std::string& script, const std::string& args) {
  std::ofstream(dir.file("in.json")) << script;
  GameRun run = RunGame("--headless --scene Level1 --data-dir " + dir.file("data") + " --log " + dir.file("log.txt") +
                        " --report " + dir.file("r.json") + " --input " + dir.file("in.json") + " " + args);
  // Parsing with exceptions off turns a missing or cut-off report into a discarded value, so the
  // caller's status check can still fail with the log. Standard error is joined to the log, so
  // searches cover both.
  return {run.status, Json::parse(ReadFile(dir.file("r.json")), nullptr, false),
          ReadFile(dir.file("log.txt")) + run.err};
}

TEST(PausePanel, EscStopsGameTimeAndResumeGoesOn) {
  TempDir dir;
  // Paused from 1 s to 3 s of the player's clock: 4 s of it are 2 s of game.
  PlayResult r =
      Play(dir, R"({"events": [{"at": 1, "key": "Escape"}, {"at": 3, "click": "PauseResume"}]})", "--seconds 4");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_NE(r.log.find("Paused at 1"), std::string::npos) << r.log;
  // The stamp is game time, which stood still: a resume at 3 s of the player's clock is still
  // logged at 1. The search matches a prefix, so further decimals pass.
  EXPECT_NE(r.log.find("Resumed at 1"), std::string::npos) << r.log;
  EXPECT_NEAR(r.report["gameTime"].get<double>(), 2.0, 0.05) << r.report.dump();
}

TEST(PausePanel, StartPausesAndResumesAsEscDoesAndAPressesTheSelectedButton) {
  TempDir dir;
  struct Case {
    const char* name;
    const char* resume;  // the events that end the pause begun at 1 s
  } cases[] = {
      {"Start again", R"({"at": 3, "gamepad": {"buttons": ["Start"]}}, {"at": 3.1, "gamepad": {}})"},
      {"A on RESUME, the first button", R"({"at": 3, "gamepad": {"buttons": ["A"]}}, {"at": 3.1, "gamepad": {}})"},
      {"Return on RESUME", R"({"at": 3, "key": "Return"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pieces join into one events array: the opening part ends in a comma, so each resume text
    // must be a non-empty list without a trailing comma. The empty gamepad entry lets go of Start
    // before the next press.
    PlayResult r = Play(dir,
                        std::string(R"({"events": [{"at": 1, "gamepad": {"buttons": ["Start"]}},
                                                   {"at": 1.1, "gamepad": {}}, )") +
                            c.resume + "]}",
                        "--seconds 4");
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_NE(r.log.find("Paused at 1"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("Resumed at 1"), std::string::npos) << r.log;
    EXPECT_NEAR(r.report["gameTime"].get<double>(), 2.0, 0.15) << r.report.dump();
  }
}

TEST(PausePanel, WhilePausedTheHudBeneathTakesNoClick) {
  TempDir dir;
  PlayResult r =
      Play(dir, R"({"events": [{"at": 0.5, "key": "Escape"}, {"at": 1, "click": "HUD/Joystick"}]})", "--seconds 1.5");
  ASSERT_EQ(r.status, 0) << r.log;
  // The refused click is logged and the run still exits with 0. The match stops at the opening
  // quote, leaving the covering element's name free.
  EXPECT_NE(r.log.find("\"HUD/Joystick\" is covered by '"), std::string::npos) << r.log;
}

TEST(PausePanel, VolumeIsSavedAndQuitExitsCleanlyWithTheSaveWritten) {
  TempDir dir;
  PlayResult r = Play(dir, R"({"events": [
      {"at": 0.5, "key": "Escape"},
      {"at": 0.7, "click": "PauseSettings"},
      {"at": 0.9, "click": "PauseVolumeDown"}, {"at": 1.1, "click": "PauseVolumeDown"},
      {"at": 1.3, "click": "PauseBack"},
      {"at": 1.5, "click": "PauseQuit"}]})",
                      "--seconds 30");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_NE(r.log.find("Quit from the pause panel"), std::string::npos) << r.log;
  // At 60 frames a second, quitting at 1.5 s gives about 90 frames, while the full 30 s would give
  // 1800.
  EXPECT_LT(r.report["frames"].get<int>(), 100);
  KeyValueStore store;
  store.Open(dir.file("data"));
  EXPECT_EQ(store.GetInt("Volume"), 80);
  EXPECT_EQ(store.GetInt("Level"), 1);  // the game's own keys were saved at quit as well
  // HasKey tells a stored 1 from a value GetInt might supply for a missing key.
  EXPECT_TRUE(store.HasKey("Level"));
}

}  // namespace
}  // namespace endzone::test
