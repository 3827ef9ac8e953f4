// The field-goal kick: the arc, the ball's flight and landing, the player's
// set-up, and the automatic kick's free ball.
#include <gtest/gtest.h>

#include "characters/HitEnforceGroup.h"
#include "flow/GroupSetupController.h"
#include "player/MathParabola.h"
#include "player/Projectile.h"
#include "props/Rotator.h"
#include "tests/player/player_world.h"

namespace endzone {
namespace {

using test::PlayerWorld;

// The expected heights fit a rise of height * 4t(1 - t) on top of the straight line: with height 3
// that gives 3 at t = 0.5, so y = 4, and 3 * -0.44 = -1.32 at t = 1.1, so y = -0.32. The ground
// travel is clamped instead, which is why z stays at 10 past the end.
TEST(MathParabola, RisesHeightAtTheMiddleAndDipsPastTheEnd) {
  const Vector3 a{0, 1, 0}, b{0, 1, 10};
  struct Case {
    float t;
    Vector3 expect;
  } cases[] = {
      {0.0f, {0, 1, 0}},
      {0.5f, {0, 4, 5}},
      {1.0f, {0, 1, 10}},
      // Past the end: ground travel stays at the target, the rise goes negative.
      {1.1f, {0, 1 - 0.44f * 3, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    Vector3 p = MathParabola::Parabola(a, b, 3.0f, c.t);
    EXPECT_NEAR(p.x, c.expect.x, 1e-5f);
    EXPECT_NEAR(p.y, c.expect.y, 1e-5f);
    EXPECT_NEAR(p.z, c.expect.z, 1e-5f);
  }
  // The line between ends of different heights carries the arc.
  EXPECT_NEAR(MathParabola::Parabola({0, 0, 0}, {0, 2, 4}, 1.0f, 0.5f).y, 2.0f, 1e-5f);
}

// The player's world with the extra objects a kick works on. The base is constructed first, so the
// ball is looked up only after that world exists. The gate stands at z = 50, and the landing
// test's expected distance is counted from there.
struct KickWorld : PlayerWorld {
  Projectile* ball = nullptr;
  GameObject* gate = nullptr;
  GameObject* bonus = nullptr;
  GroupSetupController* groups = nullptr;

  KickWorld() {
    ball = Projectile::inst;
    gate = GameObject::Create("gate");
    gate->transform()->SetPosition({0, 0, 50});
    ball->gates = gate->transform();
    bonus = GameObject::Create("BonusPoints");
    bonus->tag = "bonusPointsText";
    bonus->AddComponent<Text>();
    bonus->SetActive(false);
    GameObject* g = GameObject::Create("Groups");
    groups = g->AddComponent<GroupSetupController>();
    ctx.Frames(1);
  }
  Vector3 ballAt() const { return ball->transform()->position(); }
  // Flies a kick from `from` to the ball's target and gives the flight's
  // highest point above the straight line and its seconds.
  std::pair<float, float> Fly(Vector3 from) {
    // In the hand, the ball would still be moved by its parent, so it is detached before it is
    // placed.
    ball->transform()->SetParent(nullptr);
    ball->transform()->SetPosition(from);
    ball->Kick();
    // The target is read after the kick has begun, so the measurement uses whatever target the
    // flight was given.
    const Vector3 to = ball->targetPos;
    float apex = 0, t = 0;
    // The cap of 10 simulated seconds, about 600 frames, ends the loop even if the flight never
    // does.
    while (ball->IsInvoking("KickIteration") && t < 10) {
      ctx.Frames(1);
      t += 1.0f / 60.0f;
      // The frame that ends the flight is kept out of the apex, as the ball may have been moved
      // off the arc by then.
      if (!ball->IsInvoking("KickIteration")) break;
      // The share of the flight covered over the ground, with heights left out. It gives the
      // straight line's height under the ball, so the apex is the arc's own rise even between ends
      // of different heights. The two ends must differ in x or z, or this divides by zero.
      const float u = Mathf::Clamp01(Vector3::Distance(Vector3{from.x, 0, from.z}, Vector3{ballAt().x, 0, ballAt().z}) /
                                     Vector3::Distance(Vector3{from.x, 0, from.z}, Vector3{to.x, 0, to.z}));
      apex = std::max(apex, ballAt().y - Mathf::Lerp(from.y, to.y, u));
    }
    return {apex, ball->flightTime};
  }
};

// The expected apex is the length over the flight time: 10 / 2 = 5 and 1 / 0.3 = 3.33, while 40 /
// 3 = 13.3 is cut to 10. The three lengths cover the unclamped middle, the upper limits and the
// shortest time.
TEST(Kick, FlightTimeAndApexFollowTheKicksLength) {
  struct Case {
    const char* name;
    float length, seconds, apex;
  } cases[] = {
      {"10 units", 10, 2.0f, 5.0f},
      {"40 units: capped at 3 s and 10 high", 40, 3.0f, 10.0f},
      {"1 unit: at least 0.3 s", 1, 0.3f, 1 / 0.3f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KickWorld w;
    w.ball->targetPos = {0, 0.35f, c.length};
    auto [apex, seconds] = w.Fly({0, 0.35f, 0});
    EXPECT_FLOAT_EQ(seconds, c.seconds);
    // The height is sampled once a frame and can miss the very top. In the 0.3 s flight of 18
    // frames, a sample half a frame off the middle loses 4 * (1/36)^2, about 0.3 percent, well
    // within the 2 percent allowed.
    EXPECT_NEAR(apex, c.apex, c.apex * 0.02f);
    EXPECT_EQ(w.ball->parabolaPathTime, 0.0f);
  }
}

TEST(Kick, SetForKickPutsThePlayerBackAndTheBallOnTheSpot) {
  KickWorld w;
  w.player->transform()->SetPosition({2, 0, 30});
  w.ctx.Frames(1);
  w.player->SetForKick();
  w.ctx.Frames(1);
  EXPECT_EQ(w.ball->transform()->parent(), nullptr);
  const Vector3 at = w.player->transform()->position();
  EXPECT_NEAR(at.z, 0.0f, 0.05f) << "back at the start pose";
  // The ball's place is checked against where the player stands now, not against fixed
  // coordinates: half a unit towards negative x and one unit ahead in z.
  EXPECT_NEAR(w.ballAt().x, at.x - 0.5f, 0.05f);
  EXPECT_NEAR(w.ballAt().y, 0.35f, 1e-4f);
  EXPECT_NEAR(w.ballAt().z, at.z + 1.0f, 0.05f);
  EXPECT_EQ(w.player->stateDrivenCam->defaultBlendStyle, CameraBlendStyle::Cut);
  EXPECT_EQ(w.balance().state(), BalanceState::Puppet);
}

// A score of 0 starts the kick as 1000, so a multiplier of 3 gives 3000; a score of 2000 is kept
// and gives 2000 * 5 = 10000. The result replaces the score rather than being added to it, and
// m_initScore still holds the starting value after the count.
TEST(Kick, LandsBeyondTheGoalAndCountsUpToTheMultipliedScore) {
  struct Case {
    int score, multiplier, startScore, bonus;
  } cases[] = {{0, 3, 1000, 3000}, {2000, 5, 2000, 10000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.multiplier);
    KickWorld w;
    w.store().SetScore(c.score);
    w.player->SetForKick();
    w.ctx.Frames(1);
    w.player->KickBall(c.multiplier);
    EXPECT_EQ(w.store().GetScore(), c.startScore);
    EXPECT_EQ(w.store().m_bonus, c.bonus);
    EXPECT_EQ(w.player->anim->GetCurrentStateName(0), "Kick");
    // The checks at 0.9 s and 1.1 s bracket the launch, so one that comes clearly early or late
    // fails.
    w.ctx.Seconds(0.9);
    EXPECT_FALSE(w.ball->IsInvoking("KickIteration")) << "the wind-up lasts 1 s";
    w.ctx.Seconds(0.2);
    ASSERT_TRUE(w.ball->IsInvoking("KickIteration"));
    EXPECT_TRUE(w.ball->rotatorBall->enabled()) << "the ball spins in flight";
    EXPECT_EQ(w.player->stateDrivenCam->lookAt.get(), w.ball->transform());
    EXPECT_EQ(w.player->kickVcam->follow.get(), w.ball->transform());
    EXPECT_TRUE(w.stick->gameObject()->activeSelf()) << "ResetAfterKick ran with the launch";

    // The last tenth of the flight turns the kick camera to the goal.
    bool turned = false;
    while (w.ball->IsInvoking("KickIteration")) {
      w.ctx.Frames(1);
      if (w.player->kickVcam->lookAt.get() == w.gate->transform()) {
        // The share is checked only on the first turned frame, and only while the flight is on:
        // parabolaPathTime is back at 0 once the flight is over, which would read as a share of 0.
        if (!turned && w.ball->IsInvoking("KickIteration")) {
          EXPECT_GE(w.ball->parabolaPathTime / w.ball->flightTime, 0.9f);
        }
        turned = true;
        EXPECT_EQ(w.player->kickVcam->follow.get(), nullptr);
        EXPECT_EQ(w.player->stateDrivenCam->follow.get(), nullptr);
      }
    }
    EXPECT_TRUE(turned);
    EXPECT_NEAR(w.ballAt().y, 0.07f, 1e-5f);
    EXPECT_NEAR(w.ballAt().z, 56.0f, 1e-3f) << "6 units beyond the goal";
    EXPECT_FALSE(w.ball->rotatorBall->enabled());
    EXPECT_TRUE(w.hud().winPopup->activeSelf());
    // The score counts up over time, so it is read only after the count has had 3 s to finish.
    w.ctx.Seconds(3.0);
    EXPECT_EQ(w.store().GetScore(), c.bonus);
    EXPECT_EQ(w.store().m_initScore, c.startScore);
  }
}

TEST(Kick, AnAutomaticKickFreesTheBallAndKnocksTheEnemyWithoutAWin) {
  KickWorld w;
  w.groups->rawAutoKick = true;
  GameObject* enemy = GameObject::Create("Enemy");
  enemy->transform()->SetPosition({0, 0, 12});
  GameObject* bone = GameObject::Create("Spine");
  bone->transform()->SetPosition({0, 1.2f, 12});
  HitEnforceGroup* group = enemy->AddComponent<HitEnforceGroup>();
  // The bone sets where the ball is aimed and the group is what the arrival fires, so both are in
  // place before the kick. With the bone at z = 12 the ball is sent to 12 - 0.5 = 11.5.
  w.ball->enemyHitBone = bone->transform();
  w.ball->hit = group;
  w.player->SetForKick();
  w.ctx.Frames(1);
  w.player->KickBall(4);
  w.ctx.Seconds(1.05);
  EXPECT_NEAR(w.ball->targetPos.z, 11.5f, 1e-4f) << "half a unit before the body part";
  const Vector3 arrival = w.ball->targetPos;
  bool turned = false;
  while (w.ball->IsInvoking("KickIteration")) {
    w.ctx.Frames(1);
    // Gathered over the whole flight, so a camera that turned to the goal and back again would
    // still be caught.
    turned |= w.player->kickVcam->lookAt.get() == w.gate->transform();
  }
  EXPECT_FALSE(turned) << "the cameras stay on the ball";
  EXPECT_NEAR(w.ballAt().y, arrival.y, 0.15f) << "no drop to the ground";
  EXPECT_FALSE(group->enabled()) << "the enemy's group fired";
  EXPECT_FALSE(w.ball->body()->isKinematic());
  EXPECT_FALSE(w.ball->capsule()->isTriggerNow());
  EXPECT_FALSE(w.hud().winPopup->activeSelf());
  // Free: the whole ball falls, its visual with it.
  const float visualBefore = w.ball->transform()->GetChild(0)->position().y;
  w.ctx.Seconds(1.0);
  EXPECT_LT(w.ball->transform()->GetChild(0)->position().y, visualBefore - 0.3f);
  EXPECT_EQ(w.analytics.Count("MissionCompleted"), 0);
}

// Where the right foot of the drawn body (the rig's bodies) is: the end of
// its lower leg.
Vector3 RightFoot(const PlayerWorld& w) {
  const Transform* shin =
      w.player->ownPupMaster->transform()->Find("character_Hips_W/mixamorig1:RightUpLeg/mixamorig1:RightLeg");
  // The offset is 0.48 down the shin's own axis, turned by the shin's rotation, so the point
  // swings with the leg instead of hanging straight below the knee.
  return shin->position() + shin->rotation() * Vector3{0, -0.48f, 0};
}

// The kicker is set up standing, whatever he did last, turned to the ball,
// which stays on its spot; the kick's swing meets the ball as it leaves.
TEST(Kick, TheKickerStandsFacesTheBallAndHisFootMeetsItAsItLeaves) {
  struct Case {
    const char* name;
    bool dive;  // the defence level's end: a dive on an opponent, the ball dropped
  } cases[] = {{"after the end zone's celebration", false}, {"after a dive on the defence level", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KickWorld w;
    if (c.dive) {
      w.player->JumpOnEnemy();
      w.ball->AddBallPhysics();
    } else {
      w.player->anim->SetTrigger("Hit");
    }
    w.ctx.Seconds(1.5);
    // As the kick popup does it.
    w.rig().SwitchToKinematicMode();
    w.motion->SetEnabled(false);
    w.player->SetForKick();
    w.ctx.Seconds(0.5);

    const Transform* head =
        w.player->ownPupMaster->transform()->Find("character_Hips_W/mixamorig1:Spine1/mixamorig1:Head");
    EXPECT_GT(head->position().y, 1.4f) << "he stands";
    // Both foot distances below are measured to this fixed spot, because the ball itself may
    // already have moved by the frame in which the launch shows.
    const Vector3 spot = w.ballAt();
    EXPECT_NEAR(spot.y, 0.35f, 0.01f) << "the ball stays on its spot";
    // Heights are dropped so that only the turn counts. A kicker looking straight down the field
    // would have the ball, 0.5 to the side and 1 ahead, about 27 degrees off, so the limit of 12
    // holds only if he was turned to it.
    Vector3 toBall = spot - w.position(), ahead = w.player->transform()->forward();
    toBall.y = ahead.y = 0;
    EXPECT_LT(Vector3::Angle(ahead, toBall), 12.0f) << "he faces the ball";
    EXPECT_GT(Vector3::Distance(RightFoot(w), spot), 0.5f) << "a step away before the kick";

    w.player->KickBall(3);
    float nearest = 1e9f;
    // 90 frames are 1.5 s, enough for the 1 s wind-up; if no launch comes, the loop still ends and
    // the assertion after it fails.
    for (int frame = 0; frame < 90 && !w.ball->IsInvoking("KickIteration"); ++frame) {
      nearest = std::min(nearest, Vector3::Distance(RightFoot(w), spot));
      w.ctx.Frames(1);
    }
    ASSERT_TRUE(w.ball->IsInvoking("KickIteration")) << "launched a second after the tap";
    // The loop samples before it steps, so the pose of the launch frame itself has to be added
    // here.
    nearest = std::min(nearest, Vector3::Distance(RightFoot(w), spot));
    EXPECT_LT(nearest, 0.2f) << "the swing meets the ball";
    EXPECT_LT(Vector3::Distance(RightFoot(w), spot), 0.3f) << "as it leaves";
  }
}

TEST(Kick, AFreedBallInTheHandDropsOutAndIsPushedAway) {
  KickWorld w;
  ASSERT_NE(w.ball->transform()->parent(), nullptr);
  const Vector3 from = w.player->transform()->position();
  // Taken while the ball is still in the hand, since this is the direction the push has to follow.
  const Vector3 offset = w.ballAt() - from;
  w.ball->AddBallPhysics();
  EXPECT_EQ(w.ball->transform()->parent(), nullptr);
  w.ctx.Frames(1);
  const Vector3 v = w.ball->body()->velocity();
  // Only the ground parts are compared, as gravity also gives the ball a vertical speed that says
  // nothing about the push.
  EXPECT_GT(Vector3::Dot(Vector3{v.x, 0, v.z}, Vector3{offset.x, 0, offset.z}), 0.0f) << "away from the player";
}

}  // namespace
}  // namespace endzone
