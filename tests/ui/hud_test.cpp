// The HUD prefab in a small level: labels, the world text, the popups and
// the win and defence offers against recording services.
#include <gtest/gtest.h>

#include "flow/ContainerData.h"
#include "flow/DataContainer.h"
#include "flow/UASetAds.h"
#include "platform/rendering.h"
#include "tests/support/fake_services.h"
#include "tests/test_context.h"
#include "ui/GameplayUI.h"
#include "ui/RewardedKickMinigame.h"

namespace endzone::test {
namespace {

constexpr const char* kHudLevel = "tests/fixtures/scenes/hud_level.json";

// Everything a HUD test needs: fake ads and analytics that record calls, and the small level
// loaded with its HUD. Tests call the HUD directly, step ctx for animations and delayed steps, and
// then read the objects, the store or the recorded reports.
struct HudWorld {
  TestContext ctx{1, std::string(ENDZONE_TEST_DIR) + "/.."};
  FakeAds ads;
  FakeAnalytics analytics;

  explicit HudWorld(int storedLevel = 1) {
    Screen::SetHeadlessSize(1280, 720);
    // Seventeen entries give the indices 0 to 16, all the same small level. A load by index works
    // for each of them, and buildIndex still tells which one was asked for.
    ctx.engine().SetBuildList(std::vector<std::string>(17, kHudLevel));
    // A static flag, set here so that a test does not depend on what an earlier one left in it.
    UASetAds::_adsEnabled = true;
    GameObject* main = GameObject::Create("Main");
    main->AddComponent<ContainerData>();
    main->AddComponent<AdsServiceHost>();
    // Main has to outlive the scene load below, since the tests use ContainerData afterwards.
    Object::DontDestroyOnLoad(main);
    // Stored before the load, because the labels are filled from it as the level starts:
    // HudWorld(3) shows "LEVEL: 3".
    ctx.store().SetInt("Level", storedLevel);
    std::string error;
    // EXPECT_TRUE, since a fatal assertion returns and cannot be used in a constructor. After a
    // failed load the test still runs on.
    EXPECT_TRUE(ctx.engine().LoadSceneNow(1, &error)) << error;
    ctx.Frames(1);
  }
  GameplayUI& hud() { return *GameplayUI::inst; }
  DataContainer& store() { return *DataContainer::inst; }
  Text& worldText() { return *hud().worldText; }
  Vector2 worldTextLocal() { return hud().worldTxtRect->localPosition(); }
  Transform* target() { return GameObject::Find("Target")->transform(); }
  // True only if the object and all its parents are active. A path that finds nothing counts as
  // inactive.
  static bool Active(const char* path) {
    GameObject* go = UI::FindUiObject(path);
    return go && go->activeInHierarchy();
  }
  // Counts the custom events of this name that carry the given lastMissionID; one without that
  // parameter is left out. The mission is the level last won, one below the stored level: 7 when 8
  // is stored.
  int Events(std::string_view name, int mission) const {
    int n = 0;
    for (const Report& r : analytics.reports)
      if (r.kind == "CustomEvent" && r.eventName == name) {
        const ParamValue* m = r.params.Find("lastMissionID");
        if (m && *m == ParamValue(int32_t(mission))) ++n;
      }
    return n;
  }
};

TEST(Hud, StartsInPlayWithTheStoredLabels) {
  HudWorld w(3);
  EXPECT_EQ(w.hud().levelText(), "LEVEL: 3");
  EXPECT_EQ(w.hud().scoreText(), "SCORE: 0");
  EXPECT_EQ(w.hud().recordText(), "Best: 0");
  EXPECT_EQ(w.worldText().text, "");
  for (const char* on : {"HUD/Gameplay", "HUD/Joystick", "HUD/TutorialHint"}) EXPECT_TRUE(HudWorld::Active(on)) << on;
  for (const char* off : {"HUD/LosePopup", "HUD/RevivePopup", "HUD/WinPopup", "HUD/TapToContinue", "HUD/KickPopup",
                          "HUD/DefenseOffer", "HUD/BonusPoints"})
    EXPECT_FALSE(HudWorld::Active(off)) << off;
  // Inside the win popup the go-kick button is the one offered.
  EXPECT_TRUE(UI::FindUiObject("HUD/WinPopup/FullscreenButtonGoKick")->activeSelf());
  // activeSelf is asked because the popup around both buttons is still hidden, which would make
  // activeInHierarchy false for either.
  EXPECT_FALSE(UI::FindUiObject("HUD/WinPopup/FullscreenButtonWin")->activeSelf());
}

TEST(Hud, WorldTextLandsOnTheTargetAndIsDroppedWhilePlaying) {
  HudWorld w;
  const Vector3 s = Camera::main()->WorldToScreenPoint(w.target()->position());
  const Vector2 expected{s.x - 640.0f, s.y - 360.0f};  // canvas units from the centre at 1280x720
  struct Case {
    bool offset;
    // How far the offset lifts the text, in canvas units.
    float dy;
  };
  for (Case c : {Case{false, 0}, Case{true, 60}}) {
    SCOPED_TRACE(c.offset);
    w.ctx.Seconds(1.5);  // the previous text has finished
    w.hud().ShowWorldText("+150", w.target(), c.offset);
    EXPECT_EQ(w.worldText().text, "+150");
    EXPECT_NEAR(w.worldTextLocal().x, expected.x, 0.01f);
    EXPECT_NEAR(w.worldTextLocal().y, expected.y + c.dy, 0.01f);
  }
  // A second text while "Play" is current changes nothing at all.
  const Vector2 before = w.worldTextLocal();
  // The animator needs frames to enter "Play", and the text is only guarded while that state is
  // current.
  w.ctx.Frames(5);
  ASSERT_EQ(w.hud().world->GetCurrentStateName(0), "Play");
  w.hud().ShowWorldText("K.O.", GameObject::Find("Main Camera")->transform(), false);
  EXPECT_EQ(w.worldText().text, "+150");
  EXPECT_EQ(w.worldTextLocal(), before);
  // "K.O." turns the text red, with green at 0, so a green that is not 0 shows that the dropped
  // call left the colour alone too.
  EXPECT_NE(w.worldText().color.g, 0.0f);
}

TEST(Hud, KnockOutTurnsTheWorldTextRedForGood) {
  HudWorld w;
  w.hud().ShowWorldText("K.O.", w.target(), true);
  // The alpha is compared with itself, so that only red, green and blue are tested.
  EXPECT_EQ(w.worldText().color, (Color{1, 0, 0, w.worldText().color.a}));
  // The first text has to finish, or the next call would be dropped and the colour check would
  // prove nothing.
  w.ctx.Seconds(1.5);
  w.hud().ShowWorldText("+150", w.target(), true);
  EXPECT_EQ(w.worldText().text, "+150");
  EXPECT_EQ(w.worldText().color.r, 1.0f);
  EXPECT_EQ(w.worldText().color.g, 0.0f);
  EXPECT_EQ(w.worldText().color.b, 0.0f);
}

TEST(Hud, RecordWithoutABestLabelDoesNothing) {
  HudWorld w;
  // Clears only the HUD's reference. The label object stays in the scene, so the end of the test
  // can read that its text was not touched.
  w.hud().record.reset();
  Animator* scr = w.hud().scr;
  // Lets any state from the start run out; otherwise a "Play" seen later could not be put down to
  // SetRecord.
  w.ctx.Seconds(1);
  ASSERT_NE(scr->GetCurrentStateName(0), "Play");
  w.store().SetRecord(500);
  EXPECT_NE(scr->GetCurrentStateName(0), "Play");
  EXPECT_EQ(UI::FindUiObject("HUD/Gameplay/BestLabel")->GetComponent<Text>()->text, "Best: 0");
}

TEST(Hud, ProgressBarShowsAClampedFill) {
  HudWorld w;
  for (auto [percent, shown] : {std::pair{-0.2f, 0.0f}, {0.4f, 0.4f}, {1.3f, 1.0f}}) {
    w.hud().ProgressBarFill(percent);
    EXPECT_EQ(float(w.hud().progressBarFill->fillAmount), shown) << percent;
  }
}

TEST(Hud, KickOrDefenceOfferByTheStoredLevel) {
  {
    HudWorld w(8);  // level 7 was just won
    w.hud().ShowKick();
    EXPECT_TRUE(HudWorld::Active("HUD/DefenseOffer"));
    EXPECT_EQ(w.Events("rvImpression", 7), 1);
    // Longer than the 0.2 s within which the kick popup appears in the other case, so a late popup
    // would be caught here.
    w.ctx.Seconds(0.5);
    EXPECT_FALSE(HudWorld::Active("HUD/KickPopup"));
  }
  {
    // With 7 stored, level 6 was the last one won, and the kick is offered in place of the defence
    // level.
    HudWorld w(7);
    w.hud().ShowKick();
    EXPECT_FALSE(HudWorld::Active("HUD/TutorialHint"));
    // The kick popup comes with a delay: the HUD clears at once, and the popup is up 0.2 s later.
    EXPECT_FALSE(HudWorld::Active("HUD/KickPopup"));
    EXPECT_FALSE(HudWorld::Active("HUD/Gameplay"));
    w.ctx.Seconds(0.2);
    EXPECT_TRUE(HudWorld::Active("HUD/KickPopup"));
    EXPECT_FALSE(HudWorld::Active("HUD/DefenseOffer"));
    EXPECT_EQ(w.Events("rvImpression", 6), 1);
    EXPECT_EQ(RewardedKickMinigame::inst.get(),
              UI::FindUiObject("HUD/KickPopup")->GetComponent<RewardedKickMinigame>());
  }
}

TEST(Hud, WinCountsTheLevelOnceTheKickIsComplete) {
  HudWorld w(4);
  // Without a rewarded video ready, the popup shows the plain win button in place of the go-kick
  // one.
  w.ads.rewardedReady = false;
  w.hud().ShowWin();
  EXPECT_TRUE(HudWorld::Active("HUD/WinPopup/FullscreenButtonWin"));
  EXPECT_FALSE(HudWorld::Active("HUD/WinPopup/FullscreenButtonGoKick"));
  EXPECT_FALSE(HudWorld::Active("HUD/Joystick"));
  ASSERT_EQ(w.analytics.Count("MissionCompleted"), 1);
  // The report names the level just won, 4, although the store has already moved on to 5.
  EXPECT_EQ(w.analytics.reports.back().missionId, 4);
  EXPECT_EQ(w.ctx.store().GetInt("Level"), 5);
  // previousLevel keeps the level that was won, since the stored one no longer tells.
  EXPECT_EQ(ContainerData::inst->previousLevel, 4);
  EXPECT_EQ(ContainerData::inst->condition, ContainerData::Condition::NextLevel);

  // After the kick: the popups switch again, nothing is counted twice, and
  // only the way on is offered (both kick buttons would kick again).
  UI::FindUiObject("HUD/KickPopup")->GetComponent<RewardedKickMinigame>()->SetComplete();
  w.hud().ShowGameplay();
  w.ads.rewardedReady = true;
  w.hud().ShowWin();
  // Called twice on purpose: showing the popup again must neither report the mission nor raise the
  // level a second time.
  w.hud().ShowWin();
  EXPECT_FALSE(HudWorld::Active("HUD/WinPopup/FullscreenButtonWin"));
  EXPECT_FALSE(HudWorld::Active("HUD/WinPopup/FullscreenButtonGoKick"));
  EXPECT_TRUE(HudWorld::Active("HUD/WinPopup/ButtonNextLevel"));
  EXPECT_FALSE(HudWorld::Active("HUD/Gameplay"));
  EXPECT_EQ(w.analytics.Count("MissionCompleted"), 1);
  EXPECT_EQ(w.store().GetLevel(), 5);
  EXPECT_EQ(w.ctx.store().GetInt("Level"), 5);
}

TEST(Hud, TheWinPopupShowsTheScoreAndNoWorldTextThroughItOrTheKick) {
  HudWorld w;
  const Text& winScore = *w.hud().winScore;
  w.store().AddScore(150);
  w.ctx.Seconds(1.5);
  // The finish as the runner reaches it: the bonus, its world text, the popup.
  w.store().AddScore(1000);
  w.hud().ShowWorldText("+1000", w.target(), true);
  w.hud().ShowWin();
  EXPECT_TRUE(HudWorld::Active("HUD/WinPopup/WinScore"));
  // 150 from play and 1000 from the finish.
  EXPECT_EQ(winScore.text, "SCORE: 1150");
  EXPECT_FALSE(w.worldText().gameObject()->activeInHierarchy()) << "no \"+1000\" over the panel";
  w.hud().ShowKick();
  w.ctx.Seconds(0.2);
  ASSERT_TRUE(HudWorld::Active("HUD/KickPopup"));
  EXPECT_FALSE(w.worldText().gameObject()->activeInHierarchy()) << "nor over the kick";
  // The kick's count-up raises the score while the popups are up.
  w.store().SetScore(4600);
  // Each ShowWin reads the score afresh, so the popup follows what the kick added.
  w.hud().ShowWin();
  EXPECT_EQ(winScore.text, "SCORE: 4600");
  // Back in play after the kick the finish's text does not rise again, and
  // the next one shows.
  w.hud().ShowGameplay();
  w.ctx.Frames(1);
  EXPECT_TRUE(w.worldText().gameObject()->activeInHierarchy());
  // The object is active again with its parent, but the old text must stay invisible rather than
  // resume its animation.
  EXPECT_EQ(w.worldText().color.a, 0.0f);
  w.hud().ShowWorldText("+150", w.target(), true);
  EXPECT_EQ(w.worldText().text, "+150");
  // The new text fades in, and 0.3 s is enough for it to be more than half opaque.
  w.ctx.Seconds(0.3);
  EXPECT_GT(w.worldText().color.a, 0.5f);
}

TEST(Hud, WinningTheLastLevelThereIsKeepsIt) {
  // The largest 32-bit signed int. One more would overflow, so winning must leave the level as it
  // is.
  HudWorld w(2147483647);
  w.ads.rewardedReady = false;
  w.hud().ShowWin();
  EXPECT_EQ(w.store().GetLevel(), 2147483647);
  EXPECT_EQ(w.ctx.store().GetInt("Level"), 2147483647) << "progress never goes backwards";
}

TEST(Hud, DefenceOfferOfflineSavesTheBestAndLoadsTheDefenceLevel) {
  HudWorld w(8);
  // Offline there is no video to wait for: no ad is requested, no event is sent, and the level
  // loads straight away.
  w.ads.online = false;
  w.store().SetScore(700);  // shown, not yet the best
  w.hud().PlayDefendLevel();
  // The best is saved before the scene is left; otherwise the 700 would be lost with it.
  EXPECT_EQ(w.ctx.store().GetInt("Record"), 700);
  EXPECT_EQ(w.ads.Count("PlayRewardedVideo"), 0);
  EXPECT_EQ(w.analytics.Count("CustomEvent"), 0);
  // The scene change is not immediate, so a few frames pass before the active scene is read.
  w.ctx.Frames(3);
  // The last entry of the build list is the defence level.
  EXPECT_EQ(SceneManager::GetActiveScene().buildIndex, 16);
}

TEST(Hud, DefenceOfferOnlineWaitsForTheVideo) {
  HudWorld w(8);
  w.hud().ShowKick();
  w.hud().PlayDefendLevel();
  EXPECT_EQ(w.Events("rvClicked", 7), 1);
  ASSERT_EQ(w.ads.Count("PlayRewardedVideo"), 1);
  EXPECT_EQ(w.ads.calls.back().location, "DefenseOfferPopup");
  // The video ends without a reward: the scene must not change, and the offer stays up so that the
  // player can try again.
  w.ads.FinishRewarded(false);
  w.ctx.Frames(3);
  EXPECT_EQ(SceneManager::GetActiveScene().buildIndex, 1);
  EXPECT_TRUE(HudWorld::Active("HUD/DefenseOffer"));
  w.hud().PlayDefendLevel();
  // Only a video watched to the end sends rvWatched and loads the level.
  w.ads.FinishRewarded(true);
  EXPECT_EQ(w.Events("rvWatched", 7), 1);
  w.ctx.Frames(3);
  EXPECT_EQ(SceneManager::GetActiveScene().buildIndex, 16);
}

TEST(Hud, PopupButtonsReachTheStoreAndTheHud) {
  HudWorld w(2);
  // Revive popup: the give-up button shows 1 s after the popup does.
  w.hud().ShowRevive();
  EXPECT_FALSE(HudWorld::Active("HUD/RevivePopup/ButtonNoThanks"));
  // Just past the 1 s delay of the give-up button.
  w.ctx.Seconds(1.1);
  EXPECT_TRUE(HudWorld::Active("HUD/RevivePopup/ButtonNoThanks"));
  ASSERT_TRUE(UI::FindUiObject("HUD/RevivePopup/ButtonRevive")->GetComponent<Button>()->Click());
  EXPECT_EQ(w.ads.Count("PlayRewardedVideo"), 1);
  ASSERT_TRUE(UI::FindUiObject("HUD/RevivePopup/ButtonNoThanks")->GetComponent<Button>()->Click());
  EXPECT_EQ(ContainerData::inst->condition, ContainerData::Condition::RefuseToRevive);

  // Tap to continue: hides itself and asks for an interstitial.
  GameObject* tap = UI::FindUiObject("HUD/TapToContinue");
  tap->SetActive(true);
  // Set to another value first, so that NextLevel below can only come from the click.
  ContainerData::inst->condition = ContainerData::Condition::RetryLevelNoRevive;
  ASSERT_TRUE(UI::FindUiObject("HUD/TapToContinue/ButtonTapToContinue")->GetComponent<Button>()->Click());
  EXPECT_FALSE(tap->activeSelf());
  EXPECT_EQ(ContainerData::inst->condition, ContainerData::Condition::NextLevel);

  for (const char* path :
       {"HUD/LosePopup/ButtonRetry", "HUD/WinPopup/FullscreenButtonGoKick", "HUD/WinPopup/FullscreenButtonWin",
        "HUD/WinPopup/ButtonNextLevel", "HUD/KickPopup/ButtonKickGiveUp", "HUD/DefenseOffer/ButtonPlayDefense",
        "HUD/DefenseOffer/ButtonSkipDefense"}) {
    SCOPED_TRACE(path);
    // A button that cannot resolve its operation logs a line starting with "Button '", such as
    // "Button 'Play': ClickCounter has no operation". A count of zero means that none has been
    // reported so far.
    EXPECT_EQ(w.ctx.log().Count("Button '"), 0);
    ASSERT_NE(UI::FindUiObject(path), nullptr);
  }
}

TEST(Hud, FadeAndShoutOutPlayTheirStates) {
  HudWorld w;
  w.hud().FadeInOut();
  EXPECT_EQ(w.hud().fadeinout->GetCurrentStateName(0), "UIFadeInOut");
  w.ctx.Seconds(0.5);
  // Half a second in, the fade covers most of the picture; after 1.5 s in all it is clear again.
  EXPECT_GT(UI::FindUiObject("HUD/Fade")->GetComponent<Image>()->color.a, 0.5f);
  w.ctx.Seconds(1.0);
  EXPECT_LT(UI::FindUiObject("HUD/Fade")->GetComponent<Image>()->color.a, 0.05f);
  // The shout-out borrows the level label, so ChangeLevel is needed afterwards to bring back the
  // level text.
  w.hud().ShowShoutOut("GO!");
  EXPECT_EQ(w.hud().levelText(), "GO!");
  w.hud().ChangeLevel();
  EXPECT_EQ(w.hud().levelText(), "LEVEL: 1");
}

}  // namespace
}  // namespace endzone::test
