// A recording replays as it was played: the options and the save it began
// with come from the file, the command line overriding them says so, and an
// advert a person answered in the window waits for that person's press.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/recording.h"
#include "platform/json.h"
#include "tests/support/files.h"
#include "tests/support/game_binary.h"
#include "tests/test_context.h"

namespace endzone::test {
namespace {

// As a window run writes it: uneven frames, a refused revive, and the
// person's press on the interstitial's close three seconds later.
std::string Recording(const std::string& save) {
  Json ticks = Json::array();
  for (int i = 0; i < 720; ++i) ticks.push_back(i % 7 == 3 ? 70000 : 58000);
  Json run = {{"args", {"--ads", "on", "--ads-answer", "watch", "--remote-delay", "0.25"}},
              {"answeredInWindow", true},
              {"save", Base64(save)}};
  Json events = Json::array({Json{{"at", 5}, {"click", "ButtonNoThanks"}}, Json{{"frame", 500}, {"overlay", "close"}}});
  return Json{{"seed", 4}, {"scene", "Level1"}, {"run", run}, {"frameTicks", ticks}, {"events", events}}.dump();
}

TEST(Replay, ARecordingBringsItsOptionsItsSaveAndItsAdvertAnswers) {
  TempDir dir;
  // A save with a record in it, as the player had when recording began.
  ASSERT_EQ(
      RunGame("--headless --scene Level1 --autopilot --until-outcome --seed 2 --data-dir " + dir.file("saved")).status,
      0);
  ASSERT_FALSE(ReadFile(dir.file("saved/save.db")).empty());
  std::ofstream(dir.file("rec.json")) << Recording(ReadFile(dir.file("saved/save.db")));

  auto replay = [&](const std::string& name, const std::string& extra) {
    GameRun r = RunGame("--headless --input " + dir.file("rec.json") + " --report " + dir.file(name + ".json") +
                        " --log " + dir.file(name + ".txt") + " " + extra);
    EXPECT_EQ(r.status, 0) << r.err;
    return r;
  };
  GameRun a = replay("a", ""), b = replay("b", "");
  EXPECT_EQ(a.err, "");
  const std::string report = ReadFile(dir.file("a.json"));
  EXPECT_EQ(report, ReadFile(dir.file("b.json")));
  const Json r = Json::parse(report);
  EXPECT_GT(r["record"].get<int>(), 0) << "the recording's save was not used: " << report;
  EXPECT_EQ(r["frames"], 720);

  // The interstitial stayed up until the recorded press at frame 500 (8.2 s
  // of the 11.9 s played), not the 2 s a headless advert takes on its own:
  // the game was held from 5.06 s for 3.2 s of the player's clock.
  const std::string log = ReadFile(dir.file("a.txt"));
  EXPECT_NE(log.find("Held behind the interstitial at 5.06"), std::string::npos) << log;
  EXPECT_NE(log.find("Ads: interstitial closed"), std::string::npos) << log;
  EXPECT_EQ(log.find("no publisher's screen"), std::string::npos) << log;
  EXPECT_NEAR(r["gameTime"].get<double>(), 11.94 - (8.25 - 5.06), 0.1);

  // What the command line says wins, and is said.
  GameRun c = replay("c", "--ads off --data-dir " + dir.file("mine"));
  EXPECT_EQ(c.err,
            "endzone: --ads from the command line, not the recording's on\n"
            "endzone: --data-dir from the command line: the recording's save is not used\n");
  EXPECT_EQ(Json::parse(ReadFile(dir.file("c.json")))["record"], 0);
}

TEST(Replay, Base64RoundTripsAndRefusesWhatIsNotIt) {
  for (const std::string& s : {std::string(), std::string("a"), std::string("ab"), std::string("abc"),
                               std::string("\0\xff\x10 binary\n", 11)}) {
    std::string back;
    ASSERT_TRUE(FromBase64(Base64(s), &back)) << s;
    EXPECT_EQ(back, s);
  }
  std::string out;
  for (const char* bad : {"abc", "ab=c", "a===", "####", "YQ==YQ=="}) EXPECT_FALSE(FromBase64(bad, &out)) << bad;
}

}  // namespace
}  // namespace endzone::test
