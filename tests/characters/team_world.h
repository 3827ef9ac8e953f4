// The player's world with team-mates: a flat navmesh under the field, the
// experiment groups, and team-mates spawned from the real Ally prefab.
#pragma once

#include <gtest/gtest.h>

#include "characters/NavMeshPuppetAlly.h"
#include "flow/GroupSetupController.h"
#include "platform/navigation.h"
#include "tests/player/player_world.h"

namespace endzone::test {

class TeamWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    NavMeshBuildInput in;
    in.boxes.push_back({{0, -0.1f, 50}, Quaternion::identity(), {30, 0.2f, 200}, true});
    ASSERT_TRUE(world.ctx.engine().GetSystem<Navigation>()->Build(in));
    groups = GameObject::Create("Groups")->AddComponent<GroupSetupController>();
  }
  NavMeshPuppetAlly* Spawn(Vector3 at) {
    GameObject* go = InstantiatePrefab("Ally", at, Quaternion::Euler(0, 180, 0));
    EXPECT_NE(go, nullptr);
    return go ? go->GetComponentInChildren<NavMeshPuppetAlly>() : nullptr;
  }
  PlayerTrigger& player() { return *world.player; }

  PlayerWorld world;
  GroupSetupController* groups = nullptr;
};

}  // namespace endzone::test
