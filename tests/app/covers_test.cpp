// The game waits behind what covers it, played through the binary: the
// settings popup, an interstitial after a refused revive, the revive's
// rewarded video. A covered run must play the same game as one whose cover
// is gone at once (or that has none): the same physics step by step, the
// same reports at the same game times, only later frames.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "platform/json.h"
#include "tests/support/files.h"
#include "tests/support/game_binary.h"
#include "tests/support/wav.h"
#include "tests/test_context.h"

namespace endzone::test {
namespace {

struct CoveredRun {
  int status = -1;
  std::string log;
  std::vector<std::string> steps;  // the physics dump, a line a step
  std::vector<Json> events;        // the analytics reports, their frame left out
};

CoveredRun Play(const TempDir& dir, const std::string& name, const std::string& script, const std::string& args) {
  const std::string in = dir.file(name + ".json");
  std::ofstream(in) << script;
  GameRun g = RunGame("--headless --scene Level1 --data-dir " + dir.file(name) + " --log " + dir.file(name + ".txt") +
                      " --events " + dir.file(name + ".jsonl") + " --dump-physics " + dir.file(name + ".dump") +
                      " --input " + in + " " + args);
  CoveredRun r;
  r.status = g.status;
  r.log = ReadFile(dir.file(name + ".txt")) + g.err;
  std::istringstream dump(ReadFile(dir.file(name + ".dump")));
  for (std::string line; std::getline(dump, line);) r.steps.push_back(line);
  std::istringstream events(ReadFile(dir.file(name + ".jsonl")));
  for (std::string line; std::getline(events, line);) {
    Json e = Json::parse(line, nullptr, false);
    // Frames go on behind a cover; game time does not.
    if (e.is_object()) e.erase("frame");
    r.events.push_back(e);
  }
  return r;
}

TEST(Covers, TheGameWaitsBehindWhatCoversIt) {
  struct Case {
    const char* what;
    const char* cover;  // as the log names it
    std::string covered, plain;
    std::string args;
    double coveredSeconds, plainSeconds;  // of the player's clock
  } cases[] = {
      {"the settings popup from 0.8 s to 6 s", "settings",
       R"({"events": [{"at": 0.8, "click": "ButtonSettings"}, {"at": 6, "click": "SettingsPopup/ButtonClose"}]})",
       R"({"events": []})", "", 14.2, 9},
      // The refused revive reloads the level behind an interstitial.
      {"an interstitial closed after 3 s", "interstitial",
       R"({"events": [{"at": 5, "click": "ButtonNoThanks"}, {"at": 8.1, "overlay": "close"}]})",
       R"({"events": [{"at": 5, "click": "ButtonNoThanks"}, {"at": 5.1, "overlay": "close"}]})", "--ads-answer wait",
       14, 11},
      // The reward needs the whole video: watched for 7 s or for 5 s.
      {"the revive's video closed after 7 s", "rewarded video",
       R"({"events": [{"at": 5, "click": "ButtonRevive"}, {"at": 12, "overlay": "close"}]})",
       R"({"events": [{"at": 5, "click": "ButtonRevive"}, {"at": 10.1, "overlay": "close"}]})", "--ads-answer wait", 16,
       14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    CoveredRun covered = Play(dir, "covered", c.covered, c.args + " --seconds " + std::to_string(c.coveredSeconds));
    CoveredRun plain = Play(dir, "plain", c.plain, c.args + " --seconds " + std::to_string(c.plainSeconds));
    ASSERT_EQ(covered.status, 0) << covered.log;
    ASSERT_EQ(plain.status, 0) << plain.log;

    // Held and let go at one game time: nothing moved in between.
    const std::string held = std::string("Held behind the ") + c.cover + " at ";
    const size_t from = covered.log.find(held);
    ASSERT_NE(from, std::string::npos) << covered.log;
    const size_t at = from + held.size();
    const std::string when = covered.log.substr(at, covered.log.find(' ', at) - at);
    const size_t to = covered.log.find("Going on at " + when + " s", from);
    ASSERT_NE(to, std::string::npos) << covered.log;
    // No grab, no popup behind the cover.
    const std::string behind = covered.log.substr(from, to - from);
    EXPECT_EQ(behind.find("HandCatch"), std::string::npos) << behind;
    EXPECT_EQ(behind.find("rvImpression"), std::string::npos) << behind;

    // The same bodies at the same places, step by step, before and after.
    const size_t steps = std::min(covered.steps.size(), plain.steps.size());
    ASSERT_GT(steps, 400u) << "runs too short to compare";
    for (size_t i = 0; i < steps; ++i)
      ASSERT_EQ(covered.steps[i], plain.steps[i]) << "the covered run's physics differ at step " << i + 1;

    // The same reports at the same game times; the covered ones later frames.
    ASSERT_GE(plain.events.size(), 3u);
    EXPECT_EQ(covered.events, plain.events);
  }
}

// Esc inside a cover: resuming from the pause leaves the game held until the
// cover is gone too. Held from 0.5 s to 2 s of 4: 2.5 s of game.
TEST(Covers, APauseInsideACoverGoesOnOnlyOnceBothAreGone) {
  TempDir dir;
  std::ofstream(dir.file("in.json")) << R"({"events": [
      {"at": 0.5, "click": "ButtonSettings"}, {"at": 1, "key": "Escape"},
      {"at": 1.5, "click": "PauseResume"}, {"at": 2, "click": "SettingsPopup/ButtonClose"}]})";
  GameRun g = RunGame("--headless --scene Level1 --seconds 4 --data-dir " + dir.file("data") + " --report " +
                      dir.file("r.json") + " --log " + dir.file("log.txt") + " --input " + dir.file("in.json"));
  const std::string log = ReadFile(dir.file("log.txt")) + g.err;
  ASSERT_EQ(g.status, 0) << log;
  const Json report = Json::parse(ReadFile(dir.file("r.json")), nullptr, false);
  EXPECT_NEAR(report["gameTime"].get<double>(), 2.5, 0.05) << log;
  EXPECT_LT(log.find("Resumed at"), log.find("Going on at")) << log;
}

// A do-nothing run from the launch: the loader's murmur while the remote
// configuration is awaited, then the level's crowd from its first frame,
// heard in every second.
TEST(Covers, ADoNothingRunIsHeardFromItsFirstSecond) {
  TempDir dir;
  const std::string wav = dir.file("run.wav");
  GameRun g =
      RunGame("--headless --remote-delay 3 --seconds 10 --data-dir " + dir.file("data") + " --audio-out " + wav);
  ASSERT_EQ(g.status, 0) << g.err;
  Wav w;
  ASSERT_TRUE(ReadWav(wav, w));
  ASSERT_EQ(w.frames(), size_t(10 * 48000));
  for (size_t s = 0; s < 10; ++s) EXPECT_GT(w.Rms(s * 48000, (s + 1) * 48000), 100) << "silence in second " << s;
  // The loader's bed is quiet beside the stands in a level.
  EXPECT_LT(w.Rms(0, 3 * 48000), 0.8 * w.Rms(3 * 48000 + 24000, 5 * 48000));
}

}  // namespace
}  // namespace endzone::test
