// Team-mates on the real prefab (scenes/prefabs/Ally.json) beside the
// carrier of the player's world, on a flat navmesh: when they offer
// themselves, when they join, and how a blocker runs.
#include <gtest/gtest.h>

#include "characters/NavMeshPuppetAlly.h"
#include "platform/animation.h"
#include "player/Projectile.h"
#include "tests/characters/team_world.h"

namespace endzone {
namespace {

class AllyWorld : public test::TeamWorld {
 protected:
  void SetUp() override {
    TeamWorld::SetUp();
    if (HasFatalFailure()) return;
    carrier()->SetPosition({0, 0, -60});
    world.ctx.Frames(2);
  }
  void Step() { world.ctx.engine().RunFrame(kTicksPerSecond / 50); }
  Transform* carrier() { return world.player->transform(); }
};

TEST_F(AllyWorld, ThePrefabIsATeamMateOnTheAllyLayer) {
  NavMeshPuppetAlly* ally = Spawn({0, 0, 20});
  ASSERT_NE(ally, nullptr);
  ASSERT_NE(ally->pm.get(), nullptr);
  EXPECT_EQ(ally->pm->gameObject()->layer(), 11);
  // Its object is the animated body; the parent is the whole character.
  EXPECT_EQ(ally->transform()->parent(), ally->pm->transform());
  EXPECT_EQ(ally->agent->transform(), ally->transform());
  EXPECT_FALSE(ally->indicator->activeSelf());
  EXPECT_FALSE(ally->triggerRadius->enabled());
  // The carrier's controller is the target a blocker runs ahead of.
  EXPECT_EQ(carrier()->gameObject()->layer(), 8);
}

// The carrier is put straight behind the ally at `d`; one physics step.
TEST_F(AllyWorld, OffersBetweenThreeAndFifteenAndJoinsAtThree) {
  struct Case {
    float d;
    bool disableThrow, throwing;
    bool offered, joined;
  } cases[] = {
      {15.5f, false, false, false, false}, {15.0f, false, false, false, false}, {14.5f, false, false, true, false},
      {3.5f, false, false, true, false},   {3.0f, false, false, false, true},   {1.0f, false, false, false, true},
      {8.0f, true, false, false, false},   {2.0f, false, true, false, false},   {2.0f, true, false, false, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "d " << k.d << (k.disableThrow ? " disableThrow" : "")
                                    << (k.throwing ? " throwing" : ""));
    carrier()->SetPosition({0, 0, -60});
    player().nextPlayer = nullptr;
    player().disableThrow = k.disableThrow;
    player().isThrowing = k.throwing;
    NavMeshPuppetAlly* ally = Spawn({0, 0, 20});
    world.ctx.Frames(3);
    const int score = world.store().GetScore();
    const Vector3 at = ally->transform()->position();
    carrier()->SetPosition({at.x, at.y, at.z - k.d});
    Step();
    EXPECT_EQ(player().nextPlayer.get() == ally, k.offered);
    EXPECT_EQ(ally->indicator->activeSelf(), k.offered);
    EXPECT_EQ(ally->joined(), k.joined);
    EXPECT_EQ(ally->triggerRadius->enabled(), k.joined);
    EXPECT_EQ(world.store().GetScore(), score + (k.joined ? 150 : 0));  // the join frees him, with the bonus
    ally->pm->transform()->root()->gameObject()->SetActive(false);
  }
  player().isThrowing = false;
}

TEST_F(AllyWorld, JoiningClearsTheReceiverOnlyWhenItWasThisOne) {
  NavMeshPuppetAlly* near = Spawn({0, 0, 20});
  NavMeshPuppetAlly* far = Spawn({6, 0, 30});
  world.ctx.Frames(3);
  player().SetNextPlayer(far);
  carrier()->SetPosition(near->transform()->position() - Vector3{0, 0, 2});
  Step();
  EXPECT_TRUE(near->joined());
  EXPECT_EQ(player().nextPlayer.get(), far);
  NavMeshPuppetAlly* third = Spawn({-6, 0, 60});
  world.ctx.Frames(3);
  player().SetNextPlayer(third);
  carrier()->SetPosition(third->transform()->position() - Vector3{0, 0, 2});
  Step();
  EXPECT_TRUE(third->joined());
  EXPECT_EQ(player().nextPlayer.get(), nullptr);
}

TEST_F(AllyWorld, ABlockerRunsSixUnitsAheadOfTheCarrier) {
  NavMeshPuppetAlly* ally = Spawn({0, 0, 20});
  world.ctx.Frames(3);
  carrier()->SetPosition(ally->transform()->position() - Vector3{0, 0, 2});
  Step();
  ASSERT_TRUE(ally->joined());
  Step();
  const Vector3 goal = carrier()->position() + Vector3{0, 0, 6};
  EXPECT_NEAR(ally->agent->destination().x, goal.x, 0.3f);
  EXPECT_NEAR(ally->agent->destination().z, goal.z, 0.3f);
  world.ctx.Frames(60);
  EXPECT_GT(ally->transform()->position().z, carrier()->position().z + 3.0f);
}

TEST_F(AllyWorld, WavesWhileOfferedOnlyWhenNoBallFlies) {
  groups->B = true;
  NavMeshPuppetAlly* ally = Spawn({0, 0, 20});
  world.ctx.Frames(3);
  carrier()->SetPosition(ally->transform()->position() - Vector3{4, 0, 8});
  Step();
  ASSERT_EQ(player().nextPlayer.get(), ally);
  Animator* a = ally->animator.get();
  a->SetLayerWeight(1, 0.5f);
  Step();
  EXPECT_NEAR(a->GetLayerWeight(1), 0.52f, 1e-5f);
  Projectile::inst->flightTime = 1.2f;  // a ball on its way
  Projectile::inst->parabolaPathTime = 0.3f;
  Step();
  EXPECT_NEAR(a->GetLayerWeight(1), 0.50f, 1e-5f);
  Projectile::inst->parabolaPathTime = 0.0f;
  // It turns towards the carrier, 4 degrees a step at most.
  const Vector3 to = carrier()->position() - ally->transform()->position();
  const float before = Vector3::Angle(ally->transform()->forward(), {to.x, 0, to.z});
  Step();
  const float after = Vector3::Angle(ally->transform()->forward(), {to.x, 0, to.z});
  EXPECT_LE(before - after, 4.01f);
  EXPECT_LT(after, before);
}

// A blocker picks the first enemy that comes into its trigger volume, runs
// at it and dives once it faces it within 20 degrees.
TEST_F(AllyWorld, ABlockerPicksAnEnemyFromItsTriggerAndDivesAtIt) {
  NavMeshPuppetAlly* ally = Spawn({0, 0, 20});
  world.ctx.Frames(3);
  carrier()->SetPosition(ally->transform()->position() - Vector3{0, 0, 2});
  Step();
  ASSERT_TRUE(ally->joined());
  carrier()->SetPosition({0, 0, -60});  // out of the way: only the enemy matters now
  // A chaser standing 2.5 units to the ally's side, asleep (the carrier is far).
  const Vector3 at = ally->transform()->position();
  GameObject* chaser = InstantiatePrefab("Chaser", at + Vector3{2.5f, 0, 0}, Quaternion::identity());
  ASSERT_NE(chaser, nullptr);
  GameObject* body = chaser->GetComponentInChildren<Animator>()->gameObject();
  float facing = 180;
  for (int i = 0; i < 100 && !ally->triggeredNow(); ++i) {
    Step();
    const Vector3 to = body->transform()->position() - ally->transform()->position();
    facing = Vector3::Angle(ally->transform()->forward(), {to.x, 0, to.z});
  }
  EXPECT_EQ(ally->target.get(), body);
  EXPECT_FALSE(ally->triggerRadius->enabled());  // one enemy at a time
  ASSERT_TRUE(ally->triggeredNow());
  EXPECT_LE(facing, 25.0f);  // within 20 when it chose, then the frame turned it on
  EXPECT_TRUE(ally->IsInvoking("Unpin"));
  EXPECT_EQ(ally->animator->GetCurrentStateName(0), "Jump");
}

// Flag B's overlay states: a wave while offered, an idle variation now and
// then while the carrier is far off.
TEST_F(AllyWorld, WavesWhenOfferedAndVariesItsIdleWhenTheCarrierIsFar) {
  groups->B = true;
  struct Case {
    const char* name;
    float d, seconds;
    const char* state;
  } cases[] = {{"offered", 8, 0.5f, "Wave"}, {"far off", 40, 11, "IdleAlternative"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NavMeshPuppetAlly* ally = Spawn({0, 0, 20});
    world.ctx.Frames(3);
    carrier()->SetPosition(ally->transform()->position() - Vector3{0, 0, c.d});
    bool seen = false;
    for (int i = 0; i < int(c.seconds * 50) && !seen; ++i) {
      Step();
      seen = ally->animator->GetCurrentStateName(1) == c.state;
    }
    EXPECT_TRUE(seen);
    ally->pm->gameObject()->SetActive(false);
    player().nextPlayer = nullptr;
  }
}

// Independent behaviour: with no preset point the ally waits its start
// delay (2 to 2.4 s), then runs straight ahead; with one it runs there at
// once and offers itself there once the delay is over.
TEST_F(AllyWorld, IndependentWaitsThenRunsStraightOnOrToItsPointAndOffersThere) {
  groups->independentAI = true;
  struct Case {
    const char* name;
    bool preset;
  } cases[] = {{"no preset point: straight on", false}, {"a preset point", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NavMeshPuppetAlly* ally = Spawn({-5, 0, 20});
    ASSERT_NE(ally, nullptr);
    const Vector3 start = ally->transform()->position();
    const Vector3 point{-2, 0, 12};
    if (c.preset) ally->lastPos = point;
    world.ctx.Seconds(1.9);
    EXPECT_GE(ally->randomIndependentRunTime, 2.0f);
    EXPECT_LE(ally->randomIndependentRunTime, 2.4f);
    if (c.preset)
      EXPECT_LT(ally->transform()->position().z, start.z - 1.0f) << "on its way at once";
    else
      EXPECT_LT(Vector3::Distance(ally->transform()->position(), start), 0.2f) << "still waiting";
    EXPECT_FALSE(ally->indicator->activeSelf()) << "no offer before the delay is over";
    EXPECT_EQ(ally->triggerRadius->enabled(), !c.preset);
    world.ctx.Seconds(5);
    const Vector3 at = ally->transform()->position();
    if (c.preset) {
      EXPECT_LT(Vector3::Distance({at.x, 0, at.z}, point), 0.3f);
      EXPECT_TRUE(ally->indicator->activeSelf());
      EXPECT_EQ(player().nextPlayer.get(), ally) << "offered on arrival";
    } else {
      EXPECT_LT(at.z, start.z - 5.0f) << "runs the way it faces";
      EXPECT_NEAR(at.x, start.x, 0.5f);
      EXPECT_FALSE(ally->indicator->activeSelf());
    }
    Object::Destroy(ally->transform()->parent()->gameObject());
    player().SetNextPlayer(nullptr);
    world.ctx.Frames(1);
  }
}

class IndependentAllyWorld : public AllyWorld {
 protected:
  void SetUp() override {
    AllyWorld::SetUp();
    groups->independentAI = true;
  }
};

// Once at its point it offers itself once: taken as receiver by someone
// else while its marker is on, it does not offer again; with flag B it
// turns to the carrier and waves while no ball flies.
TEST_F(IndependentAllyWorld, AtItsPointItOffersOnceThenWaves) {
  groups->B = true;
  NavMeshPuppetAlly* ally = Spawn({0, 0, 20});
  ally->lastPos = {4, 0, 12};
  ally->randomIndependentRunTime = 0.5f;
  for (int i = 0; i < 60 * 6 && player().nextPlayer.get() != ally; ++i) world.ctx.Frames(1);
  ASSERT_EQ(player().nextPlayer.get(), ally);
  NavMeshPuppetAlly* other = Spawn({-6, 0, 30});
  player().SetNextPlayer(other);
  Step();
  EXPECT_EQ(player().nextPlayer.get(), other);
  Animator* a = ally->animator.get();
  a->SetLayerWeight(1, 0.5f);
  const Vector3 to = carrier()->position() - ally->transform()->position();
  const float before = Vector3::Angle(ally->transform()->forward(), {to.x, 0, to.z});
  Step();
  EXPECT_NEAR(a->GetLayerWeight(1), 0.52f, 1e-5f);
  const float after = Vector3::Angle(ally->transform()->forward(), {to.x, 0, to.z});
  EXPECT_LT(after, before);
  EXPECT_LE(before - after, 4.01f);
}

// The independent behaviour never takes an enemy from its trigger volume.
TEST_F(IndependentAllyWorld, AnEnemyInItsTriggerDoesNotBecomeItsTarget) {
  NavMeshPuppetAlly* ally = Spawn({0, 0, 20});
  world.ctx.Frames(2);
  ASSERT_TRUE(ally->triggerRadius->enabled());
  GameObject* chaser =
      InstantiatePrefab("Chaser", ally->transform()->position() + Vector3{2, 0, 0}, Quaternion::identity());
  ASSERT_NE(chaser, nullptr);
  for (int i = 0; i < 10; ++i) Step();
  EXPECT_EQ(ally->target.get(), nullptr);
  EXPECT_TRUE(ally->triggerRadius->enabled());
}

}  // namespace
}  // namespace endzone
