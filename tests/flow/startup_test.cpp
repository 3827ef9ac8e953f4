// Start-up: the remote configuration wait, the main scene, the first level
// scene, the advert switch and the typed remote getters.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "flow/GroupSetupController.h"
#include "flow/LevelLoader.h"
#include "flow/WaitForRemoteConfigReady.h"
#include "tests/flow/flow_world.h"

namespace endzone::test {
namespace {

// FlowBuild puts the loader at 0 and the level scenes at 1 to 16, so the scene pushed last gets
// index 17. This has to follow any change to that list.
constexpr int kMainScene = 17;

TEST(StartUp, LoaderWaitsForTheFetchThenMainSceneOpensLevelOne) {
  // The context is left out here because the scenes have to bring their own; the checks on
  // ContainerData::inst and RemoteConfigHelper::Instance further down depend on that.
  FlowWorld w(/*persistent=*/false);
  std::string error;
  ASSERT_TRUE(w.ctx.engine().LoadSceneNow(0, &error)) << error;
  w.ctx.Frames(3);
  EXPECT_EQ(w.activeIndex(), 0) << "still waiting for the fetch";
  w.analytics.FinishFetch(/*success=*/false);  // a failed fetch counts as ready
  EXPECT_TRUE(RemoteConfigHelper::IsRemoteReady());
  EXPECT_EQ(w.activeIndex(), kMainScene) << "outside a frame the load is at once";
  w.ctx.Frames(1);
  EXPECT_EQ(w.activeIndex(), 1) << "the main scene's own load waits for the frame's end";
  // The level scene is loaded by now but has not run; its first frame starts the store, which
  // sends the mission report checked below.
  w.ctx.Frames(1);

  auto& lines = w.ctx.log().lines();
  // A line that is not found gives lines.size(), so the two assertions prove that both lines exist
  // before their order is compared. Without them a missing second line would pass as "later".
  auto at = [&](const char* s) { return std::find(lines.begin(), lines.end(), s) - lines.begin(); };
  ASSERT_LT(at("Loading level : 0"), long(lines.size()));
  ASSERT_LT(at("OnLevelWasLoaded : 1"), long(lines.size()));
  EXPECT_LT(at("Loading level : 0"), at("OnLevelWasLoaded : 1"));

  EXPECT_EQ(Application::targetFrameRate(), 60);
  GroupSetupController* g = GroupSetupController::inst;
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(g->B && g->C && g->D && g->E);
  EXPECT_TRUE(g->F) << "scene value kept";
  // The old texture stands for B being false at the time of the decision, while B itself reads
  // true by now.
  EXPECT_TRUE(g->stadiumOldTexture()) << "decided from the scene's B before the loader forced it";
  ASSERT_TRUE(ContainerData::inst);
  ASSERT_TRUE(RemoteConfigHelper::Instance);
  auto started = w.ReportsOf("MissionStarted");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0]->params, (AnalyticsParams{{"missionStartedType", "new"}, {"online", int32_t(1)}}));

  // A win later: the store moves on and the context survived the loads.
  w.store().NextLevel();
  w.ctx.Frames(2);
  EXPECT_EQ(w.activeIndex(), 2);
  // previousLevel holds the stored level, not the scene index. NextLevel opened scene 2 without
  // raising the stored level, so the value is still 1.
  EXPECT_EQ(w.context().previousLevel, 1);
}

TEST(StartUp, AFetchThatFinishedBeforeTheLoaderStillLetsItGoOn) {
  FlowWorld w(/*persistent=*/false);
  // The fetch is marked as done before anything could subscribe to its event, so the loader has to
  // look at the state and not only wait for the announcement.
  w.analytics.fetched = true;
  std::string error;
  ASSERT_TRUE(w.ctx.engine().LoadSceneNow(0, &error)) << error;
  w.ctx.Frames(1);
  EXPECT_EQ(w.activeIndex(), kMainScene);
}

TEST(StartUp, ASecondWrapperRemovesItselfAndDoesNotSubscribe) {
  FlowWorld w(false);
  GameObject* a = GameObject::Create("A");
  auto* first = a->AddComponent<RemoteConfigHelper>();
  GameObject* b = GameObject::Create("B");
  b->AddComponent<RemoteConfigHelper>();
  w.ctx.Frames(1);
  EXPECT_EQ(RemoteConfigHelper::Instance.get(), first);
  EXPECT_EQ(b->GetComponent<RemoteConfigHelper>(), nullptr);
  EXPECT_FALSE(b->destroyed()) << "only the component goes";
  // With two subscribers a single fetch would be handled twice, so the duplicate must leave the
  // count at one.
  EXPECT_EQ(w.analytics.RemoteConfigFetched.subscriberCount(), 1);

  int heard = 0;
  // The odd weight tells the failures apart: a repeated announcement gives 2, and one that carries
  // false gives 100 or more.
  RemoteConfigHelper::OnRemoteReady.Subscribe([&](bool ready) { heard += ready ? 1 : 100; }, first);
  w.analytics.FinishFetch(true);
  first->OnRemoteConfigReady(true);  // ready is announced once
  EXPECT_EQ(heard, 1);
}

TEST(StartUp, TimeOutDeclaresReadyWhenTheFetchNeverComes) {
  FlowWorld w(false);
  auto* helper = GameObject::Create("A")->AddComponent<RemoteConfigHelper>();
  int heard = 0;
  RemoteConfigHelper::OnRemoteReady.Subscribe([&](bool) { ++heard; }, helper);
  helper->TimeOutRemoteConfig(2.0f);
  w.ctx.Frames(1);
  EXPECT_FALSE(RemoteConfigHelper::IsRemoteReady());
  // Four seconds is well past the limit of 2, so the result does not hang on the exact frame in
  // which the wait ends.
  w.ctx.Seconds(4);
  EXPECT_TRUE(RemoteConfigHelper::IsRemoteReady());
  EXPECT_EQ(heard, 1);
}

TEST(StartUp, AFetchThatNeverReportsTimesOutIntoTheMainScene) {
  FlowWorld w(/*persistent=*/false);
  std::string error;
  ASSERT_TRUE(w.ctx.engine().LoadSceneNow(0, &error)) << error;
  RemoteConfigHelper* helper = RemoteConfigHelper::Instance;
  ASSERT_NE(helper, nullptr);
  // The limit is read from the scene's helper, so the two waits follow it: with 5 s the checks
  // fall at 4.5 s and 5.5 s. The log text below names 5 s outright and has to be changed along
  // with the scene value.
  const float limit = helper->RemoteTimeOut;
  w.ctx.Seconds(limit - 0.5f);
  EXPECT_EQ(w.activeIndex(), 0) << "still within the time-out";
  w.ctx.Seconds(1.0f);
  // The main scene opens a level by itself soon after it loads, so the test only asks that scene 0
  // has been left.
  EXPECT_NE(w.activeIndex(), 0) << "gone on by the time-out";
  // A reference to the live log, so the last count also sees lines written after the late fetch.
  auto& lines = w.ctx.log().lines();
  EXPECT_EQ(
      std::count(lines.begin(), lines.end(),
                 "RemoteConfigHelper: the remote configuration fetch timed out after 5 s; going on with the defaults"),
      1);
  // A fetch that reports late announces nothing more.
  w.analytics.FinishFetch(true);
  w.ctx.Frames(2);
  // A second announcement would open the main scene again, and its loader would log this line a
  // second time.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Loading level : 0"), 1);
}

TEST(LevelLoader, PicksTheBuildIndexFromTheStoredLevel) {
  FlowWorld w(false);
  struct Case {
    int stored;
    bool sandbox;
    int lo, hi;  // expected range, both included
  };
  // Levels 1 to 15 map to their own scene and 0 maps to scene 1. From 16 up, and for negative
  // numbers, a scene from 8 to 14 is drawn. The sandbox flag overrides all of this with scene 16.
  const Case cases[] = {{0, false, 1, 1},   {1, false, 1, 1},    {7, false, 7, 7},   {15, false, 15, 15},
                        {16, false, 8, 14}, {250, false, 8, 14}, {-1, false, 8, 14}, {-400, false, 8, 14},
                        {5, true, 16, 16},  {0, true, 16, 16},   {40, true, 16, 16}};
  for (const Case& c : cases) {
    std::set<int> seen;
    // If the draws are even, 200 of them miss one given scene out of seven with a chance of about
    // 4 in 10^14, so the check for the full range does not fail by luck.
    for (int i = 0; i < 200; ++i) seen.insert(LevelLoader::ChooseBuildIndex(c.stored, c.sandbox));
    // A std::set is sorted, so its first and last elements are the lowest and highest index drawn.
    EXPECT_EQ(*seen.begin(), c.lo) << c.stored;
    EXPECT_EQ(*seen.rbegin(), c.hi) << c.stored;
    if (c.lo != c.hi) {
      EXPECT_EQ(int(seen.size()), c.hi - c.lo + 1) << "every scene of the range comes up";
    }
  }
}

TEST(LevelLoader, OpensTheSavedLevelAndLeavesTheStoredNumberAlone) {
  struct Case {
    int stored;
    int lo, hi;
  };
  for (const Case& c : {Case{0, 1, 1}, Case{15, 15, 15}, Case{16, 8, 14}, Case{-2, 8, 14}}) {
    FlowWorld w(false);
    // The row with 0 leaves the key unset, which makes it the case of a fresh save; the loader
    // still logs it as level 0.
    if (c.stored) w.ctx.store().SetInt("Level", c.stored);
    std::string error;
    ASSERT_TRUE(w.ctx.engine().LoadSceneNow(kMainScene, &error)) << error;
    // In the first frame the main scene asks for the level, which loads at the frame's end; the
    // second is the level's own first frame and starts the store read below.
    w.ctx.Frames(2);
    EXPECT_GE(w.activeIndex(), c.lo) << c.stored;
    EXPECT_LE(w.activeIndex(), c.hi) << c.stored;
    EXPECT_TRUE(w.ctx.log().Contains("Loading level : " + std::to_string(c.stored)));
    EXPECT_EQ(w.store().GetLevel(), std::max(1, c.stored))
        << "the store still shows the real level; one below 1 reads as 1";
  }
}

TEST(LevelLoader, ASecondLoaderRemovesItsObjectButStillOpensALevel) {
  FlowWorld w(false);
  GameObject* a = GameObject::Create("Loader 1");
  // Keeps the first loader alive when the level scene replaces the current one, so that inst can
  // still be compared with it afterwards.
  Object::DontDestroyOnLoad(a);
  auto* first = a->AddComponent<LevelLoader>();
  Ref<GameObject> extra = GameObject::Create("Loader 2");
  extra->AddComponent<LevelLoader>();
  w.ctx.Frames(1);
  EXPECT_EQ(LevelLoader::inst.get(), first);
  EXPECT_FALSE(extra) << "its object is gone";
  EXPECT_EQ(w.ctx.log().Count("Loading level : "), 2);
  EXPECT_EQ(w.activeIndex(), 1);
}

TEST(UASetAds, AdvertsOffHideTheHostAndTheBannerButTheHostStillAnswers) {
  // Adverts start switched on, so the false checked below can only come from the loaded fixture.
  FlowWorld w(false, /*adsEnabled=*/true);
  w.ctx.LoadFixture("flow_main_no_ads");
  EXPECT_FALSE(UASetAds::_adsEnabled);
  // Find passes over inactive objects, so a null here means hidden, not destroyed; Instance()
  // still returns the host.
  EXPECT_EQ(GameObject::Find("AdsServiceHost"), nullptr);
  EXPECT_EQ(GameObject::Find("BannerBackdrop"), nullptr);
  EXPECT_NE(AdsServiceHost::Instance(), nullptr);
  // Hidden, its DontDestroyMe never wakes: the host must still outlive the
  // main scene and answer in the levels.
  w.EnterLevel(1);
  ASSERT_NE(AdsServiceHost::Instance(), nullptr);
  EXPECT_FALSE(AdsServiceHost::Instance()->gameObject()->activeSelf());
  EXPECT_EQ(w.ReportsOf("MissionStarted").size(), 0u) << "a hidden host sends no mission start";
}

TEST(RemoteConfigHelper, TypedGettersParseOrFallBack) {
  FlowWorld w(false);
  w.analytics.remote = {
      {"i", "42"},        {"ineg", "-7"},          {"iplus", "+8"}, {"ispace", "  12 "}, {"ifrac", "12.5"},
      {"iword", "ten"},   {"ibig", "99999999999"}, {"f", "12.5"},   {"fexp", "-1.5e2"},  {"fint", "3"},
      {"fcomma", "12,5"}, {"fnan", "nan"},         {"finf", "inf"}, {"fword", "x1"},     {"bt", "true"},
      {"bT", "TRUE"},     {"bf", " False "},       {"b1", "1"},     {"b0", "0"},         {"byes", "yes"},
      {"b2", "2"},        {"s", " keep  me "}};
  struct IntCase {
    const char* key;
    int expect;
  };
  // The default of -1 is no row's parsed value, so it marks a refusal. Outer spaces and a plus
  // sign are accepted; a fraction, a word or a number too large for int falls back as a whole, so
  // "12.5" does not become 12.
  for (const IntCase& c : {IntCase{"i", 42}, IntCase{"ineg", -7}, IntCase{"iplus", 8}, IntCase{"ispace", 12},
                           IntCase{"ifrac", -1}, IntCase{"iword", -1}, IntCase{"ibig", -1}, IntCase{"missing", -1}})
    EXPECT_EQ(RemoteConfigHelper::GetInt(c.key, -1), c.expect) << c.key;
  struct FloatCase {
    const char* key;
    float expect;
  };
  // A decimal comma, nan and inf are refused even though a C parser could read part or all of
  // them. The exponent form works: "-1.5e2" gives -150.
  for (const FloatCase& c :
       {FloatCase{"f", 12.5f}, FloatCase{"fexp", -150.0f}, FloatCase{"fint", 3.0f}, FloatCase{"fcomma", -1.0f},
        FloatCase{"fnan", -1.0f}, FloatCase{"finf", -1.0f}, FloatCase{"fword", -1.0f}, FloatCase{"missing", -1.0f}})
    EXPECT_EQ(RemoteConfigHelper::GetFloat(c.key, -1.0f), c.expect) << c.key;
  struct BoolCase {
    const char* key;
    bool defaultVal, expect;
  };
  // Where a value parses, the default is its opposite wherever that tells them apart; "yes" is
  // tried with both defaults and returns each, which shows that it is not recognised.
  for (const BoolCase& c :
       {BoolCase{"bt", false, true}, BoolCase{"bT", false, true}, BoolCase{"bf", true, false},
        BoolCase{"b1", false, true}, BoolCase{"b0", true, false}, BoolCase{"byes", true, true},
        BoolCase{"byes", false, false}, BoolCase{"b2", true, true}, BoolCase{"missing", true, true}})
    EXPECT_EQ(RemoteConfigHelper::GetBool(c.key, c.defaultVal), c.expect) << c.key;
  // Strings keep their outer and inner spaces, unlike the numbers and booleans above, which are
  // trimmed before parsing.
  EXPECT_EQ(RemoteConfigHelper::GetString("s", "d"), " keep  me ");
  EXPECT_EQ(RemoteConfigHelper::GetString("missing", "d"), "d");
}

}  // namespace
}  // namespace endzone::test
