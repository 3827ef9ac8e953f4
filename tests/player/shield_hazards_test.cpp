// The shield's hits, the kill zone and the knock-out, on the real player
// prefab and chaser prefab.
#include <gtest/gtest.h>

#include <vector>

#include "characters/HandCatch.h"
#include "characters/HitEnforceGroup.h"
#include "platform/navigation.h"
#include "player/CharacterControls.h"
#include "player/KillZone.h"
#include "player/OnKnockedOut.h"
#include "player/Projectile.h"
#include "player/Shield.h"
#include "tests/player/player_world.h"

namespace endzone {
namespace {

using test::PlayerWorld;

// A chaser put into the bubble is knocked away once: its hit group fires,
// marks itself hit and is not fired again by a second touch.
TEST(ShieldHits, KnocksAChaserThatTouchesItAwayOnce) {
  PlayerWorld w;
  GameObject* chaser = InstantiatePrefab("Chaser", {0, 0, 8}, Quaternion::Euler(0, 180, 0));
  ASSERT_NE(chaser, nullptr);
  RagdollRig* rig = chaser->GetComponent<RagdollRig>();
  HitEnforceGroup* group = chaser->GetComponent<HitEnforceGroup>();
  w.ctx.Frames(3);
  // Its hands keep off the carrier: only the bubble touches here.
  std::vector<HandCatch*> hands;
  chaser->GetComponentsInChildren(hands);
  for (HandCatch* h : hands) h->nextGrabTime = 1e9f;
  rig->SwitchToActiveMode();
  Shield& shield = *w.player->shield;

  // Switched off, the bubble is not solid: nothing touches it.
  rig->Teleport({0, 0, 1.2f}, Quaternion::Euler(0, 180, 0), true);
  w.ctx.Frames(10);
  EXPECT_FALSE(group->isHit);
  rig->Teleport({0, 0, 8}, Quaternion::Euler(0, 180, 0), true);
  w.ctx.Frames(10);

  shield.EnableShield();
  w.ctx.Frames(2);
  rig->Teleport({0, 0, 1.2f}, Quaternion::Euler(0, 180, 0), true);
  w.ctx.Frames(10);
  EXPECT_TRUE(group->isHit);
  EXPECT_FALSE(group->enabled());
  EXPECT_EQ(w.ctx.log().Count("Shield: knocked 'Chaser' away"), 1);
  // Knocked over, not just pushed.
  w.ctx.Frames(20);
  EXPECT_NE(chaser->GetComponent<BalanceBehaviour>()->state(), BalanceState::Puppet);

  rig->Teleport({0, 0, 1.2f}, Quaternion::Euler(0, 180, 0), true);
  w.ctx.Frames(10);
  EXPECT_EQ(w.ctx.log().Count("Shield: knocked"), 1);
  // The carrier himself is never knocked by his own bubble.
  EXPECT_FALSE(w.player->hitGroup->isHit);
}

TEST(KillZone, SendsOnlyAPlayerTaggedPlatformerBackToItsStart) {
  PlayerWorld w;
  GameObject* zone = GameObject::Create("KillZone");
  zone->transform()->SetPosition({20, 0, 0});
  zone->AddComponent<BoxCollider>()->isTrigger = true;
  zone->GetComponent<BoxCollider>()->size = {4, 4, 4};
  zone->AddComponent<KillZone>();
  struct Case {
    const char* tag;
    bool controls;
    bool sentBack;
  } cases[] = {{"Player", true, true}, {"Player", false, false}, {"Untagged", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tag << (c.controls ? " with controls" : ""));
    GameObject* walker = GameObject::Create("Walker");
    walker->tag = c.tag;
    walker->transform()->SetPosition({30, 1, 0});
    Rigidbody* body = walker->AddComponent<Rigidbody>();
    body->SetIsKinematic(true);
    walker->AddComponent<SphereCollider>()->radius = 0.3f;
    if (c.controls) walker->AddComponent<CharacterControls>();
    w.ctx.Frames(2);
    walker->transform()->SetPosition({20, 1, 0});
    w.ctx.Frames(3);
    const bool back = Vector3::Distance(walker->transform()->position(), {30, 1, 0}) < 1e-3f;
    EXPECT_EQ(back, c.sentBack);
    Object::Destroy(walker);
    w.ctx.Frames(1);
  }
}

TEST(OnKnockedOut, LeavesTheBallInTheWorldAndStopsTheAnimation) {
  PlayerWorld w;
  Projectile* ball = Projectile::inst;
  GameObject* go = GameObject::Create("KnockOut");
  OnKnockedOut* ko = go->AddComponent<OnKnockedOut>();
  ko->playerAnim = w.player->anim;
  ko->ballRb = ball->body();
  const Vector3 at = ball->transform()->position();
  for (int i = 0; i < 2; ++i) {  // a second knock-out finds it all done already
    ko->KnockedOut();
    EXPECT_EQ(ball->transform()->parent(), nullptr);
    EXPECT_LT(Vector3::Distance(ball->transform()->position(), at), 1e-4f);
    EXPECT_FALSE(w.player->anim->enabled());
  }
  EXPECT_TRUE(ball->body()->isKinematic());  // its physics is left as it was
}

// In a level the ball is the platformer character: knocked loose and lost off
// the world, the stadium's kill zone under the field brings it back to where
// the level made it.
TEST(KillZone, TheStadiumsZoneReturnsABallLostOffTheWorld) {
  test::TestContext ctx{1, ENDZONE_CONTENT_DIR};
  test::FakeAds ads;
  test::FakeAnalytics analytics;
  std::string error;
  ASSERT_TRUE(ctx.engine().LoadSceneFile("scenes/Level1.json", &error)) << error;
  ctx.Frames(2);
  Projectile* ball = Projectile::inst;
  ASSERT_NE(ball, nullptr);
  CharacterControls* controls = ball->GetComponent<CharacterControls>();
  ASSERT_NE(controls, nullptr);
  EXPECT_TRUE(ball->gameObject()->CompareTag("Player"));
  const Vector3 start = controls->checkPoint;
  ball->AddBallPhysics();
  ball->transform()->SetPosition({60, 5, 0});  // far past the stands, over nothing
  float lowest = 5;
  bool back = false;
  for (int f = 0; f < 5 * 60 && !back; ++f) {
    ctx.Frames(1);
    lowest = std::min(lowest, ball->transform()->position().y);
    back = Vector3::Distance(ball->transform()->position(), start) < 0.5f;
  }
  EXPECT_TRUE(back) << "lowest " << lowest;
  EXPECT_GT(lowest, -30.0f) << "caught on the way down";
}

}  // namespace
}  // namespace endzone
