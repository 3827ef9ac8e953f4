// The pass and the hand-over on the real prefabs: the carrier of the
// player's world throws to a team-mate from scenes/prefabs/Ally.json.
#include <gtest/gtest.h>

#include "characters/HandCatch.h"
#include "characters/NavMeshPuppetAlly.h"
#include "flow/GroupSetupController.h"
#include "platform/navigation.h"
#include "player/Projectile.h"
#include "props/Rotator.h"
#include "tests/characters/team_world.h"
#include "ui/ReplaceMeWith.h"

namespace endzone {
namespace {

class PassWorld : public test::TeamWorld {
 protected:
  void SetUp() override {
    TeamWorld::SetUp();
    if (HasFatalFailure()) return;
    ball = Projectile::inst;
    world.ctx.Frames(2);
  }
  // Runs until the hand-over is over, at most `seconds`.
  void RunPass(float seconds = 4.0f) {
    for (int i = 0; i < int(seconds * 60) && (player().isThrowing || player().IsInvoking("Throw")); ++i)
      world.ctx.Frames(1);
  }

  Projectile* ball = nullptr;
};

// Flights over 3, 10 and 20 units from the carrier's hand: 0.6 s, 1.4 s and
// 2 s; the apex is the distance over the time, halved; the ball comes down
// at height 1 where the receiver stood.
TEST_F(PassWorld, FlightTimeIsClampedAndTheArcEndsAtHeightOne) {
  struct Case {
    float distance, flightTime;
  } cases[] = {{3, 0.6f}, {10, 1.4f}, {20, 2.0f}, {30, 2.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    NavMeshPuppetAlly* ally = Spawn({4, 0, 0});
    world.ctx.Frames(2);
    // The receiver stands where it makes the straight line `distance` long.
    ball->transform()->SetParent(nullptr);
    ball->transform()->SetPosition({0, 1, 0});
    ally->transform()->SetPosition({0, 0.3f, c.distance});
    player().SetNextPlayer(ally);
    ball->Throw(ally);
    EXPECT_NEAR(ball->flightTime, c.flightTime, 1e-4f);
    EXPECT_FLOAT_EQ(ball->targetPos.y, 1.0f);
    EXPECT_FLOAT_EQ(world.motion->moveSpeed, 0.0f);  // the thrower stands still
    float apex = 0, flown = 0;
    while (ball->IsInvoking("ThrowIteration") && flown < 3) {
      world.ctx.Frames(1);
      flown += 1.0f / 60.0f;
      if (ball->IsInvoking("ThrowIteration")) apex = std::max(apex, ball->transform()->position().y - 1.0f);
    }
    EXPECT_NEAR(apex, c.distance / c.flightTime * 0.5f, 0.05f);
    EXPECT_FLOAT_EQ(ball->parabolaPathTime, 0.0f);
    EXPECT_FALSE(ally->pm->gameObject()->activeSelf());  // handed over at the end of the flight
    world.ctx.Frames(2);
  }
}

// Letting go of the stick lets a run die away, but a lift that starts a pass
// plants the runner for the jump, where he lifted.
TEST_F(PassWorld, ALiftThatStartsAPassPlantsTheRunner) {
  world.finish->transform()->SetPosition({0, 0, 500});
  NavMeshPuppetAlly* ally = Spawn({3, 0, 14});
  world.ctx.Frames(2);
  player().SetNextPlayer(ally);
  world.Hold(0, 1);
  world.ctx.Seconds(0.8);
  world.Lift();
  PhysicsWorld* physics = world.ctx.engine().GetSystem<PhysicsWorld>();
  const uint64_t step = physics->stepCount();
  while (physics->stepCount() == step) world.ctx.Frames(1);
  ASSERT_TRUE(player().isThrowing);
  const Vector3 at = world.position();
  world.ctx.Seconds(0.3);
  EXPECT_LT(Vector3::Distance(world.position(), at), 0.01f);
}

TEST_F(PassWorld, NoPassWithoutAReceiverNorWhileOneIsUnderWay) {
  player().nextPlayer = nullptr;
  player().DelayedBallThrow();
  EXPECT_FALSE(player().isThrowing);
  EXPECT_FALSE(player().IsInvoking("Throw"));

  NavMeshPuppetAlly* ally = Spawn({3, 0, 12});
  world.ctx.Frames(2);
  player().SetNextPlayer(ally);
  player().disableThrow = true;
  player().DelayedBallThrow();
  EXPECT_FALSE(player().isThrowing);
  player().disableThrow = false;

  player().DelayedBallThrow();
  EXPECT_TRUE(player().isThrowing);
  EXPECT_TRUE(player().IsInvoking("Throw"));
  world.ctx.Frames(40);  // thrown, in flight
  ASSERT_TRUE(ball->IsInvoking("ThrowIteration"));
  const float flight = ball->flightTime;
  world.ctx.Frames(12);
  player().DelayedBallThrow();  // a second lift mid-flight
  EXPECT_FALSE(player().IsInvoking("Throw"));
  EXPECT_FLOAT_EQ(ball->flightTime, flight);
  RunPass();
  EXPECT_FALSE(player().isThrowing);
  EXPECT_EQ(world.ctx.log().Count("Pass: hand-over"), 1);
}

TEST_F(PassWorld, TheHandOverMovesTheCarrierTheCameraAndTheSkinToTheReceiver) {
  NavMeshPuppetAlly* ally = Spawn({-4, 0, 11});
  world.ctx.Frames(2);
  player().SetNextPlayer(ally);
  CameraDirector* director = player().stateDrivenCam.get();
  SkinnedMeshRenderer* mySkin = player().ownPupMaster->GetComponent<ReplaceMeWith>()->body.get();
  SkinnedMeshRenderer* theirSkin = ally->pm->GetComponent<ReplaceMeWith>()->body.get();
  // Skins are drawn at random: make the receiver's differ from the carrier's.
  if (mySkin->sharedMaterials()[0] == theirSkin->sharedMaterials()[0])
    theirSkin->SetMaterial(0, Material::Find(mySkin->sharedMaterials()[0]->name() == "Skin" ? "SkinDark" : "Skin"));
  ASSERT_NE(mySkin->sharedMaterials()[0], theirSkin->sharedMaterials()[0]);
  const int score = world.store().GetScore();

  player().DelayedBallThrow();
  world.ctx.Frames(31);
  ASSERT_TRUE(ball->IsInvoking("ThrowIteration"));
  EXPECT_EQ(director->follow.get(), ball->transform());  // the camera rides the ball
  EXPECT_EQ(director->lookAt.get(), ball->transform());
  EXPECT_TRUE(world.context().GetThrowOnThisLevel());
  EXPECT_TRUE(ball->rotatorBall->enabled());  // spinning only in flight
  const Vector3 receiverAt = ally->transform()->position();
  RunPass();

  EXPECT_FALSE(ally->pm->gameObject()->activeSelf());
  EXPECT_LT(Vector3::Distance(player().transform()->position(), receiverAt), 0.05f);
  EXPECT_EQ(director->follow.get(), player().transform());
  EXPECT_EQ(director->lookAt.get(), player().transform());
  EXPECT_EQ(player().nextPlayer.get(), nullptr);
  EXPECT_EQ(mySkin->sharedMaterials()[0], theirSkin->sharedMaterials()[0]);
  EXPECT_EQ(ball->transform()->parent(), player().activeHand.get());
  EXPECT_FALSE(ball->rotatorBall->enabled());
  EXPECT_FLOAT_EQ(world.motion->moveSpeed, player().movementSpeed);
  EXPECT_EQ(player().ownPupMaster->currentMode(), RagdollMode::Kinematic);
  EXPECT_EQ(world.store().GetScore(), score + 150);
  // The body is drawn from the carrier's own bones, now at the receiver's place.
  world.ctx.Frames(2);
  EXPECT_LT(Vector3::Distance(mySkin->bones()[size_t(Bone::Hips)]->position(), receiverAt + Vector3{0, 1, 0}), 0.5f);

  // The joystick now drives the new carrier from there.
  world.Hold(0, 1);
  world.ctx.Frames(60);
  EXPECT_GT(player().transform()->position().z, receiverAt.z + 1.0f);
}

// The receiver's hands go up ("Catch" on his overlay layer) in the last
// moments of the flight, not before, and the layer comes up over its fade
// from what was left of his wave: at once, his hand jumped a metre in a step.
TEST_F(PassWorld, TheReceiverPutsHisHandsUpAsTheBallComesIn) {
  NavMeshPuppetAlly* ally = Spawn({-4, 0, 11});
  world.ctx.Frames(2);
  player().SetNextPlayer(ally);
  Animator* a = ally->animator.get();
  a->SetLayerWeight(1, 0.3f);
  player().DelayedBallThrow();
  float left = -1;  // flight time left when "Catch" first shows
  float weight = a->GetLayerWeight(1), steepest = 0;
  for (int i = 0; i < 60 * 4 && ally->pm->gameObject()->activeSelf(); ++i) {
    world.ctx.Frames(1);
    if (left < 0 && a->GetCurrentStateName(1) == "Catch") left = ball->flightTime - ball->parabolaPathTime;
    if (!ally->pm->gameObject()->activeSelf()) break;
    steepest = std::max(steepest, a->GetLayerWeight(1) - weight);
    weight = a->GetLayerWeight(1);
  }
  ASSERT_FALSE(ally->pm->gameObject()->activeSelf()) << "handed over";
  EXPECT_GT(left, 0.0f) << "caught with his hands up";
  EXPECT_LE(left, NavMeshPuppetAlly::kCatchLead);
  EXPECT_FLOAT_EQ(weight, 1.0f) << "all the way up before the ball is in";
  EXPECT_LE(steepest, 0.02f / NavMeshPuppetAlly::kOverlayFade + 1e-4f) << "a fade's share a step at most";
}

// With flag B a receiver more than 5 units from the thrower is led: the
// ball comes down 3 units ahead of where he stood (along his facing) and he
// runs there to catch it, so the carrier runs on from where the ball fell.
TEST_F(PassWorld, FlagBLeadsAReceiverThreeUnitsAhead) {
  struct Case {
    bool B;
    float distance;  // from the thrower to the receiver
    bool led;
  } cases[] = {{true, 8.0f, true}, {true, 5.0f, false}, {false, 8.0f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.B ? "B, " : "no B, ") << c.distance << " units");
    groups->B = c.B;
    player().transform()->SetPosition({0, 0, 0});
    world.ctx.Frames(2);
    NavMeshPuppetAlly* ally = Spawn({0, 0, 40});
    Transform* body = ally->transform();
    world.ctx.Frames(2);
    // Straight down the field from the thrower, facing across it.
    const Vector3 carrier = player().transform()->position();
    body->SetPosition(carrier + Vector3{0, 0, c.distance});
    body->SetRotation(Quaternion::Euler(0, 90, 0));
    const Vector3 stood = body->position();
    player().SetNextPlayer(ally);
    ball->Throw(ally);
    const Vector3 landing = stood + (c.led ? Vector3{3, 0, 0} : Vector3{});
    EXPECT_NEAR(ball->targetPos.x, landing.x, 0.01f);
    EXPECT_NEAR(ball->targetPos.z, landing.z, 0.01f);
    EXPECT_FLOAT_EQ(ball->targetPos.y, 1.0f);
    EXPECT_NEAR(ally->agent->destination().x, landing.x, 0.05f);
    EXPECT_NEAR(ally->agent->destination().z, landing.z, 0.05f);
    for (int i = 0; i < 60 * 3 && ball->IsInvoking("ThrowIteration"); ++i) world.ctx.Frames(1);
    world.ctx.Frames(1);
    ASSERT_FALSE(ally->pm->gameObject()->activeSelf());
    const Vector3 at = player().transform()->position();
    EXPECT_LT(Vector3::Distance({at.x, 0, at.z}, {landing.x, 0, landing.z}), 0.5f) << "he caught it where it fell";
    world.ctx.Frames(2);
  }
}

// A grab's joint is let go before the teleport is solved: the grabber stays
// where it was instead of being yanked along to the receiver.
TEST_F(PassWorld, NoGrabberIsYankedAlongToTheReceiver) {
  NavMeshPuppetAlly* ally = Spawn({-4, 0, 14});
  world.ctx.Frames(2);
  player().SetNextPlayer(ally);
  GameObject* chaser = InstantiatePrefab("Chaser", {0.8f, 0, 0.8f}, Quaternion::Euler(0, 180, 0));
  ASSERT_NE(chaser, nullptr);
  world.ctx.Frames(2);
  HandCatch* hand = chaser->transform()
                        ->Find(
                            "character_Hips_W/mixamorig1:Spine1/mixamorig1:LeftArm/mixamorig1:LeftForeArm/"
                            "mixamorig1:LeftHand")
                        ->GetComponent<HandCatch>();
  hand->Touch(world.rig().bone(Bone::Spine)->GetComponent<Collider>());
  ASSERT_TRUE(hand->grabbed);
  ASSERT_EQ(player().configurableJoints.size(), 1u);

  player().DelayedBallThrow();
  world.ctx.Frames(31);
  Transform* hips = chaser->transform()->Find("character_Hips_W");
  Vector3 before = hips->position();
  float furthest = 0;
  while (player().isThrowing) {
    world.ctx.Frames(1);
    furthest = std::max(furthest, Vector3::Distance(hips->position(), before));
  }
  world.ctx.Frames(10);
  furthest = std::max(furthest, Vector3::Distance(hips->position(), before));
  EXPECT_TRUE(player().configurableJoints.empty());
  EXPECT_EQ(hand->joint.get(), nullptr);
  EXPECT_LT(furthest, 3.0f);
  EXPECT_GT(Vector3::Distance(hips->position(), player().transform()->position()), 6.0f);
}

}  // namespace
}  // namespace endzone
