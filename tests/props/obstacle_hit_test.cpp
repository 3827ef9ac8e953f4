// A moving obstacle that meets the runner knocks him over; one that meets
// anything else does nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/engine/scene_loader.h"
#include "platform/physics.h"
#include "platform/ragdoll.h"
#include "player/PlayerTrigger.h"
#include "tests/test_context.h"

namespace endzone::test {
namespace {

TEST(ObstacleHitTest, AShuttleCrossingTheRunnerKnocksHimDown) {
  TestContext ctx(1, ENDZONE_CONTENT_DIR);
  GameObject* ground = GameObject::Create("Ground");
  ground->transform()->SetPosition({0, -0.5f, 0});
  ground->transform()->SetLocalScale({40, 1, 40});
  ground->AddComponent<BoxCollider>();
  ASSERT_NE(InstantiatePrefab("Player", {0, 0, 0}, Quaternion::identity()), nullptr);
  PlayerTrigger* player = PlayerTrigger::instance.get();
  ASSERT_NE(player, nullptr);
  ctx.Seconds(1.0);
  ASSERT_EQ(player->puppet->state(), BalanceState::Puppet);
  // The block runs from x = -9 to 9 through the runner standing at the origin.
  ASSERT_NE(InstantiatePrefab("Shuttle", {0, 0, 0}, Quaternion::identity()), nullptr);
  ctx.Seconds(3.0);
  EXPECT_TRUE(ctx.log().Contains("Block hit the runner"));
  EXPECT_NE(player->puppet->state(), BalanceState::Puppet) << "the runner is down";
}

}  // namespace
}  // namespace endzone::test
