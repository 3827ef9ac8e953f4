// The kick popup in a level with the real player, HUD and camera rig: the
// gauge's bands, the give-up reveal, and the tap with and without adverts.
#include <gtest/gtest.h>

#include "flow/ContainerData.h"
#include "flow/DataContainer.h"
#include "flow/UASetAds.h"
#include "platform/animation.h"
#include "platform/joystick.h"
#include "platform/ragdoll.h"
#include "platform/rendering.h"
#include "platform/ui.h"
#include "player/PlayerTrigger.h"
#include "player/PuppetLocomotion.h"
#include "tests/support/fake_services.h"
#include "tests/test_context.h"
#include "ui/GameplayUI.h"
#include "ui/PopupLayout.h"
#include "ui/RewardedKickMinigame.h"

namespace endzone::test {
namespace {

// Loads the fixture level through a KickPopupWorld, opens the kick popup with Open() and taps it,
// either by calling PlayerTap or by pressing the pointer on it. Adverts are answered by hand: a
// tap that asks for a video waits until FinishRewarded passes the result. The outcome is then read
// from several places: the popup's own state, the player's pending invokes, the score and bonus in
// DataContainer, and the reports FakeAnalytics collected. Much of that is reached through static
// pointers and flags, so a fresh world sets up whatever its test depends on before the popup
// opens.
constexpr const char* kKickLevel = "tests/fixtures/scenes/kick_level.json";

// The bands are not symmetric about zero: 5 holds for heights between -86 and 84, 4 out to -163
// and 157, 3 out to -245 and 242, and 2 beyond. An edge value belongs to the outer band, so 84
// gives 4 while 83.9 still gives 5.
TEST(KickGauge, ArrowHeightsAtTheBandEdgesPickTheMultiplier) {
  struct Case {
    float y;
    int multiplier;
  } cases[] = {
      {0, 5},    {83.9f, 5},  {84, 4},  {-85.9f, 5},  {-86, 4},  {156.9f, 4}, {157, 3},  {-162.9f, 4},
      {-163, 3}, {241.9f, 3}, {242, 2}, {-244.9f, 3}, {-245, 2}, {300, 2},    {-300, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(RewardedKickMinigame::MultiplierAt(c.y), c.multiplier) << "y = " << c.y;
}

struct KickPopupWorld {
  // Declared first, so the context is built before the two fakes and destroyed after them.
  TestContext ctx{1, std::string(ENDZONE_TEST_DIR) + "/.."};
  FakeAds ads;
  FakeAnalytics analytics;

  // The stored level is 2: level 1 was just won.
  explicit KickPopupWorld(bool adsEnabled = true) {
    Screen::SetHeadlessSize(1280, 720);
    // Seventeen entries of one level: moving on to build index 2 loads the same fixture, and tests
    // tell the levels apart by index.
    ctx.engine().SetBuildList(std::vector<std::string>(17, kKickLevel));
    // The flag is static, so it is written for each world; otherwise a false from one test would
    // carry into the next.
    UASetAds::_adsEnabled = adsEnabled;
    GameObject* main = GameObject::Create("Main");
    main->AddComponent<ContainerData>();
    main->AddComponent<AdsServiceHost>();
    // Made before the level is loaded, so it has to outlive the scene change below.
    Object::DontDestroyOnLoad(main);
    // The last mission is therefore 1, the lastMissionID the advert events must carry, and the
    // next level is build index 2.
    ctx.store().SetInt("Level", 2);
    std::string error;
    EXPECT_TRUE(ctx.engine().LoadSceneNow(1, &error)) << error;
    ctx.Frames(2);
    // A score other than zero makes the multiplier visible in the bonus: a kick at 4 gives 4 *
    // 1300 = 5200.
    DataContainer::inst->SetScore(1300);
  }
  RewardedKickMinigame& kick() { return *RewardedKickMinigame::inst; }
  PlayerTrigger& player() { return *PlayerTrigger::instance; }
  // The win popup's button: the popup opens 0.1 s later and sets the kick up.
  void Open() {
    GameplayUI::inst->ShowKick();
    ctx.Seconds(0.2);
    ASSERT_TRUE(RewardedKickMinigame::inst);
    ASSERT_TRUE(kick().gameObject()->activeInHierarchy());
  }
  bool GiveUpShown() { return kick().giveUp->activeInHierarchy(); }
  int Events(std::string_view name) const {
    int n = 0;
    for (const Report& r : analytics.reports) n += r.kind == "CustomEvent" && r.eventName == name;
    return n;
  }
  // Null when no such event was sent, so callers assert before reading it. The pointer leads into
  // the report list itself; use it before the game runs on.
  const Report* LastEvent(std::string_view name) const {
    const Report* found = nullptr;
    for (const Report& r : analytics.reports)
      if (r.kind == "CustomEvent" && r.eventName == name) found = &r;
    return found;
  }
};

TEST(KickPopup, OpensWithTheArrowSweepingAndThePlayerSetForTheKick) {
  KickPopupWorld w;
  w.Open();
  EXPECT_EQ(w.Events("rvImpression"), 1);
  EXPECT_FALSE(w.player().motion->enabled());
  EXPECT_EQ(w.player().directorAnimatorCtrl->GetCurrentStateName(0), "Kick");
  const float a = w.kick().arrowY();
  w.ctx.Seconds(0.3);
  EXPECT_NE(w.kick().arrowY(), a) << "the arrow moves";
  // Off during the sweep and on after the tap, which the test without adverts checks from the
  // other side.
  EXPECT_FALSE(w.kick().arrow->enabled());
}

// In a window too low for the gauge the popup is shrunk to fit: the arrow
// sweeps the shrunk gauge, and its height still reads in the gauge's units.
TEST(KickPopup, AShrunkGaugeKeepsTheArrowOnItAndItsBands) {
  KickPopupWorld w;
  // After the world, whose constructor sets 1280x720, and before Open, so the popup is set up in
  // the low window.
  Screen::SetHeadlessSize(1500, 360);
  w.Open();
  const PopupLayout& fit = *w.kick().GetComponent<PopupLayout>();
  // Guards the rest of the test: without a real shrink the unit checks below would prove nothing.
  ASSERT_LT(fit.fitScale(), 0.8f);
  const ScreenRect gauge = w.kick().sliderArrowAnim->GetComponent<RectTransform>()->screenRect();
  float low = 1e9f, high = -1e9f;
  for (int i = 0; i < 120; ++i) {
    w.ctx.Frames(1);
    const RectTransform* marker = w.kick().arrow->GetComponent<RectTransform>();
    const float y = marker->screenRect().center().y;
    EXPECT_GE(y, gauge.y - 1) << "frame " << i;
    EXPECT_LE(y, gauge.y + gauge.height + 1) << "frame " << i;
    // Two units for one height. At a fit scale of 0.5 an arrow anchored at 100 reads 200, which is
    // still in the band for 3 (157 to 242).
    EXPECT_NEAR(w.kick().arrowY() * fit.fitScale(), marker->anchoredPosition.y, 1e-3f);
    low = std::min(low, w.kick().arrowY());
    high = std::max(high, w.kick().arrowY());
  }
  // Past -245 and 242, so the shrunk sweep still reaches the band for 2 at both ends.
  EXPECT_LT(low, -250.0f) << "the sweep's ends, in the gauge's own units";
  EXPECT_GT(high, 250.0f);
  Screen::SetHeadlessSize(1280, 720);
}

TEST(KickPopup, GiveUpShowsAfterThreeSecondsUnlessTappedBefore) {
  {
    KickPopupWorld w;
    w.Open();
    // Open has already used 0.2 s, so the two checks fall 2.8 s and 3.1 s after ShowKick, one on
    // each side of the reveal.
    w.ctx.Seconds(2.6);
    EXPECT_FALSE(w.GiveUpShown());
    w.ctx.Seconds(0.3);
    EXPECT_TRUE(w.GiveUpShown());
  }
  {
    KickPopupWorld w;
    // Offline, the tap kicks at once instead of waiting for a video's answer.
    w.ads.online = false;
    w.Open();
    w.kick().PlayerTap();
    w.ctx.Seconds(4);
    EXPECT_FALSE(w.GiveUpShown());
  }
}

TEST(KickPopup, WithoutAdvertsTheTapKicksAtOnceAndSendsNothing) {
  struct Case {
    const char* name;
    bool online, adsEnabled;
  } cases[] = {{"offline", false, true}, {"adverts switched off", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KickPopupWorld w(c.adsEnabled);
    w.ads.online = c.online;
    w.Open();
    w.ctx.Seconds(0.4);
    // Read before the tap, because the bonus must match the height at which the player tapped.
    const float y = w.kick().arrowY();
    w.kick().PlayerTap();
    EXPECT_TRUE(w.player().IsInvoking("ResetAfterKick")) << "KickBall ran in the tap";
    EXPECT_EQ(DataContainer::inst->m_bonus, RewardedKickMinigame::MultiplierAt(y) * 1300);
    EXPECT_EQ(w.kick().sliderArrowAnim->speed, 0.0f);
    EXPECT_TRUE(w.kick().arrow->enabled());
    EXPECT_EQ(w.ads.Count("PlayRewardedVideo"), 0);
    // Counts cannot be negative, so a sum of zero means that neither event was sent.
    EXPECT_EQ(w.Events("rvClicked") + w.Events("rvWatched"), 0);
    w.ctx.Seconds(0.5);
    EXPECT_EQ(w.kick().arrowY(), y) << "frozen";
  }
}

TEST(KickPopup, ADeclinedVideoSkipsTheKickAndMovesOn) {
  KickPopupWorld w;
  w.Open();
  w.kick().PlayerTap();
  w.kick().PlayerTap();  // the whole popup takes taps: one question only
  ASSERT_EQ(w.ads.Count("PlayRewardedVideo"), 1);
  EXPECT_EQ(w.ads.calls.back().location, "KickPopup");
  const Report* clicked = w.LastEvent("rvClicked");
  ASSERT_NE(clicked, nullptr);
  EXPECT_EQ(clicked->params,
            (AnalyticsParams{{"location", "KickPopup"}, {"lastMissionID", int32_t(1)}, {"adReady", int32_t(1)}}));
  // The kick waits for the video's answer; until then nothing is scheduled on the player.
  EXPECT_FALSE(w.player().IsInvoking("ResetAfterKick"));
  w.ads.FinishRewarded(false);
  EXPECT_EQ(ContainerData::inst->condition, ContainerData::Condition::RewardedVideoCancel);
  EXPECT_EQ(DataContainer::inst->GetScore(), DataContainer::inst->m_initScore);
  EXPECT_FALSE(ContainerData::inst->watchedKickRewardedAd);
  EXPECT_EQ(w.Events("rvWatched"), 0);
  // The scene change is looked for two frames after the answer, not inside the call.
  w.ctx.Frames(2);
  EXPECT_EQ(SceneManager::GetActiveScene().buildIndex, 2) << "the next level";
}

TEST(KickPopup, AWatchedVideoKicksWithTheMultiplierOfTheTap) {
  KickPopupWorld w;
  w.Open();
  w.ctx.Seconds(0.7);
  const float y = w.kick().arrowY();
  w.kick().PlayerTap();
  w.ctx.Seconds(5);  // the video plays; the arrow stays where it was
  EXPECT_EQ(w.kick().arrowY(), y);
  w.ads.FinishRewarded(true);
  EXPECT_TRUE(ContainerData::inst->watchedKickRewardedAd);
  const Report* watched = w.LastEvent("rvWatched");
  ASSERT_NE(watched, nullptr);
  // Compared as a whole list: unlike rvClicked, this event has no adReady.
  EXPECT_EQ(watched->params, (AnalyticsParams{{"location", "KickPopup"}, {"lastMissionID", int32_t(1)}}));
  EXPECT_EQ(DataContainer::inst->m_bonus, RewardedKickMinigame::MultiplierAt(y) * 1300);
  EXPECT_TRUE(w.player().IsInvoking("ResetAfterKick"));
}

TEST(KickPopup, TheTapAreaTapsHidesItsPromptAndCompletesTheKick) {
  KickPopupWorld w;
  w.ads.online = false;
  w.Open();
  // The middle of the whole popup, not of a button, pressed through real pointer input so that the
  // tap area itself is tested.
  const Vector2 at = w.kick().GetComponent<RectTransform>()->screenRect().center();
  ASSERT_TRUE(w.kick().tapPrompt);
  EXPECT_TRUE(w.kick().tapPrompt->activeInHierarchy()) << "TAP TO KICK! until the tap";
  Input::SetPointer(at, true);
  w.ctx.Frames(1);
  EXPECT_TRUE(w.kick().tapped());
  EXPECT_FALSE(w.kick().tapPrompt->activeInHierarchy()) << "the tap is taken: no prompt over the kick";
  // The press takes the tap; the kick is checked as complete after the release has had its own
  // frame.
  Input::SetPointer(at, false);
  w.ctx.Frames(1);
  EXPECT_TRUE(w.kick().complete);
}

// A loss is reported once: by the loss itself, not again by the retry.
TEST(LosePopup, RetryDoesNotReportTheLossAgain) {
  KickPopupWorld w;
  w.ads.rewardedReady = false;
  RagdollRig& rig = *w.player().ownPupMaster;
  // The player is made to fall by hand: the rig goes active and the puppet loses its pinning,
  // which must end in the lose popup.
  rig.SwitchToActiveMode();
  w.player().puppet->SetState(BalanceState::Unpinned);
  w.ctx.Seconds(1.2);
  ASSERT_EQ(w.analytics.Count("MissionFailed"), 1);
  ASSERT_TRUE(UI::FindUiObject("HUD/LosePopup")->activeInHierarchy());
  ASSERT_TRUE(UI::FindUiObject("HUD/LosePopup/ButtonRetry")->GetComponent<Button>()->Click());
  w.ctx.Frames(3);
  EXPECT_EQ(w.analytics.Count("MissionFailed"), 1);
  // The first start came from loading the level in the constructor.
  ASSERT_EQ(w.analytics.Count("MissionStarted"), 2) << "the retry starts a new mission";
  // Relies on the retry's MissionStarted being the last report sent.
  EXPECT_EQ(*w.analytics.reports.back().params.Find("missionStartedType"), ParamValue(std::string("retry")));
}

}  // namespace
}  // namespace endzone::test
