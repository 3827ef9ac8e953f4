/*
 * Steers the runner with a held or lifted stick and checks how he turns, moves, stops, asks for a
 * pass and stays on his feet. Each test builds its own world, sets the stick with Hold or Lift,
 * and then has to run frames before the effect can be read from the player, his animator or the
 * ragdoll. Speeds are measured over a physics step rather than a frame. The long runs first move
 * the finish to z = 500 so that it does not cut them short.
 */
#include <gtest/gtest.h>

#include "tests/player/player_world.h"

namespace endzone {
namespace {

using test::PlayerWorld;

// Degrees from the z axis, growing towards positive x, which is why x comes first in atan2. The
// steering vector (1, 0, 0.05) of a full push to the right gives about 87.1.
float Heading(const Transform* t) {
  Vector3 f = t->forward();
  return std::atan2(f.x, f.z) * Mathf::Rad2Deg;
}

// A sideways push gains a small forward part; a straight push (forward or
// back) gains nothing sideways, so it runs straight.
TEST(Locomotion, SteeringInputGainsASmallForwardPartOnSidewaysPushesOnly) {
  PlayerWorld w;
  // The forward part is 0.05 of the sideways push, whichever side it goes to: at 0.6 sideways and
  // 0.8 forward, z becomes 0.8 + 0.6 * 0.05 = 0.83.
  struct Case {
    float h, v;
    Vector3 expect;
  } cases[] = {
      {1, 0, {1, 0, 0.05f}}, {0, 1, {0, 0, 1}}, {-1, 0, {-1, 0, 0.05f}},
      {0, -1, {0, 0, -1}},   {0, 0, {0, 0, 0}}, {0.6f, 0.8f, {0.6f, 0, 0.83f}},
  };
  for (const Case& c : cases) {
    w.Hold(c.h, c.v);
    Vector3 in = w.motion->GetInputVectorJoystick();
    EXPECT_NEAR(in.x, c.expect.x, 1e-4f) << c.h << "," << c.v;
    EXPECT_NEAR(in.y, 0.0f, 1e-6f);
    EXPECT_NEAR(in.z, c.expect.z, 1e-4f) << c.h << "," << c.v;
    w.Lift();
  }
}

TEST(Locomotion, AtRestNothingTurnsOrMoves) {
  PlayerWorld w;
  const Vector3 p = w.position();
  const float heading = Heading(w.player->transform());
  w.ctx.Seconds(1.0);
  EXPECT_EQ(w.position(), p);
  EXPECT_NEAR(Heading(w.player->transform()), heading, 1e-4f);
  EXPECT_EQ(w.player->anim->GetFloat("Speed"), 0.0f);
  EXPECT_TRUE(w.tutorial->activeSelf());
  EXPECT_EQ(w.player->ballThrowRequests(), 0);
}

TEST(Locomotion, RunsForwardTurnsToTheStickAndHidesTheHint) {
  PlayerWorld w;
  w.Hold(0, 1);
  w.ctx.Frames(2);
  EXPECT_FALSE(w.tutorial->activeSelf());
  w.ctx.Seconds(1.0);
  EXPECT_GT(w.position().z, 1.5f);
  EXPECT_GT(w.player->anim->GetFloat("Speed"), 0.5f);
  w.Hold(1, 0);  // to the right: about +87 degrees with the forward part
  w.ctx.Seconds(1.5);
  EXPECT_NEAR(Heading(w.player->transform()), 87.1f, 2.0f);
  EXPECT_GT(w.position().x, 1.0f);
}

// Turning and the animator's Speed follow the stick, not the ground covered, so both still react
// with a move speed of 0. The exact comparison with zero relies on the runner starting at the
// origin.
TEST(Locomotion, StandingStillAtZeroSpeedItStillTurns) {
  PlayerWorld w;
  w.motion->moveSpeed = 0.0f;
  w.Hold(1, 0);
  w.ctx.Seconds(1.0);
  EXPECT_EQ(w.position(), Vector3::zero());
  EXPECT_GT(Heading(w.player->transform()), 60.0f);
  EXPECT_GT(w.player->anim->GetFloat("Speed"), 0.5f);
}

// A pass needs both a run and a lift. The run sets startedRun, which outlasts a stick held at the
// centre; the lift asks for the pass and clears it, so the later touch without a run adds no
// second request.
TEST(Locomotion, LiftingAfterARunAsksForOnePass) {
  PlayerWorld w;
  w.Hold(0, 1);
  w.ctx.Seconds(0.5);
  w.Hold(0, 0);  // still held, inside the dead zone: no pass
  w.ctx.Seconds(0.3);
  EXPECT_EQ(w.player->ballThrowRequests(), 0);
  EXPECT_TRUE(w.motion->startedRun);
  w.Lift();
  w.ctx.Seconds(0.5);
  EXPECT_EQ(w.player->ballThrowRequests(), 1);
  EXPECT_FALSE(w.motion->startedRun);
  w.Hold(0, 0);  // a touch without running
  w.ctx.Seconds(0.2);
  w.Lift();
  w.ctx.Seconds(0.5);
  EXPECT_EQ(w.player->ballThrowRequests(), 1);
}

TEST(Locomotion, AProgrammaticReleaseZeroesTheStickForTheNextStep) {
  PlayerWorld w;
  w.Hold(0, 1);
  w.ctx.Frames(5);
  w.stick->ArtificalPointerUpEvent();
  // Read after the release, so a single step still driven by the old push would show as a
  // difference.
  const Vector3 p = w.position();
  w.ctx.Frames(1);
  EXPECT_EQ(w.motion->GetInputVectorJoystick(), Vector3::zero());
  EXPECT_EQ(w.position(), p) << "stopped from the first step, as after a lifted finger";
}

// The runner's speed over the next physics step, in metres a second.
float StepSpeed(PlayerWorld& w) {
  // A frame can pass without a physics step, so frames are run until the step count changes.
  // Dividing by one step's length assumes that the last frame took just one step: 0.1 m in a step
  // of 0.02 s would be 5 m/s.
  PhysicsWorld* world = w.ctx.engine().GetSystem<PhysicsWorld>();
  const uint64_t step = world->stepCount();
  const Vector3 p = w.position();
  while (world->stepCount() == step) w.ctx.Frames(1);
  return (w.position() - p).magnitude() / Time::fixedDeltaTime();
}

TEST(Locomotion, LettingGoStopsTheRunnerInTheNextStepAndPushingAgainIsFeltAtOnce) {
  PlayerWorld w;
  w.finish->transform()->SetPosition({0, 0, 500});
  w.Hold(0, 1);
  w.ctx.Seconds(1.0);
  const float running = StepSpeed(w);
  // Without a real pace here, the stop and the comparison at the end would prove little.
  ASSERT_GT(running, 3.0f);

  w.Lift();
  EXPECT_EQ(StepSpeed(w), 0.0f) << "no slide after the stick lets go";
  EXPECT_EQ(w.player->anim->GetFloat("Speed"), 0.0f) << "the run animation stops with the body";
  EXPECT_EQ(w.player->ballThrowRequests(), 1) << "the lift asks for its pass in that step";
  for (int i = 0; i < 5; ++i) EXPECT_EQ(StepSpeed(w), 0.0f);
  EXPECT_EQ(w.player->ballThrowRequests(), 1);

  w.Hold(0, 1);
  EXPECT_GT(StepSpeed(w), 0.95f * running) << "full pace in the first step";
}

// Kinematic is how it runs; active is how it runs while grabbed.
TEST(Locomotion, RunsTwentySecondsDownTheFieldOnItsFeet) {
  for (RagdollMode mode : {RagdollMode::Kinematic, RagdollMode::Active}) {
    SCOPED_TRACE(int(mode));
    PlayerWorld w;
    w.finish->transform()->SetPosition({0, 0, 500});  // keep running
    RagdollRig& rig = w.rig();
    rig.SetMode(mode);
    w.Hold(0, 1);
    float minHips = 1e9f;
    for (int f = 0; f < 20 * 60; ++f) {
      w.ctx.Frames(1);
      // The first half second is left out while the body settles; after that a single low frame is
      // enough to fail the height check.
      if (f > 30) minHips = std::min(minHips, rig.bone(Bone::Hips)->position().y);
    }
    // The count also catches a fall he got up from, which the state at the end would hide.
    EXPECT_EQ(w.balance().loseBalanceCount(), 0);
    EXPECT_EQ(w.balance().state(), BalanceState::Puppet);
    EXPECT_GT(minHips, 0.8f);
    // Over 20 s this asks for an average of at least 3.5 units a second.
    EXPECT_GT(w.position().z, 70.0f);
    EXPECT_NEAR(rig.bone(Bone::Hips)->position().z, w.position().z, 0.5f);
    EXPECT_FALSE(w.player->finished());
    EXPECT_FALSE(w.ctx.log().Contains(".json:"));
    EXPECT_FALSE(w.ctx.log().Contains(" has no "));
  }
}

// Stopped dead from a full run, as a grabbed (active) ragdoll too: the body
// catches up with the still target and stays on its feet, again and again.
TEST(Locomotion, StoppingDeadFromARunKeepsTheRagdollOnItsFeet) {
  for (RagdollMode mode : {RagdollMode::Kinematic, RagdollMode::Active}) {
    SCOPED_TRACE(int(mode));
    PlayerWorld w;
    w.finish->transform()->SetPosition({0, 0, 500});
    RagdollRig& rig = w.rig();
    rig.SetMode(mode);
    for (int i = 0; i < 4; ++i) {
      w.Hold(0, 1);
      w.ctx.Seconds(1.5);
      w.Lift();
      w.ctx.Seconds(1.5);
      // Checked after each stop, once the body has had 1.5 s to close the gap, so lag cannot build
      // up unseen over the four runs.
      EXPECT_NEAR(rig.bone(Bone::Hips)->position().z, w.position().z, 0.3f) << "caught up with the target";
    }
    EXPECT_EQ(w.balance().loseBalanceCount(), 0);
    EXPECT_EQ(w.balance().state(), BalanceState::Puppet);
  }
}

}  // namespace
}  // namespace endzone
