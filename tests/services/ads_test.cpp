/*
 * Asks for adverts, prompts and information screens through the scene's host, then checks which
 * overlay opens, what is logged and when the callback comes. The fixture configures the services,
 * makes a host, passes requests through AdsServiceHost::Ads() and reads the open overlay from the
 * local service behind it. Callbacks write into the test's locals and run as the context steps its
 * frames, so those locals must outlive the steps. The host tests build their own context instead,
 * because there the moment a host appears or goes is what is being tested.
 */
#include <gtest/gtest.h>

#include <optional>

#include "platform/ads.h"
#include "platform/services.h"
#include "platform/services/local_ads.h"
#include "tests/test_context.h"

namespace endzone {
namespace {

using test::TestContext;

// An engine with a host in the scene and the stand-in set as a test says.
struct AdsFixture {
  // A member, so it is built before the constructor body, which needs the current services system
  // and a scene to create the host in.
  TestContext ctx;
  GameObject* hostObject = nullptr;

  // The settings go in before the host exists, so no request can reach the service under the
  // earlier ones.
  explicit AdsFixture(ServiceSettings s = {}) {
    ServicesSystem::Current()->Configure(s);
    hostObject = GameObject::Create("AdsServiceHost");
    hostObject->AddComponent<AdsServiceHost>();
  }
  // The concrete service, for the overlay and button presses that the interface returned by ads()
  // is not used for here.
  LocalAdsService& local() { return ServicesSystem::Current()->ads(); }
  AdsService& ads() { return AdsServiceHost::Ads(); }
};

// Given a mode alone, an overlay is answered as watched without a press; settings not named here
// keep their defaults.
ServiceSettings With(AdsMode mode, AdsAnswer answer = AdsAnswer::Watch, bool autoAnswer = true) {
  ServiceSettings s;
  s.ads = mode;
  s.answer = answer;
  s.autoAnswer = autoAnswer;
  return s;
}

TEST(LocalAds, RewardedVideoAnswersInALaterFrameWithTheReward) {
  struct Case {
    AdsAnswer answer;
    bool earned;
    float seconds;  // when the answer is due
    const char* closedLine;
  };
  for (const Case& c :
       {Case{AdsAnswer::Watch, true, LocalAdsService::kRewardedSeconds, "reward earned"},
        Case{AdsAnswer::Close, false, LocalAdsService::kCloseEarlySeconds, "closed early, no reward"}}) {
    AdsFixture f(With(AdsMode::On, c.answer));
    f.ctx.Frames(2);
    // Empty means no answer yet, while false is an answer without a reward. EXPECT_FALSE(result)
    // therefore checks for silence, and an empty optional would fail a comparison with false.
    std::optional<bool> result;
    int askedInFrame = Time::frameCount();
    EXPECT_TRUE(f.ads().PlayRewardedVideo("RevivePopup", [&](bool earned) {
      EXPECT_GT(Time::frameCount(), askedInFrame);
      result = earned;
    }));
    EXPECT_FALSE(result) << "never inside the request";
    ASSERT_NE(f.local().overlay(), nullptr);
    EXPECT_EQ(f.local().overlay()->kind, OverlayKind::RewardedVideo);
    EXPECT_TRUE(f.ctx.log().Contains("Ads: rewarded video opened at RevivePopup"));

    // The two steps bracket the due time: the first stops 0.1 s short of it and the second ends
    // 0.1 s past it, about six frames of slack on either side at 60 frames a second.
    f.ctx.Seconds(c.seconds - 0.1);
    EXPECT_FALSE(result) << "answered before its time";
    f.ctx.Seconds(0.2);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, c.earned);
    EXPECT_EQ(f.local().overlay(), nullptr);
    EXPECT_TRUE(f.ctx.log().Contains(std::string("Ads: rewarded video closed at RevivePopup: ") + c.closedLine));
  }
}

TEST(LocalAds, ClickedOverlaysCountDownAndCloseAsPressed) {
  AdsFixture f(With(AdsMode::On, AdsAnswer::Watch, /*autoAnswer=*/false));
  f.ctx.Frames(1);

  std::optional<bool> early;
  f.ads().PlayRewardedVideo("KickPopup", [&](bool e) { early = e; });
  f.ctx.Seconds(2);
  const Overlay* o = f.local().overlay();
  ASSERT_NE(o, nullptr);
  // The countdown runs although nobody presses; 0.05 s allows for three frames of rounding.
  EXPECT_NEAR(o->secondsLeft, LocalAdsService::kRewardedSeconds - 2, 0.05);
  EXPECT_FALSE(f.local().Press("star5")) << "not a button of this overlay";
  EXPECT_TRUE(f.local().Press("close"));
  // Press accepts the click, but the answer is held back until the next frame, so the callback
  // does not run inside the caller's click handling.
  EXPECT_FALSE(early);
  f.ctx.Frames(1);
  EXPECT_EQ(early, false);

  std::optional<bool> watched;
  f.ads().PlayRewardedVideo("KickPopup", [&](bool e) { watched = e; });
  // Three seconds past the full length the overlay is still open, since nothing closes it without
  // a press. The time left stops at exactly zero instead of running on to about -3.
  f.ctx.Seconds(LocalAdsService::kRewardedSeconds + 3);
  ASSERT_NE(f.local().overlay(), nullptr) << "waits for the close button once the reward is earned";
  EXPECT_TRUE(f.local().overlay()->rewardEarned);
  EXPECT_EQ(f.local().overlay()->secondsLeft, 0.0f);
  f.local().Press("close");
  f.ctx.Frames(1);
  EXPECT_EQ(watched, true);
}

TEST(LocalAds, InterstitialPromptAndScreensCloseAndCallBack) {
  struct Case {
    OverlayKind kind;
    AdsAnswer answer;
    const char* closedLine;
  };
  // The rate-us prompt is listed twice because the answer changes its log line: Watch gives five
  // stars, Close gives not now.
  const Case cases[] = {
      {OverlayKind::Interstitial, AdsAnswer::Watch, "Ads: interstitial closed at RetryLevelNoRevive"},
      {OverlayKind::RateUs, AdsAnswer::Watch, "Ads: rate-us prompt closed: 5 stars"},
      {OverlayKind::RateUs, AdsAnswer::Close, "Ads: rate-us prompt closed: not now"},
      {OverlayKind::PrivacySettings, AdsAnswer::Watch, "Ads: privacy settings closed"},
      {OverlayKind::PrivacyPolicy, AdsAnswer::Close, "Ads: privacy policy closed"},
      {OverlayKind::TermsOfUse, AdsAnswer::Close, "Ads: terms of use closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(OverlayKindName(c.kind)));
    AdsFixture f(With(AdsMode::On, c.answer));
    f.ctx.Frames(1);
    int closed = 0;
    switch (c.kind) {
      case OverlayKind::Interstitial:
        f.ads().PlayInterstitial("RetryLevelNoRevive", [&] { ++closed; });
        break;
      case OverlayKind::RateUs:
        f.ads().OpenRateUsPrompt();
        break;
      case OverlayKind::PrivacySettings:
        f.ads().OpenPrivacySettings([&] { ++closed; });
        break;
      case OverlayKind::PrivacyPolicy:
        f.ads().OpenPrivacyPolicy();
        break;
      case OverlayKind::TermsOfUse:
        f.ads().OpenTermsOfUse();
        break;
      default:
        break;
    }
    const Overlay* o = f.local().overlay();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->kind, c.kind);
    EXPECT_FALSE(o->title.empty());
    EXPECT_FALSE(o->body.empty());
    EXPECT_FALSE(o->buttons.empty());
    f.ctx.Seconds(LocalAdsService::kScreenSeconds + 0.1);
    EXPECT_EQ(f.local().overlay(), nullptr);
    EXPECT_TRUE(f.ctx.log().Contains(c.closedLine));
    // Just these two requests take a callback. For the other kinds the counter has to stay at 0,
    // and the log line is the evidence that they closed.
    bool hasCallback = c.kind == OverlayKind::Interstitial || c.kind == OverlayKind::PrivacySettings;
    EXPECT_EQ(closed, hasCallback ? 1 : 0);
  }
}

TEST(LocalAds, ModesAnswerConnectionReadinessAndRefuseInTheNextFrame) {
  struct Case {
    AdsMode mode;
    bool online, ready;
    const char* why;
  };
  const Case cases[] = {
      {AdsMode::On, true, true, nullptr},
      {AdsMode::Off, true, false, "adverts are off"},
      {AdsMode::Unready, true, false, "no advert ready"},
      {AdsMode::Offline, false, false, "offline"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(AdsModeName(c.mode)));
    AdsFixture f(With(c.mode));
    EXPECT_EQ(f.ads().HasInternetConnection(), c.online);
    EXPECT_EQ(f.ads().IsRewardedVideoReady(), c.ready);
    // The mode that can show adverts is done after the two queries; what follows is about
    // refusals.
    if (!c.why) continue;
    std::optional<bool> result;
    int closed = 0;
    // A refusal is told twice: by the return value at once, and by the callback one frame later. A
    // caller that waits for the callback before going on is therefore not left hanging, and the
    // same holds for the interstitial.
    EXPECT_FALSE(f.ads().PlayRewardedVideo("RevivePopup", [&](bool e) { result = e; }));
    f.ads().PlayInterstitial("RefuseToRevive", [&] { ++closed; });
    EXPECT_EQ(f.local().overlay(), nullptr);
    EXPECT_FALSE(result);
    EXPECT_EQ(closed, 0);
    f.ctx.Frames(1);
    EXPECT_EQ(result, false);
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(f.ctx.log().Contains(std::string("Ads: rewarded video at RevivePopup not shown: ") + c.why));
  }
}

TEST(LocalAds, SecondAdvertWhileOneIsOpenIsRefused) {
  AdsFixture f;
  std::optional<bool> second;
  // This callback captures nothing, as the first video is still open when the test ends. Both
  // requests fall in the same frame, before any step.
  f.ads().PlayRewardedVideo("RevivePopup", [](bool) {});
  f.ads().PlayRewardedVideo("KickPopup", [&](bool e) { second = e; });
  f.ctx.Frames(1);
  EXPECT_EQ(second, false);
  ASSERT_NE(f.local().overlay(), nullptr);
  // The location shows that the overlay still belongs to the first request and was not replaced by
  // the second.
  EXPECT_EQ(f.local().overlay()->location, "RevivePopup");
}

TEST(AdsHost, CountsWhileInactiveAndNotOnceDestroyed) {
  TestContext ctx;
  EXPECT_EQ(AdsServiceHost::Instance(), nullptr);
  EXPECT_FALSE(AdsServiceHost::Ads().HasInternetConnection()) << "no host: offline";

  // The advert switch deactivates the host's object before it ever wakes.
  GameObject* go = GameObject::Create("AdsServiceHost");
  // Switched off before the component is added, so the host must be found without relying on its
  // wake-up.
  go->SetActive(false);
  auto* host = go->AddComponent<AdsServiceHost>();
  EXPECT_EQ(AdsServiceHost::Instance(), host);
  EXPECT_TRUE(AdsServiceHost::Ads().HasInternetConnection());
  EXPECT_TRUE(AdsServiceHost::Ads().IsRewardedVideoReady());

  GameObject* second = GameObject::Create("AdsServiceHost (2)");
  // This host is active and the first is not, yet the first keeps its place: order counts, not
  // activity.
  second->AddComponent<AdsServiceHost>();
  EXPECT_EQ(AdsServiceHost::Instance(), host) << "the first live host wins";

  // Both are destroyed, since the second would otherwise be the first live host. The frame step
  // lets the destruction take effect before the lookup.
  Object::Destroy(go);
  Object::Destroy(second);
  ctx.Frames(1);
  EXPECT_EQ(AdsServiceHost::Instance(), nullptr);

  std::optional<bool> result;
  AdsServiceHost::Ads().PlayRewardedVideo("RevivePopup", [&](bool e) { result = e; });
  EXPECT_FALSE(result);
  ctx.Frames(1);
  EXPECT_EQ(result, false) << "a null service still answers, in a later frame";
  EXPECT_TRUE(ctx.log().Contains("not shown: no AdsServiceHost in the scene"));
}

TEST(AdsHost, SceneFileCanPlaceAnInactiveHost) {
  TestContext ctx;
  ctx.LoadFixture("ads_host_inactive");
  AdsServiceHost* host = AdsServiceHost::Instance();
  ASSERT_NE(host, nullptr);
  EXPECT_FALSE(host->gameObject()->activeInHierarchy());
  EXPECT_TRUE(AdsServiceHost::Ads().IsRewardedVideoReady());
}

TEST(AdsHost, BannerHeightAnnouncedOnceAHostExistsAndOnResize) {
  TestContext ctx;
  std::vector<int> heights;
  // Two frames pass with no host. The height must still be announced afterwards, so it waits for a
  // host and not merely for the first frame.
  ctx.Frames(2);
  GameObject* go = GameObject::Create("AdsServiceHost");
  go->AddComponent<AdsServiceHost>();
  AdsServiceHost::Ads().BannerHeightChanged.Subscribe([&](int h) { heights.push_back(h); });
  EXPECT_TRUE(heights.empty());
  ctx.Frames(3);
  // Three frames and a single entry: the height is sent once, not in each frame.
  EXPECT_EQ(heights, std::vector<int>{50});

  LocalAdsService& local = ServicesSystem::Current()->ads();
  local.SetScreenSize(1280, 720);
  ctx.Frames(1);
  EXPECT_EQ(heights.size(), 1u) << "same size, nothing new";
  // Both sides of the screen grow by half, 1280 to 1920 and 720 to 1080, and the banner follows
  // from 50 to 75.
  local.SetScreenSize(1920, 1080);
  ctx.Frames(1);
  EXPECT_EQ(heights, (std::vector<int>{50, 75}));
}

}  // namespace
}  // namespace endzone
