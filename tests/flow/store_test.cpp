// The score and level store: saves, level entry and its advert choices, the
// moves between scenes, revives and the score count-up.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <random>
#include <set>

#include "flow/SceneContract.h"
#include "platform/registration.h"
#include "tests/flow/flow_world.h"

namespace endzone::test {
namespace {

using Condition = ContainerData::Condition;
using LevelType = ContainerData::LevelType;

// Starts the count-up from its first Update, the way the kicked ball does.
class CountUpTrigger : public Component {
 protected:
  void Update() override {
    if (fired_) return;
    // Update runs in every frame, so without the flag the count-up would be started again in the
    // very frame in which the test expects it to end.
    fired_ = true;
    DataContainer::inst->InvokeScoreAnimation(2.0f);
  }

 private:
  bool fired_ = false;
};
ENDZONE_REGISTER(CountUpTrigger, t) {
  (void)t;
}

TEST(DataContainer, FirstLaunchEntersLevelOneAndReportsANewMission) {
  FlowWorld w;
  // EnterLevel also runs one frame, and the store is started in it. The getters and the reports
  // below have nothing to show before that.
  w.EnterLevel(1);
  EXPECT_EQ(w.store().GetLevel(), 1);
  EXPECT_EQ(w.store().GetScore(), 0);
  EXPECT_EQ(w.store().GetRecord(), 0);
  EXPECT_EQ(w.hud().levelText(), "LEVEL: 1");
  EXPECT_EQ(w.hud().recordText(), "Best: 0");
  EXPECT_TRUE(w.ctx.log().Contains("OnLevelWasLoaded : 1"));
  auto started = w.ReportsOf("MissionStarted");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0]->missionId, 1);
  EXPECT_EQ(started[0]->params, (AnalyticsParams{{"missionStartedType", "new"}, {"online", int32_t(1)}}));
  EXPECT_EQ(w.ads.Count("PlayInterstitial"), 0);
  EXPECT_EQ(w.ads.Count("OpenRateUsPrompt"), 0);
  EXPECT_EQ(w.context().previousLevel, 1);
}

TEST(DataContainer, LevelZeroIsLevelOneAndIsStoredSo) {
  FlowWorld w;
  w.ctx.store().SetInt("Level", 0);
  w.EnterLevel(1);
  EXPECT_EQ(w.store().GetLevel(), 1);
  // The first half covers a 0 read from the save, this one a 0 set while playing; both have to end
  // as 1 on disk.
  w.store().SetLevel(0, false);
  w.store().SaveLevel();
  EXPECT_EQ(w.ctx.store().GetInt("Level"), 1);
}

TEST(DataContainer, MissionStartIsSkippedWhileTheAdsHostIsInactive) {
  FlowWorld w;
  // The host is hidden before the level is entered, because the mission start is decided during
  // the level's first frame.
  AdsServiceHost::Instance()->gameObject()->SetActive(false);
  w.EnterLevel(1);
  EXPECT_EQ(w.analytics.Count("MissionStarted"), 0);
}

// Entry after an earlier attempt: rate-us, interstitial or nothing.
TEST(DataContainer, LevelEntryChoosesRateUsOrInterstitial) {
  struct Case {
    const char* what;
    // previousLevel is the level entered before this one; 0 means that none has been entered yet
    // in this process.
    int level, previousLevel;
    Condition condition;
    bool adsOn;
    // Kept apart from the level because the two can differ: level 21 is played in scene 9 here,
    // and level 3 in the defence scene 16.
    int buildIndex;
    bool rateUs;
    const char* interstitial;  // location, or null for none
    const char* logLine;       // expected line, or null
  };
  // The rate-us rows have levels 5, 11 and 21 reached from the level below. Level 5 as the first
  // level of the process, or retried, does not ask. In the other rows an interstitial is played
  // under the name of the condition, or skipped with a log line, or not considered at all. The
  // defence scene plays nothing and logs nothing.
  const Case cases[] = {
      {"level 5 after 4", 5, 4, Condition::NextLevel, true, 5, true, nullptr, nullptr},
      {"level 11 after 10", 11, 10, Condition::NextLevel, true, 11, true, nullptr, nullptr},
      {"level 21 after 20", 21, 20, Condition::None, true, 9, true, nullptr, nullptr},
      {"level 5 first in process after a loss", 5, 0, Condition::RetryLevelNoRevive, true, 5, false, nullptr,
       "skip InterRetryLevelNoRevive"},
      {"level 5 retried", 5, 5, Condition::RefuseToRevive, true, 5, false, nullptr, "skip InterRefuseToRevive"},
      {"after a win", 3, 2, Condition::NextLevel, true, 3, false, nullptr, "skip InterNextLevel"},
      {"retry after no revive", 3, 3, Condition::RetryLevelNoRevive, true, 3, false, "RetryLevelNoRevive",
       "LOCATION :: RetryLevelNoRevive"},
      {"retry after a cancelled video", 3, 3, Condition::RewardedVideoCancel, true, 3, false, "RewardedVideoCancel",
       "LOCATION :: RewardedVideoCancel"},
      {"retry with adverts off", 3, 3, Condition::RetryLevelNoRevive, false, 3, false, nullptr,
       "skip InterRetryLevelNoRevive"},
      {"retry in the defence scene", 3, 3, Condition::RetryLevelNoRevive, true, 16, false, nullptr, nullptr},
      {"progress while still None", 3, 2, Condition::None, true, 3, false, "None", "LOCATION :: None"},
      {"same level, nothing ended", 3, 3, Condition::None, true, 3, false, nullptr, nullptr},
      {"first level of the process", 6, 0, Condition::None, true, 6, false, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FlowWorld w(true, c.adsOn);
    w.ctx.store().SetInt("Level", c.level);
    // The context has to be filled in before the level is entered: the entry reads these values to
    // choose the advert and then overwrites previousLevel.
    w.context().previousLevel = c.previousLevel;
    w.context().condition = c.condition;
    // Set to true so that an entry which clears the flag can be told from one which leaves it
    // alone.
    w.context().watchedKickRewardedAd = true;
    w.EnterLevel(c.buildIndex);

    EXPECT_EQ(w.ads.Count("OpenRateUsPrompt"), c.rateUs ? 1 : 0);
    EXPECT_EQ(w.Active("TapToContinue"), c.rateUs);
    // A row without an interstitial has a null location, so the count must be right before the
    // loop below compares locations.
    ASSERT_EQ(w.ads.Count("PlayInterstitial"), c.interstitial ? 1 : 0);
    for (const AdsCall& call : w.ads.calls) {
      if (call.op == "PlayInterstitial") {
        EXPECT_EQ(call.location, c.interstitial);
      }
    }
    if (c.logLine) {
      EXPECT_TRUE(w.ctx.log().Contains(c.logLine));
    }
    if (!c.logLine && !c.interstitial) {
      EXPECT_FALSE(w.ctx.log().Contains("skip Inter"));
      EXPECT_FALSE(w.ctx.log().Contains("LOCATION :: "));
    }
    // The flag is cleared once the interstitial question is reached, even if the advert is then
    // skipped. Level 3 after 2 with None gives 1 <= 2 < 3, so it is cleared; level 3 after 3 with
    // None meets neither condition, so it stays. The rate-us prompt comes first and leaves the
    // flag alone. The defence scene clears it although it plays nothing.
    const bool interstitialBranch =
        !c.rateUs && ((c.previousLevel >= 1 && c.previousLevel < c.level) ||
                      (c.condition != Condition::None && c.condition != Condition::NextLevel));
    EXPECT_EQ(w.context().watchedKickRewardedAd, !interstitialBranch);
    // The stored level is remembered and not the scene, so the row for level 21 in scene 9 leaves
    // 21.
    EXPECT_EQ(w.context().previousLevel, c.level);
  }
}

TEST(DataContainer, EntryAfterRefusingTheReviveCountsAsARetry) {
  FlowWorld w;
  w.ctx.store().SetInt("Level", 4);
  w.context().condition = Condition::RefuseToRevive;
  // Switched on beforehand so that the check at the end sees the entry switch it off.
  w.context().SetThrowOnThisLevel(true);
  w.EnterLevel(4);
  auto started = w.ReportsOf("MissionStarted");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(*started[0]->params.Find("missionStartedType"), ParamValue(std::string("retry")));
  EXPECT_FALSE(w.context().GetThrowOnThisLevel()) << "every entry clears the throw option";
}

TEST(DataContainer, AddScoreRaisesAndSavesTheRecordSetScoreNever) {
  FlowWorld w;
  // Starting from a record of 300, the first 200 points stay below it and leave it alone; the next
  // 150 make 350 and raise it.
  w.ctx.store().SetInt("Record", 300);
  w.EnterLevel(1);
  w.store().AddScore(200);
  EXPECT_EQ(w.store().GetRecord(), 300);
  EXPECT_EQ(w.ctx.store().GetInt("Score"), 200);
  w.store().AddScore(150);
  EXPECT_EQ(w.store().GetRecord(), 350);
  EXPECT_EQ(w.ctx.store().GetInt("Record"), 350);
  EXPECT_EQ(w.hud().recordText(), "Best: 350");
  EXPECT_EQ(w.hud().scoreText(), "SCORE: 350");
  // SetScore changes the number and its label only. The save keeps the 350 from the last AddScore,
  // and the record does not follow to 900.
  w.store().SetScore(900);
  EXPECT_EQ(w.store().GetRecord(), 350);
  EXPECT_EQ(w.ctx.store().GetInt("Score"), 350) << "SetScore does not save";
  EXPECT_EQ(w.hud().scoreText(), "SCORE: 900");
}

// A score that raises the record goes to disk with it: killed at any moment,
// the save never holds a score above its record.
TEST(DataContainer, ScoreIsNeverSavedAboveTheRecordItRaised) {
  FlowWorld w;
  w.EnterLevel(1);
  const std::string dir = w.ctx.dataDir().path();
  // Only the children write from here: this process's own saves go first.
  ASSERT_TRUE(w.ctx.store().Flush(5.0));
  // A fixed seed repeats the same list of delays on each run; where in a write the kill lands
  // still depends on the scheduler.
  std::mt19937 rng(16);
  int above = 0;
  for (int round = 0; round < 200; ++round) {
    // Each child starts from the parent's memory, with score and record at 0, so each point it
    // adds raises the record too and both values are written over and over.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child opens a store of its own on the same directory and makes it the current one, so
      // AddScore writes through that and not through the copy inherited from the parent.
      KeyValueStore own;
      own.Open(dir);
      KeyValueStore::SetCurrent(&own);
      // There is no way out of this loop, which keeps the child from running on into the rest of
      // the test; the SIGKILL ends it.
      for (;;) w.store().AddScore(1);
    }
    // Waits between 1 and just under 7 ms, so that the kills fall at different points of the
    // child's work. SIGKILL cannot be caught, so the child gets no chance to finish a write.
    usleep(useconds_t(1000 + rng() % 6000));
    kill(child, SIGKILL);
    int status = 0;
    // The child has to be gone before the files are read, or it might still be writing; waiting
    // also reaps the process.
    waitpid(child, &status, 0);
    // A newly opened store shows what is on disk, free of anything the test process holds in
    // memory.
    KeyValueStore check;
    check.Open(dir);
    if (check.GetInt("Score") > check.GetInt("Record")) ++above;
  }
  EXPECT_EQ(above, 0) << "of 200 kills inside writes";
}

TEST(DataContainer, StoredValuesOutOfRangeReadAsTheNearestValid) {
  struct Case {
    int storedLevel, storedRecord;
    int level, record;
  };
  // Numbers below the range become 1 for the level and 0 for the record, and INT_MAX is still
  // valid as it is. INT_MIN and INT_MAX are there to catch arithmetic that overflows on the way.
  for (const Case& c : {Case{-3, -5, 1, 0}, Case{INT_MIN, INT_MIN, 1, 0}, Case{INT_MAX, INT_MAX, INT_MAX, INT_MAX}}) {
    FlowWorld w;
    w.ctx.store().SetInt("Level", c.storedLevel);
    w.ctx.store().SetInt("Record", c.storedRecord);
    // Scene 1 is opened directly, so the stored level does not decide the scene and only the
    // store's reading of it is tested.
    w.EnterLevel(1);
    EXPECT_EQ(w.store().GetLevel(), c.level) << c.storedLevel;
    EXPECT_EQ(w.store().GetRecord(), c.record) << c.storedRecord;
    EXPECT_EQ(w.hud().levelText(), "LEVEL: " + std::to_string(c.level));
  }
}

TEST(DataContainer, ScoreStopsAtTheLargestNumberInsteadOfWrapping) {
  FlowWorld w;
  w.EnterLevel(1);
  // 100 below the limit plus 1000 does not fit in an int, and signed overflow is undefined in C++,
  // so the store has to stop the sum at INT_MAX before it is formed. The record follows to the
  // same value.
  w.store().SetScore(INT_MAX - 100);
  w.store().AddScore(1000);
  EXPECT_EQ(w.store().GetScore(), INT_MAX);
  EXPECT_EQ(w.ctx.store().GetInt("Score"), INT_MAX);
  EXPECT_EQ(w.ctx.store().GetInt("Record"), INT_MAX);
}

TEST(DataContainer, LeavingTheSceneSavesRecordAndLevel) {
  FlowWorld w;
  w.ctx.store().SetInt("Level", 3);
  w.EnterLevel(3);
  w.store().SetScore(700);
  w.store().SetRecord(700);
  // Puts a wrong record on disk behind the store's back, so the 700 found later can only come from
  // the save made when the scene is left.
  w.ctx.store().SetInt("Record", 0);
  w.store().SetLevel(4, false);
  // Loading the next scene ends the old store, and that is when it writes its record of 700 and
  // its level of 4.
  w.EnterLevel(4);
  EXPECT_EQ(w.ctx.store().GetInt("Record"), 700);
  EXPECT_EQ(w.ctx.store().GetInt("Level"), 4);
}

TEST(DataContainer, NextLevelGoesUpTheBuildPassesTheDefenceLevelAndWrapsToEight) {
  struct Case {
    int active, count, next;
  };
  // The next index is one up, except that 15 goes to 17 and passes the defence scene 16. An index
  // that reaches the scene count wraps to 8: from 15 of 18 it is 17, but of 17 scenes the last is
  // 16, so 17 is out and 8 is taken.
  for (const Case& c : {Case{1, 18, 2}, Case{7, 18, 8}, Case{14, 18, 15}, Case{15, 18, 17}, Case{15, 17, 8},
                        Case{16, 18, 17}, Case{17, 18, 8}, Case{16, 17, 8}})
    EXPECT_EQ(DataContainer::NextBuildIndex(c.active, c.count), c.next) << c.active << " of " << c.count;

  // In the engine: from the last level scene of a build without a main scene.
  FlowWorld w;
  std::vector<std::string> build = FlowBuild();
  // Without the main scene the build has 17 entries, 0 to 16, so going on from 16 has to wrap.
  build.pop_back();
  w.ctx.engine().SetBuildList(build);
  w.EnterLevel(16);
  w.store().SetScore(1200);
  w.store().NextLevel();
  w.ctx.Frames(1);
  EXPECT_EQ(w.activeIndex(), 8);
  EXPECT_TRUE(w.ctx.log().Contains("17; count 1"));
  // SetScore raises no record, so the 1200 on disk comes from leaving the level through NextLevel.
  EXPECT_EQ(w.ctx.store().GetInt("Record"), 1200);
}

// After level 15 the win offers the defence level; its SKIP goes the way on
// (NextLevel), which must not open the level just skipped.
TEST(DataContainer, SkippingTheDefenceOfferAfterLevelFifteenDoesNotPlayIt) {
  FlowWorld w;
  w.ctx.store().SetInt("Level", 16);
  w.EnterLevel(15);
  // From scene 15 this opens the main scene, whose loader then picks by the stored level 16.
  w.store().NextLevel();
  w.ctx.Frames(1);
  EXPECT_TRUE(w.ctx.log().Contains("17; count 1"));
  // Past the defence slot the loader picks level 16's scene from the repeat range.
  EXPECT_GE(w.activeIndex(), kRepeatFirstBuildIndex);
  EXPECT_LE(w.activeIndex(), kRepeatLastBuildIndex);
}

TEST(DataContainer, RetryReportsTheFailureOnlyWhenAsked) {
  for (bool report : {false, true}) {
    SCOPED_TRACE(report);
    FlowWorld w;
    w.ctx.store().SetInt("Level", 6);
    w.EnterLevel(6);
    // Half a bar is what the failure report below gives as progressID 4.
    w.hud().ProgressBarFill(0.5f);
    w.context().SetThrowOnThisLevel(true);
    w.store().SetLevel(7, false);  // the retry saves the level it has
    // The scene and the level differ on purpose: the reload stays in scene 6, while the save and
    // the report use the store's level 7.
    w.store().ResetLevel(report);
    w.ctx.Frames(1);
    EXPECT_EQ(w.activeIndex(), 6);
    EXPECT_EQ(w.ctx.store().GetInt("Level"), 7);
    auto failed = w.ReportsOf("MissionFailed");
    ASSERT_EQ(failed.size(), report ? 1u : 0u);
    EXPECT_EQ(w.ctx.log().Contains("Brisk logevent 2"), report);
    if (report) {
      EXPECT_EQ(failed[0]->missionId, 7);
      EXPECT_EQ(failed[0]->params, (AnalyticsParams{{"missionStartedType", "retry"},
                                                    {"online", int32_t(1)},
                                                    {"progressID", int32_t(4)},
                                                    {"throwOption", true}}));
    }
  }
}

TEST(DataContainer, ReviveWithoutAdvertsIsGrantedAtOnceWithNoReport) {
  FlowWorld w(true, /*adsEnabled=*/false);
  w.EnterLevel(1);
  // The popups are put by hand into the state of a lost level, so that the revive has something to
  // switch back.
  w.hud().revivePopup->SetActive(true);
  w.hud().gameplayPopup->SetActive(false);
  // Entering the level has already sent reports, so the count is compared with this one and not
  // with zero.
  size_t reports = w.analytics.reports.size();
  w.store().Revive();
  EXPECT_TRUE(w.Active("Gameplay"));
  EXPECT_FALSE(w.Active("RevivePopup"));
  EXPECT_EQ(w.context().GetLevelType(), LevelType::retryLevel);
  EXPECT_EQ(w.analytics.reports.size(), reports);
  EXPECT_EQ(w.ads.Count("PlayRewardedVideo"), 0);
}

TEST(DataContainer, ReviveThroughAVideoEarnedStartsARetryMission) {
  FlowWorld w;
  w.ctx.store().SetInt("Level", 7);
  w.EnterLevel(7);
  w.hud().revivePopup->SetActive(true);
  // Drops the reports from entering the level, so that index 0 is the click on the revive.
  w.analytics.reports.clear();
  w.store().Revive();
  w.store().Revive();  // a second tap while the video plays
  // The second tap adds neither a video nor a second rvClicked, as the single report below also
  // shows.
  ASSERT_EQ(w.ads.Count("PlayRewardedVideo"), 1);
  EXPECT_EQ(w.ads.calls.back().location, "RevivePopup");
  ASSERT_EQ(w.analytics.reports.size(), 1u);
  const Report& clicked = w.analytics.reports[0];
  EXPECT_EQ(clicked.eventName, "rvClicked");
  EXPECT_EQ(clicked.targets, 4);
  EXPECT_EQ(clicked.params,
            (AnalyticsParams{{"location", "RevivePopup"}, {"lastMissionID", int32_t(7)}, {"adReady", int32_t(1)}}));
  EXPECT_TRUE(w.ctx.log().Contains("EVENT::rvClicked :: RevivePopup :: 7"));
  EXPECT_TRUE(
      w.ctx.log().Contains("<color=#21FF16><b>VK_DEBUG_EVENT:: rvClicked </b></color>, eventParams = "
                           "{ \"location\": \"RevivePopup\", \"lastMissionID\": \"7\", \"adReady\": \"1\" }"));
  EXPECT_TRUE(w.Active("RevivePopup")) << "nothing happens before the result";

  // The fake answers only when told to, which lets the test look at the popups before the result.
  // The reward brings rvWatched first and the retry mission after it.
  ASSERT_TRUE(w.ads.FinishRewarded(true));
  ASSERT_EQ(w.analytics.reports.size(), 3u);
  EXPECT_EQ(w.analytics.reports[1].eventName, "rvWatched");
  EXPECT_EQ(w.analytics.reports[1].params,
            (AnalyticsParams{{"location", "RevivePopup"}, {"lastMissionID", int32_t(7)}}));
  EXPECT_EQ(w.analytics.reports[2].kind, "MissionStarted");
  EXPECT_EQ(w.analytics.reports[2].params, (AnalyticsParams{{"missionStartedType", "retry"}, {"online", int32_t(1)}}));
  EXPECT_FALSE(w.Active("RevivePopup"));
  EXPECT_TRUE(w.Active("Gameplay"));

  // The result has ended the block on further taps, so this call does start a second video.
  w.store().Revive();  // a later loss may be revived again
  EXPECT_EQ(w.ads.Count("PlayRewardedVideo"), 2);
}

TEST(DataContainer, ReviveVideoWithoutRewardRetriesTheSceneWithAnInterstitial) {
  FlowWorld w;
  w.ctx.store().SetInt("Level", 3);
  w.EnterLevel(3);
  w.store().Revive();
  // No reward marks the context with RewardedVideoCancel and reloads the scene. The context
  // outlives the reload, and the new entry takes the condition from it as the interstitial's
  // location.
  ASSERT_TRUE(w.ads.FinishRewarded(false));
  EXPECT_EQ(w.context().condition, Condition::RewardedVideoCancel);
  EXPECT_EQ(w.context().GetLevelType(), LevelType::retryLevel);
  w.ctx.Frames(2);  // the reload, then the new HUD's first frame
  EXPECT_EQ(w.activeIndex(), 3);
  ASSERT_EQ(w.ads.Count("PlayInterstitial"), 1);
  EXPECT_EQ(w.ads.calls.back().location, "RewardedVideoCancel");
  // The loss is not reported here, in contrast to a ResetLevel(true).
  EXPECT_EQ(w.analytics.Count("MissionFailed"), 0);
}

TEST(DataContainer, ImpressionEventSaysWhetherAVideoIsReady) {
  FlowWorld w;
  w.EnterLevel(1);
  for (bool ready : {true, false}) {
    w.ads.rewardedReady = ready;
    w.analytics.reports.clear();
    w.store().SendAnalyticsEvent("rvImpression", "RevivePopup", 4);
    ASSERT_EQ(w.analytics.reports.size(), 1u);
    // adReady travels as the number 1 or 0 and not as a boolean, so its type is compared along
    // with its value.
    EXPECT_EQ(w.analytics.reports[0].params,
              (AnalyticsParams{
                  {"location", "RevivePopup"}, {"lastMissionID", int32_t(4)}, {"adReady", int32_t(ready ? 1 : 0)}}));
  }
}

TEST(DataContainer, CountUpStepsByAHundredToTheBonus) {
  FlowWorld w;
  w.EnterLevel(1);
  // m_bonus is the total to count up to, not the amount to add; from 0 the two are the same.
  w.store().m_bonus = 1000;
  w.store().InvokeScoreAnimation(2.0f);
  EXPECT_TRUE(w.Active("BonusPoints"));
  // The first step is taken inside InvokeScoreAnimation, so the list already begins with 100
  // before a frame has run.
  std::vector<int> steps{w.store().GetScore()};
  std::set<std::string> labels{w.store().bonusText()};
  // The cap of 120 frames keeps a count-up that never ends from hanging the test; the check after
  // the loop then fails.
  for (int i = 0; i < 120 && w.store().countingUp(); ++i) {
    w.ctx.Frames(1);
    // A step can last several frames, so only changes of the score are noted.
    if (w.store().GetScore() != steps.back()) steps.push_back(w.store().GetScore());
    labels.insert(w.store().bonusText());
  }
  EXPECT_FALSE(w.store().countingUp());
  EXPECT_EQ(steps, (std::vector<int>{100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}));
  EXPECT_TRUE(labels.count("+ 300 POINTS!"));
  EXPECT_EQ(w.store().bonusText(), "+ 1000 POINTS!");
  EXPECT_EQ(w.hud().scoreText(), "SCORE: 1000");
  EXPECT_EQ(w.store().m_initScore, 0);
  // A kill or a quit during the count-up finds the old score on disk; saving is left to other
  // calls such as AddScore.
  EXPECT_EQ(w.ctx.store().GetInt("Score"), 0) << "the count-up does not save";
  EXPECT_TRUE(w.ctx.log().Contains("1000"));
}

TEST(DataContainer, CountUpFromAScoreShowsOnlyTheBonus) {
  FlowWorld w;
  w.EnterLevel(1);
  w.store().SetScore(250);
  w.store().m_bonus = 500;  // a kick that doubled 250
  w.store().InvokeScoreAnimation(2.0f);
  // Counting from 250, the first step gives 350 and the label shows 350 - 250 = 100. The next is
  // 450, and the last is cut to 500 instead of reaching 550, so the label ends at 250.
  EXPECT_EQ(w.store().GetScore(), 350);
  EXPECT_EQ(w.store().bonusText(), "+ 100 POINTS!");
  w.ctx.Seconds(1);
  EXPECT_EQ(w.store().GetScore(), 500);
  EXPECT_EQ(w.store().bonusText(), "+ 250 POINTS!");
  EXPECT_EQ(w.store().m_initScore, 250);
}

TEST(DataContainer, CountUpWithNothingToAddEndsAfterOneFrame) {
  FlowWorld w;
  w.EnterLevel(1);
  w.store().SetScore(500);
  // The score is already at its target, so there is no step to take; the label object appears for
  // a frame and its text stays empty.
  w.store().m_bonus = 500;
  GameObject::Create("Kick")->AddComponent<CountUpTrigger>();  // from inside a frame, as the kick does
  w.ctx.Frames(1);
  EXPECT_TRUE(w.Active("BonusPoints"));
  EXPECT_TRUE(w.store().countingUp());
  w.ctx.Frames(1);
  EXPECT_FALSE(w.store().countingUp());
  EXPECT_EQ(w.store().GetScore(), 500);
  EXPECT_EQ(w.store().bonusText(), "");
}

TEST(DataContainer, CountUpWithoutItsLabelSaysSoAndChangesNothing) {
  FlowWorld w;
  w.EnterLevel(1);
  Object::Destroy(GameObject::Find("HUD")->transform()->Find("BonusPoints")->gameObject());
  // Destroy takes effect at the end of the frame, so one has to pass before the label is really
  // missing.
  w.ctx.Frames(1);
  w.store().m_bonus = 1000;
  w.store().InvokeScoreAnimation(2.0f);
  w.ctx.Frames(5);
  EXPECT_EQ(w.store().GetScore(), 0);
  // One line after five frames shows that the count-up was given up at once and not tried again in
  // later frames.
  EXPECT_EQ(w.ctx.log().Count("no object tagged \"bonusPointsText\""), 1);
}

TEST(DataContainer, ALevelOpenedWithoutTheMainSceneStillRuns) {
  FlowWorld w(/*persistent=*/false);
  w.EnterLevel(2);
  ASSERT_TRUE(ContainerData::inst);
  // Nothing is saved, so the level reads as 1 although scene 2 is open, and previousLevel takes
  // the level.
  EXPECT_EQ(w.context().previousLevel, 1);
  EXPECT_TRUE(w.ctx.log().Contains("no ContainerData is loaded"));
}

}  // namespace
}  // namespace endzone::test
