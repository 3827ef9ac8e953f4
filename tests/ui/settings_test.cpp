// The HUD's settings popup and its privacy buttons, and the banner backdrop
// of the main scene: against a recording service, then the whole start-up
// with the local stand-in, adverts on and off.
#include <gtest/gtest.h>

#include "flow/BackgroundController.h"
#include "flow/ContainerData.h"
#include "flow/RemoteConfigHelper.h"
#include "flow/UASetAds.h"
#include "platform/rendering.h"
#include "platform/services.h"
#include "platform/services/local_ads.h"
#include "platform/ui.h"
#include "tests/support/fake_services.h"
#include "tests/test_context.h"

namespace endzone::test {
namespace {

// A missing object and an inactive one both read as false, so only the checks that expect true
// prove that a path exists. Activity is judged through the hierarchy: a button whose own flag is
// on still counts as hidden once its popup is closed.
bool Shown(const char* path) {
  GameObject* go = UI::FindUiObject(path);
  return go && go->activeInHierarchy();
}
// The ASSERT macros return from this function alone, so after a failed click the calling test
// carries on and may report further failures. The checks run in order, so that a null object is
// not dereferenced, and the path is printed to tell which click failed.
void Click(const char* path) {
  GameObject* go = UI::FindUiObject(path);
  ASSERT_NE(go, nullptr) << path;
  ASSERT_TRUE(go->activeInHierarchy()) << path;
  ASSERT_TRUE(go->GetComponent<Button>()->Click()) << path;
}

constexpr const char* kSettings = "HUD/Gameplay/ButtonSettings";
constexpr const char* kPopup = "HUD/SettingsPopup";
constexpr const char* kPrivSet = "HUD/SettingsPopup/ButtonPrivacySettings";
constexpr const char* kPolicy = "HUD/SettingsPopup/ButtonPrivacyPolicy";
constexpr const char* kTerms = "HUD/SettingsPopup/ButtonTermsOfUse";

TEST(PrivacySettings, OffersTheButtonsTheServiceAsksForEachTimeItOpens) {
  TestContext ctx{1, std::string(ENDZONE_TEST_DIR) + "/.."};
  FakeAds ads;
  FakeAnalytics analytics;
  Screen::SetHeadlessSize(1280, 720);
  // Build indices 0 to 16 all name the same fixture, so loading index 1 opens the HUD level
  // whatever the real build list holds.
  ctx.engine().SetBuildList(std::vector<std::string>(17, "tests/fixtures/scenes/hud_level.json"));
  std::string error;
  ASSERT_TRUE(ctx.engine().LoadSceneNow(1, &error)) << error;
  ctx.Frames(1);
  EXPECT_FALSE(Shown(kPopup));

  // The first two fields are set up before the popup opens, the last three are what it must then
  // show. The third row repeats the first after a different one, so an answer remembered from an
  // earlier opening would fail there.
  struct Case {
    bool adsOn, needsConsent;
    bool privSet, policy, terms;
  };
  // The advert switch has no say: only the service's answer does.
  for (Case c : {Case{true, true, true, false, false}, Case{true, false, false, true, true},
                 Case{true, true, true, false, false}, Case{false, true, true, false, false},
                 Case{false, false, false, true, true}}) {
    SCOPED_TRACE(testing::Message() << "adverts " << c.adsOn << ", consent " << c.needsConsent);
    // Both values are set before the click, because the choice of buttons is checked for the
    // opening that follows.
    UASetAds::_adsEnabled = c.adsOn;
    ads.needsPrivacyButton = c.needsConsent;
    Click(kSettings);
    EXPECT_TRUE(Shown(kPopup));
    EXPECT_EQ(Shown(kPrivSet), c.privSet);
    EXPECT_EQ(Shown(kPolicy), c.policy);
    EXPECT_EQ(Shown(kTerms), c.terms);
    Click("HUD/SettingsPopup/ButtonClose");
    EXPECT_FALSE(Shown(kPopup));
  }

  // The loop clicked only the settings and close buttons, so the counts checked at the end come
  // from the three clicks below.
  UASetAds::_adsEnabled = true;
  ads.needsPrivacyButton = true;
  Click(kSettings);
  Click(kPrivSet);
  ads.needsPrivacyButton = false;
  // A second click on the settings button makes the popup take up the changed answer. Click
  // asserts that its target is active, so the two clicks after it fail if the old choice of
  // buttons is still on screen.
  Click(kSettings);
  Click(kPolicy);
  Click(kTerms);
  EXPECT_EQ(ads.Count("OpenPrivacySettings"), 1);
  EXPECT_EQ(ads.Count("OpenPrivacyPolicy"), 1);
  EXPECT_EQ(ads.Count("OpenTermsOfUse"), 1);
}

// The game as the command line starts it, from MainScene into level 1.
struct Launch {
  // As a member, the context is built before the constructor's body uses it, and each Launch gets
  // its own, torn down when the Launch goes out of scope.
  TestContext ctx{1, std::string(ENDZONE_TEST_DIR) + "/.."};
  explicit Launch(AdsMode mode, bool needsConsent = true) {
    Screen::SetHeadlessSize(1280, 720);
    // This flag is static and would otherwise carry its value from one launch into the next.
    RemoteConfigHelper::isRemoteReady = false;
    ServiceSettings s;
    s.ads = mode;
    s.autoAnswer = false;
    s.needsPrivacyButton = needsConsent;
    s.eventsFile = ctx.dataDir().file("events.jsonl");
    // The services are configured before any scene is loaded, so the start-up already runs under
    // the chosen advert mode and consent answer.
    services().Configure(s);
    std::string error;
    // EXPECT is used because the ASSERT macros return from the function, which a constructor does
    // not allow.
    EXPECT_TRUE(ctx.engine().LoadBuildList(&error)) << error;
    EXPECT_TRUE(ctx.engine().LoadSceneFile("scenes/MainScene.json", &error)) << error;
    ctx.Frames(3);
  }
  // Both accessors look up the current system on each call, so no pointer is kept from one launch
  // to the next.
  static ServicesSystem& services() { return *ServicesSystem::Current(); }
  static LocalAdsService& ads() { return services().ads(); }
};

TEST(PrivacySettings, WithTheLocalServiceEachButtonOpensItsScreen) {
  for (auto [mode, consent] : {std::pair{AdsMode::On, true}, std::pair{AdsMode::On, false},
                               std::pair{AdsMode::Off, true}, std::pair{AdsMode::Off, false}}) {
    SCOPED_TRACE(testing::Message() << AdsModeName(mode) << ", consent " << consent);
    // Built inside the loop, so each of the four pairs goes through a complete start-up of its
    // own.
    Launch game(mode, consent);
    ASSERT_TRUE(Shown(kSettings)) << "a level with its HUD is running";
    Click(kSettings);
    struct Case {
      const char* button;
      OverlayKind screen;
    };
    // With consent needed one screen is tried, without it two. The settings popup is opened once
    // before the loop, so the second button also relies on the popup still being there after the
    // first screen closes.
    const std::vector<Case> cases =
        consent ? std::vector<Case>{{kPrivSet, OverlayKind::PrivacySettings}}
                : std::vector<Case>{{kPolicy, OverlayKind::PrivacyPolicy}, {kTerms, OverlayKind::TermsOfUse}};
    for (const Case& c : cases) {
      Click(c.button);
      const Overlay* o = Launch::ads().overlay();
      ASSERT_NE(o, nullptr) << c.button;
      EXPECT_EQ(o->kind, c.screen) << c.button;
      EXPECT_TRUE(Launch::ads().Press("close"));
      // The overlay is checked for null after one more frame, not straight after the press.
      game.ctx.Frames(1);
      EXPECT_EQ(Launch::ads().overlay(), nullptr);
    }
  }
}

TEST(BackgroundController, BackdropShownWithAdvertsHiddenWithoutAndListenedToOnce) {
  for (AdsMode mode : {AdsMode::On, AdsMode::Off}) {
    SCOPED_TRACE(AdsModeName(mode));
    const bool on = mode == AdsMode::On;
    Launch game(mode);
    EXPECT_EQ(UASetAds::_adsEnabled, on);
    EXPECT_EQ(Shown("BannerCanvas/BannerBackdrop"), on);
    ASSERT_NE(BackgroundController::Instance.get(), nullptr);
    EXPECT_EQ(Launch::ads().BannerHeightChanged.subscriberCount(), 1) << "it listens with adverts off too";
    EXPECT_EQ(Launch::ads().bannerHeight(), on ? 50 : 0);

    Click(kSettings);
    // This compares pointers, not text, which works because the list holds the very constants it
    // is compared with. The launch uses its default of consent needed, so just the first of the
    // three is expected.
    for (const char* b : {kPrivSet, kPolicy, kTerms}) EXPECT_EQ(Shown(b), b == kPrivSet) << b;

    // The main scene again: its duplicate backdrop removes itself.
    BackgroundController* first = BackgroundController::Instance.get();
    std::string error;
    ASSERT_TRUE(game.ctx.engine().LoadSceneFile("scenes/MainScene.json", &error)) << error;
    game.ctx.Frames(3);
    // The same pointer as before the reload shows that the older object survived and the newcomer
    // went, not the other way round.
    EXPECT_EQ(BackgroundController::Instance.get(), first);
    std::vector<BackgroundController*> all;
    Object::FindObjectsOfType(all, true);
    EXPECT_EQ(all.size(), 1u);
    // Still one subscriber: the duplicate must not leave a listener behind on the service, which
    // lives on across the reload.
    EXPECT_EQ(Launch::ads().BannerHeightChanged.subscriberCount(), 1);
  }
}

}  // namespace
}  // namespace endzone::test
