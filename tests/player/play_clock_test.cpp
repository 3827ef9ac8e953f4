// The play clock on the real player prefab: a play that runs long wakes
// every chaser, and one that runs too long ends as a fall, through the loss
// the HUD already shows. A runner who never comes near a chaser or the end
// zone still has his attempt end.
#include <gtest/gtest.h>

#include "characters/NavMeshPuppet.h"
#include "flow/GroupSetupController.h"
#include "platform/navigation.h"
#include "player/PlayClock.h"
#include "tests/player/player_world.h"

namespace endzone {
namespace {

using test::PlayerWorld;

struct ClockWorld {
  PlayerWorld w;
  PlayClock* clock = nullptr;
  explicit ClockWorld(bool videoReady = false) {
    w.ads.rewardedReady = videoReady;
    clock = GameObject::Create("Stadium")->AddComponent<PlayClock>();
    clock->pursuitTime = 2.0f;
    clock->playTime = 4.0f;
    clock->reviveTime = 1.5f;
  }
  // Game time until the loss is called, or `limit`.
  double SecondsUntilLost(double limit) {
    double t = 0;
    while (!w.player->lost() && t < limit) {
      w.ctx.Frames(1);
      t += 1.0 / 60.0;
    }
    return t;
  }
};

// Whatever the runner does, the loss comes a little after the clock runs
// out, by the knock-out popup (no video) or the revive offer, never before.
TEST(PlayClock, APlayThatRunsTooLongEndsAsAFall) {
  struct Case {
    const char* runner;
    float h, v;  // the stick; (0, 0) with no finger: standing
    bool videoReady;
    const char* popup;
  } cases[] = {
      {"runs round in circles", 1, 0.2f, false, "LosePopup"},
      {"runs backwards", 0, -1, false, "LosePopup"},
      {"stands still", 0, 0, false, "LosePopup"},
      {"runs round with a video ready", 1, 0.2f, true, "RevivePopup"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runner);
    ClockWorld cw(c.videoReady);
    if (c.h != 0 || c.v != 0) cw.w.Hold(c.h, c.v);
    const double lost = cw.SecondsUntilLost(10.0);
    EXPECT_GE(lost, cw.clock->playTime) << "the loss came before the clock ran out";
    EXPECT_LT(lost, cw.clock->playTime + 2.0) << "the loss did not come";
    EXPECT_TRUE(cw.clock->expired());
    EXPECT_NE(cw.w.balance().state(), BalanceState::Puppet) << "he went down";
    cw.w.ctx.Frames(2);
    GameObject* shown = c.videoReady ? cw.w.hud().revivePopup.get() : cw.w.hud().losePopup.get();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->activeInHierarchy()) << c.popup;
    EXPECT_FALSE(cw.w.hud().winPopup->activeInHierarchy());
  }
}

// The clock stops at the end zone: a won play is never whistled down.
TEST(PlayClock, StopsOnceTheRunnerIsInTheEndZone) {
  ClockWorld cw;
  cw.clock->pursuitTime = 30.0f;
  cw.clock->playTime = 40.0f;
  cw.w.Hold(0, 1);
  cw.w.ctx.Seconds(15.0);  // the finish zone is 43 units ahead
  ASSERT_TRUE(cw.w.player->finished());
  const float stopped = cw.clock->elapsed();
  EXPECT_LT(stopped, 15.0f);
  cw.w.ctx.Seconds(40.0);
  EXPECT_EQ(cw.clock->elapsed(), stopped);
  EXPECT_FALSE(cw.clock->expired());
  EXPECT_FALSE(cw.w.player->lost());
}

// Behind a popup that hides the stick (the defence level's win, the kick,
// the settings) there is no play, so no clock.
TEST(PlayClock, WaitsWhileAPopupHidesTheStick) {
  ClockWorld cw;
  cw.w.ctx.Seconds(1.0);
  const float before = cw.clock->elapsed();
  cw.w.stick->gameObject()->SetActive(false);
  cw.w.ctx.Seconds(10.0);
  EXPECT_EQ(cw.clock->elapsed(), before);
  EXPECT_FALSE(cw.w.player->lost());
  cw.w.stick->gameObject()->SetActive(true);
  EXPECT_GT(cw.SecondsUntilLost(10.0), cw.clock->playTime - before - 0.1);
}

// A revive buys reviveTime more, not a fresh play: the runner is whistled
// down again that long after he is back on his feet.
TEST(PlayClock, ARevivedPlayGetsALittleMoreTime) {
  ClockWorld cw(true);
  cw.w.Hold(1, 0.2f);
  ASSERT_LT(cw.SecondsUntilLost(10.0), 10.0);
  cw.w.ctx.Seconds(1.0);  // the revive offer shows
  cw.w.player->Revive();  // as the offer's video does, and the game comes back
  cw.w.hud().ShowGameplay();
  cw.w.ctx.Frames(2);
  ASSERT_FALSE(cw.w.player->lost());
  cw.w.Hold(1, 0.2f);
  const double again = cw.SecondsUntilLost(10.0);
  EXPECT_GE(again, cw.clock->reviveTime - 0.1);
  EXPECT_LT(again, cw.clock->reviveTime + 2.0);
}

// Past pursuitTime every chaser comes for the runner, however far off.
TEST(PlayClock, APlayThatRunsLongWakesEveryChaser) {
  ClockWorld cw;
  NavMeshBuildInput in;
  in.boxes.push_back({{0, -0.1f, 50}, Quaternion::identity(), {30, 0.2f, 200}, true});
  ASSERT_TRUE(cw.w.ctx.engine().GetSystem<Navigation>()->Build(in));
  GameObject::Create("Groups")->AddComponent<GroupSetupController>();
  GameObject* go = InstantiatePrefab("Chaser", {0, 0, 60}, Quaternion::Euler(0, 180, 0));
  ASSERT_NE(go, nullptr);
  NavMeshPuppet* chaser = go->GetComponent<NavMeshPuppet>();
  cw.w.ctx.Seconds(cw.clock->pursuitTime - 0.1);
  EXPECT_FALSE(chaser->activeFollow) << "60 units off, it sleeps at first";
  cw.w.ctx.Seconds(0.3);
  EXPECT_TRUE(chaser->activeFollow);
  const float before = chaser->agent->transform()->position().z;
  cw.w.ctx.Seconds(1.0);
  EXPECT_LT(chaser->agent->transform()->position().z, before - 2.0f) << "it runs at him";
}

}  // namespace
}  // namespace endzone
