// Each road through a level, played on the real scenes with the local
// publisher services, and the events file it leaves compared with the
// catalogue of reports: the reports in the order they happen, each once, each
// with its parameters in order and of their types.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "flow/ContainerData.h"
#include "flow/DataContainer.h"
#include "platform/engine/engine_impl.h"
#include "platform/json.h"
#include "platform/ragdoll.h"
#include "platform/services.h"
#include "platform/ui.h"
#include "player/PlayerTrigger.h"
#include "tests/test_context.h"
#include "ui/RewardedKickMinigame.h"

namespace endzone::test {
namespace {

// Plays a level to one of its endings and checks the events file it leaves, both the shape of each
// line and the order of the reports. A Road sets up the services, the saved level and the scene;
// its Win, Lose, Click and TapKick then drive the game and let time pass. Check comes last: it
// reads the file back, holds each line to the parameter list CatalogueFor picks, and returns short
// names for the test to compare with the expected ones.
enum class Type { Text, Int, Bool };
struct Param {
  const char* key;
  Type type;
};
using Params = std::vector<Param>;

// Position counts in these lists, because Check compares the keys one by one. The order of
// kOffered is not alphabetical, so the comparison relies on Json keeping keys as they stand in the
// file.
const Params kStarted{{"missionStartedType", Type::Text}, {"online", Type::Int}};
const Params kCompleted{{"missionStartedType", Type::Text}, {"online", Type::Int}, {"throwOption", Type::Bool}};
const Params kFailed{
    {"missionStartedType", Type::Text}, {"online", Type::Int}, {"progressID", Type::Int}, {"throwOption", Type::Bool}};
const Params kOffered{{"location", Type::Text}, {"lastMissionID", Type::Int}, {"adReady", Type::Int}};
// A watched video is reported without adReady; otherwise the list equals kOffered.
const Params kWatched{{"location", Type::Text}, {"lastMissionID", Type::Int}};

// The catalogue: a report's parameters by what it is.
const Params& CatalogueFor(const Json& e) {
  // An empty list marks a report the catalogue does not know, which Check turns into a failure. It
  // is static because the function returns a reference.
  static const Params none;
  const std::string report = e.value("report", "");
  if (report == "MissionStarted") return kStarted;
  if (report == "MissionCompleted") return kCompleted;
  if (report == "MissionFailed") return kFailed;
  if (report != "CustomEvent") return none;
  const std::string event = e.value("event", "");
  if (event == "rvImpression" || event == "rvClicked") return kOffered;
  if (event == "rvWatched") return kWatched;
  return none;
}

// Strict on purpose of the types: a JSON true does not pass for Int, and neither does 1.0, which
// parses as a floating point number.
bool OfType(const Json& v, Type t) {
  switch (t) {
    case Type::Text:
      return v.is_string();
    case Type::Int:
      return v.is_number_integer();
    case Type::Bool:
      return v.is_boolean();
  }
  return false;
}

// "MissionStarted 1 new", "rvClicked KickPopup 1": what a road expects.
std::string Name(const Json& e) {
  const Json& p = e["params"];
  // A missing number becomes -1, which no expected name holds, so the gap shows up in the failed
  // comparison.
  if (e.value("report", "") == "CustomEvent")
    return e.value("event", "") + " " + p.value("location", "") + " " + std::to_string(p.value("lastMissionID", -1));
  std::string s = e.value("report", "") + " " + std::to_string(e.value("mission", -1));
  if (p.contains("missionStartedType")) s += " " + p["missionStartedType"].get<std::string>();
  return s;
}

// The order of the members matters: events takes its path from ctx, so ctx has to be built first.
// Tests with two roads give each its own block, so that the first context is gone before the
// second starts.
struct Road {
  TestContext ctx{1, ENDZONE_CONTENT_DIR};
  std::string events = ctx.dataDir().file("events.jsonl");

  Road(AdsMode mode, AdsAnswer answer, int storedLevel) {
    ServiceSettings s;
    s.ads = mode;
    s.answer = answer;
    s.eventsFile = events;
    // Configured before the scene loads, because entering the level already leads to a
    // MissionStarted report, and that line has to land in this file.
    ctx.engine().GetSystem<ServicesSystem>()->Configure(s);
    std::string error;
    EXPECT_TRUE(ctx.engine().LoadBuildList(&error)) << error;
    // One number serves as the saved level and as the scene to load, so the save and the scene on
    // screen agree from the start.
    ctx.store().SetInt("Level", storedLevel);
    EXPECT_TRUE(ctx.engine().LoadSceneNow(storedLevel, &error)) << error;
    ctx.Frames(2);
  }
  PlayerTrigger& player() { return *PlayerTrigger::instance; }
  // The button has to be found, be active and accept the click. A failed ASSERT_ returns from this
  // helper only, so the test itself goes on and its later checks may fail as well.
  void Click(const char* name) {
    GameObject* go = UI::FindUiObject(name);
    ASSERT_TRUE(go && go->activeInHierarchy()) << name << " is not shown";
    ASSERT_TRUE(go->GetComponent<Button>()->Click()) << name;
    ctx.Frames(2);
  }
  // Triggers the finish directly instead of running down the field, then waits for the buttons the
  // tests click next.
  void Win() {
    player().ExplodeFinish();
    ctx.Seconds(0.5);
  }
  // Forces the fall instead of playing a tackle. The 1.3 s let the loss play out until the revive
  // and retry buttons can be clicked.
  void Lose() {
    player().ownPupMaster->SwitchToActiveMode();
    player().puppet->SetState(BalanceState::Unpinned);
    ctx.Seconds(1.3);
  }
  // The tap area: the tap, then the finger's release.
  void TapKick() {
    ctx.Seconds(0.3);
    RewardedKickMinigame& kick = *RewardedKickMinigame::inst;
    ASSERT_TRUE(kick.gameObject()->activeInHierarchy());
    // No frame runs between the two calls, so tap and release fall at the same moment of game
    // time.
    kick.PlayerTap();
    kick.SetComplete();
  }

  // Every line against the catalogue, and the names in order.
  std::vector<std::string> Check() {
    std::ifstream in(events);
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) {
      if (line.empty()) continue;
      Json e = Json::parse(line, nullptr, false);
      EXPECT_FALSE(e.is_discarded()) << line;
      const Params& want = CatalogueFor(e);
      EXPECT_FALSE(want.empty()) << "not in the catalogue: " << line;
      // Here e is not const, so a line without params gains a null one, whose size 0 fails against
      // the list of a known report.
      const Json& p = e["params"];
      EXPECT_EQ(p.size(), want.size()) << line;
      size_t i = 0;
      // Stops at the shorter of the two, so a wrong count, already reported above, cannot read
      // past the end of want.
      for (auto it = p.begin(); it != p.end() && i < want.size(); ++it, ++i) {
        EXPECT_EQ(it.key(), want[i].key) << line;
        EXPECT_TRUE(OfType(it.value(), want[i].type)) << want[i].key << " in " << line;
      }
      // The defaults are the wrong answers, so a missing field fails too: targets would read 0,
      // timed and internal true.
      if (e.value("report", "") == "CustomEvent") {
        EXPECT_EQ(e.value("targets", 0), 4) << line;
        EXPECT_FALSE(e.value("timed", true)) << line;
        EXPECT_FALSE(e.value("internal", true)) << line;
      }
      names.push_back(Name(e));
    }
    return names;
  }
};

using Names = std::vector<std::string>;

TEST(EventsCatalogue, WinWithTheKickWatched) {
  Road r(AdsMode::On, AdsAnswer::Watch, 1);
  r.Win();
  r.Click("FullscreenButtonGoKick");
  r.TapKick();
  r.ctx.Seconds(12);  // the video, the wind-up, the flight and the count-up
  // Read before the click, because loading the next level clears the flag again.
  EXPECT_TRUE(ContainerData::inst->watchedKickRewardedAd);
  r.Click("ButtonNextLevel");
  EXPECT_EQ(r.Check(), (Names{"MissionStarted 1 new", "MissionCompleted 1 new", "rvImpression KickPopup 1",
                              "rvClicked KickPopup 1", "rvWatched KickPopup 1", "MissionStarted 2 new"}));
  EXPECT_FALSE(ContainerData::inst->watchedKickRewardedAd) << "a level entry with the interstitial branch clears it";
}

TEST(EventsCatalogue, WinWithTheKickDeclinedOrOffline) {
  {
    // Closing the video still leaves rvClicked but no rvWatched, and the next level starts without
    // a button.
    Road r(AdsMode::On, AdsAnswer::Close, 1);
    r.Win();
    r.Click("FullscreenButtonGoKick");
    r.TapKick();
    r.ctx.Seconds(2);  // closed at 1 s: the next level without a kick
    EXPECT_EQ(r.Check(), (Names{"MissionStarted 1 new", "MissionCompleted 1 new", "rvImpression KickPopup 1",
                                "rvClicked KickPopup 1", "MissionStarted 2 new"}));
  }
  {
    // Offline the kick is played without a video, so neither rvClicked nor rvWatched appears, and
    // the next level waits for its button.
    Road r(AdsMode::Offline, AdsAnswer::Watch, 1);
    r.Win();
    r.Click("FullscreenButtonWin");
    r.TapKick();
    r.ctx.Seconds(6);
    r.Click("ButtonNextLevel");
    EXPECT_EQ(r.Check(), (Names{"MissionStarted 1 new", "MissionCompleted 1 new", "rvImpression KickPopup 1",
                                "MissionStarted 2 new"}));
  }
}

TEST(EventsCatalogue, WinWithTheDefenceOfferDeclinedAndAccepted) {
  {
    Road r(AdsMode::On, AdsAnswer::Close, 3);
    r.Win();
    r.Click("FullscreenButtonGoKick");
    r.Click("ButtonPlayDefense");
    r.ctx.Seconds(2);  // the video closed early: the offer stays
    r.Click("ButtonSkipDefense");
    EXPECT_EQ(r.Check(), (Names{"MissionStarted 3 new", "MissionCompleted 3 new", "rvImpression DefenseOfferPopup 3",
                                "rvClicked DefenseOfferPopup 3", "MissionStarted 4 new"}));
  }
  {
    Road r(AdsMode::On, AdsAnswer::Watch, 3);
    r.Win();
    r.Click("FullscreenButtonGoKick");
    r.Click("ButtonPlayDefense");
    r.ctx.Seconds(6);
    // The active scene has index 16 while the report says mission 4, so here the mission number is
    // not the build index.
    EXPECT_EQ(SceneManager::GetActiveScene().buildIndex, 16);
    EXPECT_EQ(r.Check(),
              (Names{"MissionStarted 3 new", "MissionCompleted 3 new", "rvImpression DefenseOfferPopup 3",
                     "rvClicked DefenseOfferPopup 3", "rvWatched DefenseOfferPopup 3", "MissionStarted 4 new"}));
  }
}

TEST(EventsCatalogue, LossWithTheReviveWatchedOrCancelled) {
  {
    // Both roads end in a retry of level 2; in the events only rvWatched tells the finished video
    // from the closed one.
    Road r(AdsMode::On, AdsAnswer::Watch, 2);
    r.Lose();
    r.Click("ButtonRevive");
    r.ctx.Seconds(6);
    EXPECT_EQ(r.Check(), (Names{"MissionStarted 2 new", "MissionFailed 2 new", "rvImpression RevivePopup 2",
                                "rvClicked RevivePopup 2", "rvWatched RevivePopup 2", "MissionStarted 2 retry"}));
  }
  {
    Road r(AdsMode::On, AdsAnswer::Close, 2);
    r.Lose();
    r.Click("ButtonRevive");
    r.ctx.Seconds(2);  // closed early: the level again, after an interstitial
    EXPECT_EQ(r.Check(), (Names{"MissionStarted 2 new", "MissionFailed 2 new", "rvImpression RevivePopup 2",
                                "rvClicked RevivePopup 2", "MissionStarted 2 retry"}));
    EXPECT_TRUE(r.ctx.log().Contains("LOCATION :: RewardedVideoCancel"));
  }
}

TEST(EventsCatalogue, KnockOutAndRetryReportTheLossOnceAndShowAnInterstitial) {
  // With no ad ready the loss leaves no rvImpression, and the way on is the retry button.
  Road r(AdsMode::Unready, AdsAnswer::Watch, 2);
  r.Lose();
  r.Click("ButtonRetry");
  EXPECT_EQ(r.Check(), (Names{"MissionStarted 2 new", "MissionFailed 2 new", "MissionStarted 2 retry"}));
  EXPECT_TRUE(r.ctx.log().Contains("LOCATION :: RetryLevelNoRevive"));
}

TEST(EventsCatalogue, RateUsOnReachingLevelFive) {
  Road r(AdsMode::On, AdsAnswer::Watch, 4);
  r.Win();
  r.Click("FullscreenButtonGoKick");
  // Gives the give-up button time to appear, since Click fails on a hidden one.
  r.ctx.Seconds(3.5);
  r.Click("ButtonKickGiveUp");
  EXPECT_TRUE(UI::FindUiObject("TapToContinue")->activeInHierarchy()) << "the rate-us prompt's popup";
  EXPECT_EQ(r.Check(), (Names{"MissionStarted 4 new", "MissionCompleted 4 new", "rvImpression KickPopup 4",
                              "MissionStarted 5 new"}));
}

}  // namespace
}  // namespace endzone::test
