// Once the runner's loss is called and its popup is up, the play is over:
// he lies where he fell, a shuttle sliding over that spot passes through
// him, and a chaser that was coming for him stands instead of diving.
#include <gtest/gtest.h>

#include "characters/NavMeshPuppet.h"
#include "platform/animation.h"
#include "platform/navigation.h"
#include "platform/physics.h"
#include "player/Projectile.h"
#include "tests/characters/team_world.h"

namespace endzone {
namespace {

class DownedRunner : public test::TeamWorld {
 protected:
  // Knocks the runner over and runs until his loss popup shows.
  bool KnockDownUntilThePopup() {
    RagdollRig& rig = world.rig();
    rig.SwitchToActiveMode();
    rig.Hit(Bone::Spine, 10.0f, {0, 0, 10000}, rig.bone(Bone::Spine)->position());
    for (int f = 0; f < 3 * 60; ++f) {
      world.ctx.Frames(1);
      if (world.hud().losePopup->activeSelf() || world.hud().revivePopup->activeSelf()) return true;
    }
    return false;
  }
  Vector3 Pelvis() { return world.rig().body(Bone::Hips)->worldCenterOfMass(); }
};

TEST_F(DownedRunner, NothingKnocksHimAboutBehindTheLossPopup) {
  world.finish->transform()->SetPosition({0, 0, 500});
  ASSERT_TRUE(KnockDownUntilThePopup());
  EXPECT_TRUE(player().lost());
  world.ctx.Seconds(0.5);  // landed
  const Vector3 lying = Pelvis();
  // A chaser close enough to wake and dive, and a shuttle whose block runs
  // from x - 9 to x + 9 right through where he lies.
  GameObject* chaser = InstantiatePrefab("Chaser", lying + Vector3{0, 0, 6}, Quaternion::Euler(0, 180, 0));
  ASSERT_NE(chaser, nullptr);
  ASSERT_NE(InstantiatePrefab("Shuttle", {lying.x, 0, lying.z}, Quaternion::identity()), nullptr);
  world.ctx.Seconds(4.0);
  EXPECT_LT(Vector3::Distance(Pelvis(), lying), 0.05f);
  EXPECT_EQ(world.balance().state(), BalanceState::Unpinned) << "he stays down";
  EXPECT_FALSE(chaser->GetComponent<NavMeshPuppet>()->triggeredNow()) << "no dive";
  EXPECT_FALSE(world.ctx.log().Contains("HandCatch:")) << "no grab";

  // A revive brings the play back.
  player().Revive();
  EXPECT_FALSE(player().lost());
  EXPECT_TRUE(world.balance().canGetUp);
}

// Knocked out (no revive to offer) he lets go: the ball falls out of his hand
// and comes to rest on the ground, and his animation stops. Offered a revive,
// he keeps it, and the revive plays on with it in his hand.
TEST_F(DownedRunner, TheKnockOutDropsTheBallAndARevivableLossKeepsIt) {
  struct Case {
    bool videoReady;
    bool dropped;
  };
  for (const Case c : {Case{false, true}, Case{true, false}}) {
    SCOPED_TRACE(c.videoReady ? "revive offered" : "knock-out");
    world.ads.rewardedReady = c.videoReady;
    Projectile* ball = Projectile::inst;
    ASSERT_NE(ball, nullptr);
    Transform* hand = player().activeHand.get();
    ASSERT_EQ(ball->transform()->parent(), hand);
    ASSERT_TRUE(KnockDownUntilThePopup());
    EXPECT_EQ(world.hud().losePopup->activeSelf(), c.dropped);
    world.ctx.Seconds(1.5);
    if (c.dropped) {
      EXPECT_EQ(ball->transform()->parent(), nullptr);
      EXPECT_LT(ball->transform()->position().y, 0.3f) << "on the ground";
      EXPECT_GT(ball->transform()->position().y, 0.0f) << "not through it";
      EXPECT_FALSE(player().anim->enabled());
      return;  // the level is reloaded after a knock-out
    }
    EXPECT_EQ(ball->transform()->parent(), hand);
    EXPECT_TRUE(player().anim->enabled());
    player().Revive();
    world.ctx.Frames(2);
    EXPECT_EQ(ball->transform()->parent(), hand);
    world.hud().revivePopup->SetActive(false);
    world.ctx.Seconds(2.0);
  }
}

}  // namespace
}  // namespace endzone
