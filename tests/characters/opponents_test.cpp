// The defence level's opponents on the real prefab: the player's world in a
// scene named as a defence level, opponents from scenes/prefabs/Opponent.json,
// a flat navmesh, and the player's hands set to reach them (as the level does).
#include <gtest/gtest.h>

#include "characters/HandCatch.h"
#include "characters/NavMeshPuppetNeutral.h"
#include "platform/navigation.h"
#include "tests/player/player_world.h"

namespace endzone {
namespace {

struct Opponent {
  GameObject* go = nullptr;
  NavMeshPuppetNeutral* puppet = nullptr;
  RagdollRig* rig = nullptr;
  Transform* body() const { return puppet->transform(); }
  bool marker() const { return puppet->canvasIndicator->activeSelf(); }
};

// The player's world in a scene named as a defence level, on a navmesh.
struct DefenceWorld {
  test::PlayerWorld world{"tests/fixtures/scenes/PlayerDefense.json"};
  DefenceWorld() {
    NavMeshBuildInput in;
    in.boxes.push_back({{0, -0.1f, 0}, Quaternion::identity(), {40, 0.2f, 200}, true});
    EXPECT_TRUE(world.ctx.engine().GetSystem<Navigation>()->Build(in));
    Park();
    world.ctx.Frames(2);
  }
  // Faces -z, towards the end zone the player defends; `point` is where it runs.
  Opponent Spawn(Vector3 at, GameObject* point = nullptr) {
    Opponent o;
    o.go = InstantiatePrefab("Opponent", at, Quaternion::Euler(0, 180, 0));
    EXPECT_NE(o.go, nullptr);
    o.puppet = o.go->GetComponentInChildren<NavMeshPuppetNeutral>();
    o.rig = o.go->GetComponent<RagdollRig>();
    o.puppet->destinationPoint = point;
    return o;
  }
  GameObject* Point(Vector3 at) {
    GameObject* go = GameObject::Create("EndZone");
    go->transform()->SetPosition(at);
    return go;
  }
  void Step() { world.ctx.engine().RunFrame(kTicksPerSecond / 50); }
  void Park() { player()->SetPosition({-15, 0, -80}); }  // out of every opponent's reach
  Transform* player() { return world.player->transform(); }
  std::string_view CameraState() { return world.player->directorAnimatorCtrl->GetCurrentStateName(0); }
  bool Dived() { return world.rig().currentMode() == RagdollMode::Active; }
};

Vector3 Flat(Vector3 v) {
  return {v.x, 0.0f, v.z};
}

class OpponentWorld : public ::testing::Test, public DefenceWorld {
 protected:
  test::TestContext& ctx() { return world.ctx; }
};

TEST_F(OpponentWorld, HoldsStillForTwoSecondsEvenWithThePlayerNextToIt) {
  Opponent o = Spawn({0, 0, 10}, Point({0, 0, -40}));
  const Vector3 start = o.body()->position();
  player()->SetPosition(start + Vector3{0, 0, -1.5f});
  ctx().Seconds(1.9);
  EXPECT_LT(Vector3::Distance(Flat(o.body()->position()), Flat(start)), 1e-3f);
  EXPECT_TRUE(o.marker());
  EXPECT_FALSE(Dived());
  EXPECT_NE(CameraState(), "Boost");
  EXPECT_EQ(o.rig->currentMode(), RagdollMode::Kinematic);
  EXPECT_FLOAT_EQ(o.puppet->animator->speed, 0.8f);

  Park();
  ctx().Seconds(1.5);
  EXPECT_GT(Vector3::Distance(o.body()->position(), start), 1.0f) << "runs once the hold is over";
  EXPECT_LT(o.body()->position().z, start.z) << "towards its end zone";
}

// The boost view within 7, the dive within 4.5 in the same step, and each
// only while the marker shows; the dive hides it for good.
TEST_F(OpponentWorld, BoostViewAtSevenDiveAtFourAndAHalfWhileTheMarkerShows) {
  struct Case {
    float d;
    bool markerHidden;
    bool boost, dive;
  } cases[] = {
      {7.5f, false, false, false}, {7.0f, false, true, false}, {4.6f, false, true, false},
      {4.5f, false, true, true},   {2.0f, false, true, true},  {2.0f, true, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "d " << k.d << (k.markerHidden ? " marker hidden" : ""));
    Opponent o = Spawn({0, 0, 10});
    ctx().Seconds(2.1);
    if (k.markerHidden) o.puppet->canvasIndicator->SetActive(false);
    world.player->directorAnimatorCtrl->Play("Default");
    Vector3 at = o.body()->position();
    player()->SetPosition({at.x, at.y, at.z - k.d});
    Step();
    EXPECT_EQ(CameraState() == "Boost", k.boost);
    EXPECT_EQ(Dived(), k.dive);
    EXPECT_EQ(world.player->IsInvoking("Unpin"), k.dive);
    EXPECT_EQ(o.marker(), !k.dive && !k.markerHidden);
    if (k.dive) {
      // Drawn once: the next step within reach neither dives again nor turns the camera.
      world.player->CancelInvoke("Unpin");
      world.rig().SwitchToKinematicMode();
      world.player->directorAnimatorCtrl->Play("Default");
      at = o.body()->position();
      player()->SetPosition({at.x, at.y, at.z - 2.0f});
      Step();
      EXPECT_FALSE(world.player->IsInvoking("Unpin"));
      EXPECT_NE(CameraState(), "Boost");
    }
    Object::Destroy(o.go);
    world.rig().SwitchToKinematicMode();
    world.player->CancelInvoke("Unpin");
    Park();
    ctx().Frames(1);
  }
}

// A touchdown needs the destination point within 1 and a rig not yet
// physically active; it ends the level as lost, with the usual report.
TEST(Opponent, ATouchdownWithTheRigNotActiveLosesTheLevel) {
  struct Case {
    const char* name;
    float fromPoint;
    bool point, rigActive;
    bool lost;
  } cases[] = {
      {"within 1 of its point", 0.9f, true, false, true},
      {"1.1 from its point", 1.1f, true, false, false},
      {"its rig already active", 0.5f, true, true, false},
      {"no point: wanders, never scores", 0.5f, false, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    DefenceWorld d;
    test::PlayerWorld& w = d.world;
    Opponent o = d.Spawn({0, 0, 10});
    w.ctx.Seconds(2.1);
    if (k.point) o.puppet->destinationPoint = d.Point(o.body()->position() + Vector3{0, 0, -k.fromPoint});
    if (k.rigActive) o.rig->SwitchToActiveMode();
    d.Step();
    EXPECT_EQ(w.analytics.Count("MissionFailed"), k.lost ? 1 : 0);
    EXPECT_EQ(!w.motion->enabled(), k.lost);
    EXPECT_EQ(w.player->ownPupMaster->currentMode() == RagdollMode::Disabled, k.lost);
    EXPECT_EQ(w.context().condition == ContainerData::Condition::RetryLevelNoRevive, k.lost);
    if (k.lost) {
      EXPECT_EQ(o.rig->currentMode(), RagdollMode::Active);
      w.ctx.Seconds(0.3);
      EXPECT_FALSE(w.hud().losePopup->activeSelf()) << "the knock-out screen waits 0.5 s";
      w.ctx.Seconds(0.3);
      EXPECT_TRUE(w.hud().losePopup->activeSelf());
      EXPECT_EQ(o.puppet->animator->GetCurrentStateName(0), "TouchDown");
    }
    if (!k.point) {
      const Vector3 first = o.puppet->agent->destination();
      w.ctx.Seconds(6);
      EXPECT_GT(Vector3::Distance(o.puppet->agent->destination(), first), 0.1f) << "picks a new point on arrival";
      EXPECT_EQ(w.analytics.Count("MissionFailed"), 0);
    }
  }
}

// The player's hand (grab layer 10 on this level) touching a running
// opponent knocks him over: his rig goes active, +1250, the win 1 s later.
TEST_F(OpponentWorld, AHitScoresTwelveFiftyAndWinsASecondLater) {
  Opponent o = Spawn({0, 0, 10}, Point({0, 0, -40}));
  ctx().Seconds(2.1);
  HandCatch* hand = world.rig().transform()->Find(test::kLeftHand)->GetComponent<HandCatch>();
  ASSERT_NE(hand, nullptr) << "the player's hands carry their catch";
  hand->grabLayer = 10;
  const int before = world.store().GetScore();
  hand->Touch(o.rig->bone(Bone::Spine)->GetComponent<Collider>());
  EXPECT_EQ(o.puppet->puppet->state(), BalanceState::Unpinned);
  EXPECT_EQ(o.rig->currentMode(), RagdollMode::Active) << "knocked over, he falls physically";
  EXPECT_EQ(world.store().GetScore(), before + 1250);
  EXPECT_TRUE(world.ctx.log().Contains("HandCatch: 'Player' grabbed"));
  EXPECT_TRUE(world.hud().IsInvoking("ShowWin"));
  Step();
  EXPECT_FALSE(o.puppet->agent->enabled()) << "down, he runs no more";
  ctx().Seconds(1.0);
  EXPECT_TRUE(world.hud().winPopup->activeSelf());

  // Reaching his point now scores nothing: his rig is active.
  o.puppet->destinationPoint->transform()->SetPosition(o.body()->position());
  Step();
  EXPECT_EQ(world.analytics.Count("MissionFailed"), 0);
}

// Elsewhere the player's hands reach nothing.
TEST_F(OpponentWorld, ThePlayersHandsGrabNothingOnARunLevel) {
  Opponent o = Spawn({0, 0, 10});
  ctx().Seconds(2.1);
  HandCatch* hand = world.rig().transform()->Find(test::kLeftHand)->GetComponent<HandCatch>();
  ASSERT_NE(hand, nullptr);
  hand->Touch(o.rig->bone(Bone::Spine)->GetComponent<Collider>());
  EXPECT_FALSE(hand->grabbed);
  EXPECT_EQ(o.puppet->puppet->state(), BalanceState::Puppet);
}

}  // namespace
}  // namespace endzone
