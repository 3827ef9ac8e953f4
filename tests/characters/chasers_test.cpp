// Chasers and the tackle grab on the real prefabs: the carrier of the
// player's world, chasers from scenes/prefabs/Chaser.json, a flat navmesh.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "characters/HandCatch.h"
#include "characters/HitEnforceGroup.h"
#include "characters/NavMeshPuppet.h"
#include "flow/GroupSetupController.h"
#include "platform/navigation.h"
#include "tests/player/player_world.h"

namespace endzone {
namespace {

struct Chaser {
  GameObject* go = nullptr;
  NavMeshPuppet* puppet = nullptr;
  RagdollRig* rig = nullptr;
  HandCatch* left = nullptr;
  HandCatch* right = nullptr;
  HitEnforceGroup* group = nullptr;
  Transform* body() const { return puppet->agent->transform(); }
};

class ChaserWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    NavMeshBuildInput in;
    in.boxes.push_back({{0, -0.1f, 50}, Quaternion::identity(), {30, 0.2f, 200}, true});
    ASSERT_TRUE(ctx().engine().GetSystem<Navigation>()->Build(in));
    GameObject* g = GameObject::Create("Groups");
    groups = g->AddComponent<GroupSetupController>();
    carrier()->SetPosition({0, 0, -60});  // out of every chaser's reach
    ctx().Frames(2);
  }
  test::TestContext& ctx() { return world.ctx; }
  Chaser Spawn(Vector3 at) {
    Chaser c;
    c.go = InstantiatePrefab("Chaser", at, Quaternion::Euler(0, 180, 0));
    EXPECT_NE(c.go, nullptr);
    c.puppet = c.go->GetComponent<NavMeshPuppet>();
    c.rig = c.go->GetComponent<RagdollRig>();
    c.group = c.go->GetComponent<HitEnforceGroup>();
    c.left = c.go->transform()->Find(test::kLeftHand)->GetComponent<HandCatch>();
    c.right = c.go->transform()->Find(test::kRightHand)->GetComponent<HandCatch>();
    return c;
  }
  // Exactly one physics step (frames of the step's length).
  void Step() { ctx().engine().RunFrame(kTicksPerSecond / 50); }
  Transform* carrier() { return world.player->transform(); }
  Collider* CarrierPart(Bone b) { return world.rig().bone(b)->GetComponent<Collider>(); }

  test::PlayerWorld world;
  GroupSetupController* groups = nullptr;
};

// Distances are exact in floats: the chaser stands at z = 8, the carrier is
// put straight ahead of it at the same height.
TEST_F(ChaserWorld, WakesAtThirteenShowsTheMarkerAtSevenAndJumpsAtThree) {
  struct Case {
    float d;
    bool independentAI;
    bool awake, marker, jumped;
  } cases[] = {
      {13.5f, false, false, false, false}, {13.0f, false, true, false, false}, {7.5f, false, true, false, false},
      {7.0f, false, true, true, false},    {3.5f, false, true, true, false},   {3.0f, false, true, true, true},
      {5.0f, true, true, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "d " << k.d << (k.independentAI ? " independentAI" : ""));
    groups->independentAI = k.independentAI;
    Chaser c = Spawn({0, 0, 8});
    ctx().Frames(3);
    Vector3 at = c.body()->position();
    carrier()->SetPosition({at.x, at.y, at.z + k.d});
    Step();
    EXPECT_EQ(c.puppet->activeFollow, k.awake);
    EXPECT_EQ(c.rig->currentMode() == RagdollMode::Active, k.awake);
    EXPECT_EQ(c.puppet->indicator->activeSelf(), k.marker);
    EXPECT_EQ(c.puppet->triggeredNow(), k.jumped);
    EXPECT_EQ(c.puppet->IsInvoking("Unpin"), k.jumped);
    Object::Destroy(c.go);
    carrier()->SetPosition({0, 0, -60});
    ctx().Frames(1);
  }
}

TEST_F(ChaserWorld, TheStepThatTakesTheTargetDoesNothingElse) {
  carrier()->SetPosition({0, 0, 10});
  Chaser c = Spawn({0, 0, 8});
  c.puppet->target = nullptr;
  Step();  // Start and the first step: the carrier becomes the target
  EXPECT_EQ(c.puppet->target.get(), carrier()->gameObject());
  EXPECT_FALSE(c.puppet->activeFollow);
  EXPECT_FALSE(c.puppet->triggeredNow());
  Step();
  EXPECT_TRUE(c.puppet->activeFollow);
  EXPECT_TRUE(c.puppet->triggeredNow());
}

TEST_F(ChaserWorld, AfterAJumpItNeitherJumpsNorRetargetsUntilItGotUp) {
  Chaser c = Spawn({0, 0, 8});
  ctx().Frames(3);
  carrier()->SetPosition(c.body()->position() + Vector3{0, 0, 2});
  Step();
  ASSERT_TRUE(c.puppet->triggeredNow());
  EXPECT_EQ(c.puppet->animator->GetCurrentStateName(0), "Jump");
  const Vector3 aimed = c.puppet->destination();
  carrier()->SetPosition(c.body()->position() + Vector3{2, 0, -1});
  for (int i = 0; i < 5; ++i) Step();
  EXPECT_EQ(c.puppet->destination(), aimed);
  // Getting up is what calls GotUp (the prefab wires the balance's event).
  if (c.puppet->puppet->state() != BalanceState::Puppet)
    c.puppet->puppet->SetState(BalanceState::Puppet);
  else
    c.puppet->GotUp();
  EXPECT_FALSE(c.puppet->triggeredNow());
  Step();
  EXPECT_NE(c.puppet->destination(), aimed);
}

// Asleep with flag B, it plays an idle variation every 5-10 s; without B,
// none.
TEST_F(ChaserWorld, AsleepItVariesItsIdleOnlyWithFlagB) {
  for (bool B : {true, false}) {
    SCOPED_TRACE(B ? "B" : "no B");
    groups->B = B;
    Chaser c = Spawn({0, 0, 8});
    int variations = 0;
    bool was = false;
    for (int i = 0; i < 50 * 21; ++i) {
      Step();
      const bool now = c.puppet->animator->GetCurrentStateName(1) == "IdleAlternative";
      variations += now && !was;
      was = now;
    }
    EXPECT_EQ(variations >= 2 && variations <= 4, B) << variations;
    EXPECT_FALSE(c.puppet->activeFollow);
    Object::Destroy(c.go);
    ctx().Frames(1);
  }
}

TEST_F(ChaserWorld, EachMarkerShowingIsHiddenOneSecondLater) {
  Chaser c = Spawn({0, 0, 8});
  ctx().Frames(3);
  carrier()->SetPosition(c.body()->position() + Vector3{0, 0, 6});
  Step();
  ASSERT_TRUE(c.puppet->indicator->activeSelf());
  carrier()->SetPosition({0, 0, -60});  // gone before the hide
  ctx().Seconds(0.9);
  EXPECT_TRUE(c.puppet->indicator->activeSelf());
  ctx().Seconds(0.2);
  EXPECT_FALSE(c.puppet->indicator->activeSelf());
}

// Knocked over backwards a chaser lies face up and gets up with "GetUpBack";
// knocked forwards, face down, with "GetUpFront". Either way its hips rise
// with the clip instead of springing up as the pins come back.
TEST_F(ChaserWorld, GetsUpWithTheClipForTheWayItLiesAndItsHipsRiseSmoothly) {
  struct Case {
    const char* name;
    float push;  // along +z, towards its back (it faces -z)
    const char* clip;
  } cases[] = {{"knocked backwards", 1.0f, "GetUpBack"}, {"knocked forwards", -1.0f, "GetUpFront"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Chaser c = Spawn({0, 0, 8});
    ctx().Frames(3);
    c.rig->SwitchToActiveMode();
    ctx().Seconds(0.5);
    Transform* spine = c.rig->bone(Bone::Spine);
    c.rig->Hit(Bone::Spine, 10.0f, {0, 0, 6000.0f * k.push}, spine->position());
    BalanceBehaviour& balance = *c.puppet->puppet;
    Animator& anim = *c.puppet->animator;
    std::string playing;
    // The hips' height each step over the 3 s from the start of the get-up.
    std::vector<float> hips;
    for (int i = 0; i < 50 * 10 && hips.size() < 150; ++i) {
      Step();
      if (hips.empty() && balance.state() != BalanceState::GetUp) continue;
      if (hips.empty()) playing = anim.GetCurrentStateName(0);
      hips.push_back(c.rig->body(Bone::Hips)->position().y);
    }
    ASSERT_FALSE(hips.empty()) << "it never got up";
    EXPECT_EQ(playing, k.clip);
    EXPECT_EQ(balance.state(), BalanceState::Puppet);
    EXPECT_FALSE(c.puppet->triggeredNow());
    // The largest rise over 0.24 s (12 steps), and how long from the lowest
    // point to 1 unit (nearly standing).
    float pop = 0.0f;
    for (size_t i = 12; i < hips.size(); ++i) pop = std::max(pop, hips[i] - hips[i - 12]);
    const size_t lowest = size_t(std::min_element(hips.begin(), hips.end()) - hips.begin());
    size_t standing = lowest;
    while (standing < hips.size() && hips[standing] < 1.0f) ++standing;
    EXPECT_LT(hips[lowest], 0.4f);  // it did lie
    EXPECT_LT(pop, 0.5f);
    EXPECT_GT(float(standing - lowest) * 0.02f, 0.6f);
    Object::Destroy(c.go);
    ctx().Frames(1);
  }
}

// A hand's trigger sphere is in the physics only near the carrier: on within
// 6 m of him, off again past 8 m, so a chaser at the edge keeps what it has.
TEST_F(ChaserWorld, TheHandsTriggersAreLiveOnlyNearTheCarrier) {
  struct Case {
    float d;
    bool live;
  } cases[] = {{30, false}, {5.5f, true}, {7.5f, true}, {8.5f, false}, {7.0f, false}, {5.0f, true}};
  Chaser c = Spawn({0, 0, 40});
  c.puppet->SetEnabled(false);  // it stays where it stands, and so do its hands
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "d " << k.d);
    const Vector3 hand = c.left->transform()->position();
    carrier()->SetPosition({hand.x, 0, hand.z + k.d});
    ctx().Frames(30);  // his body too has come to where he was put
    for (HandCatch* h : {c.left, c.right}) {
      SphereCollider* sphere = h->handTrigger.get();
      ASSERT_NE(sphere, nullptr);
      EXPECT_EQ(sphere->gameObject()->activeInHierarchy(), k.live);
    }
  }
}

// --- the grab

class GrabWorld : public ChaserWorld {
 protected:
  void SetUp() override { ChaserWorld::SetUp(); }
  PlayerTrigger& player() { return *world.player; }
};

TEST_F(GrabWorld, AGrabBindsTheHandSlowsTheCarrierAndRegistersWithHim) {
  Chaser c = Spawn({0, 0, 20});
  ctx().Frames(3);
  const float speed = world.motion->moveSpeed;
  const int iterations = c.rig->solverIterationCount;
  c.left->Touch(CarrierPart(Bone::Spine));
  ASSERT_TRUE(c.left->grabbed);
  ASSERT_NE(c.left->joint.get(), nullptr);
  EXPECT_EQ(c.left->joint->connectedBody.get(), world.rig().body(Bone::Spine));
  EXPECT_FLOAT_EQ(c.left->joint->breakForce, 5000.0f);
  EXPECT_FLOAT_EQ(world.motion->moveSpeed, speed * 0.9f);
  EXPECT_EQ(world.rig().currentMode(), RagdollMode::Active);
  EXPECT_EQ(c.rig->solverIterationCount, iterations * 10);
  ASSERT_EQ(player().configurableJoints.size(), 1u);
  ASSERT_EQ(player().hitEnforceGroups.size(), 1u);
  EXPECT_EQ(player().hitEnforceGroups[0].get(), c.group);
  ASSERT_EQ(player().connectedPuppets.size(), 1u);
  EXPECT_EQ(player().connectedPuppets[0].get(), c.rig);
  // The other hand of the same rig grabs too: the rig is listed twice.
  c.right->Touch(CarrierPart(Bone::Hips));
  EXPECT_EQ(player().connectedPuppets.size(), 2u);
  EXPECT_EQ(c.rig->solverIterationCount, std::min(iterations * 100, RagdollRig::kMaxSolverIterations));
  EXPECT_FLOAT_EQ(world.motion->moveSpeed, speed * 0.9f * 0.9f);
}

// A grab's multiplied count lasts as long as its joint and its rig's life:
// each hand that lets go takes its multiple away again.
TEST_F(GrabWorld, TheGrabsIterationsGoBackOnceItsJointIsGoneOrTheRigDied) {
  struct Case {
    const char* what;
    bool kill;  // else the hands' joints break one after the other
  } cases[] = {{"joints break", false}, {"rig killed", true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Chaser c = Spawn({0, 0, 20});
    ctx().Frames(3);
    const int base = c.rig->solverIterationCount;
    c.left->Touch(CarrierPart(Bone::Spine));
    c.right->Touch(CarrierPart(Bone::Hips));
    ASSERT_TRUE(c.left->joint.get() && c.right->joint.get());
    EXPECT_EQ(c.rig->solverIterationCount, std::min(base * 100, RagdollRig::kMaxSolverIterations));
    if (k.kill) {
      c.rig->Kill();
    } else {
      c.left->joint->SetBreakForce(0);
      ctx().Frames(3);
      EXPECT_EQ(c.rig->solverIterationCount, base * 10) << "the right hand still holds";
      c.right->joint->SetBreakForce(0);
    }
    ctx().Frames(3);
    EXPECT_EQ(c.rig->solverIterationCount, base);
    EXPECT_FALSE(c.left->raisingIterations() || c.right->raisingIterations());
    Object::Destroy(c.go);
    player().connectedPuppets.clear();
    ctx().Frames(1);
  }
}

TEST_F(GrabWorld, AHandGrabsAtMostOnceEvenAfterItsJointBroke) {
  Chaser c = Spawn({0, 0, 20});
  ctx().Frames(3);
  c.left->Touch(CarrierPart(Bone::Spine));
  ASSERT_TRUE(c.left->grabbed);
  c.left->joint->SetBreakForce(0);
  ctx().Frames(3);
  EXPECT_EQ(c.left->joint.get(), nullptr);
  c.left->Touch(CarrierPart(Bone::Head));
  EXPECT_EQ(c.left->joint.get(), nullptr);
  EXPECT_EQ(player().connectedPuppets.size(), 1u);
}

TEST_F(GrabWorld, ContactsThatAreNotAGrabAreIgnored) {
  Chaser a = Spawn({0, 0, 20});
  Chaser b = Spawn({4, 0, 20});
  ctx().Frames(3);
  a.left->Touch(a.rig->bone(Bone::Spine)->GetComponent<Collider>());  // its own rig
  a.left->Touch(b.rig->bone(Bone::Spine)->GetComponent<Collider>());  // layer 10, not its grab layer
  a.left->Touch(world.player->GetComponent<Collider>());              // the carrier's trigger: no hit receiver
  EXPECT_FALSE(a.left->grabbed);
  a.rig->Kill();
  a.left->Touch(CarrierPart(Bone::Spine));  // a dead hand does nothing
  EXPECT_FALSE(a.left->grabbed);
  EXPECT_TRUE(player().connectedPuppets.empty());
}

// Who knocks the carrier over: with F off the chaser's inevitableKill
// decides; with F on, one grab in three, and only a rig's first.
TEST_F(GrabWorld, KnockDownDecision) {
  Chaser c = Spawn({0, 0, 20});
  ctx().Frames(3);
  HitEnforceGroup* carrierGroup = player().hitGroup.get();
  auto grab = [&](bool f, bool inevitable, bool alreadyConnected) {
    groups->F = f;
    c.left->grabbed = false;
    c.left->inevitableKill = inevitable;
    if (ConfigurableJoint* j = c.left->joint.get()) Object::Destroy(j);
    player().connectedPuppets.clear();
    if (alreadyConnected) player().connectedPuppets.emplace_back(c.rig);
    carrierGroup->isHit = false;
    carrierGroup->SetEnabled(true);
    c.left->Touch(CarrierPart(Bone::Spine));
    return carrierGroup->isHit;
  };
  struct Case {
    bool f, inevitable, connected;
    int minKnocks, maxKnocks;  // of 60 grabs
  } cases[] = {
      {false, false, false, 0, 0}, {false, true, false, 60, 60}, {false, true, true, 60, 60},
      {true, true, false, 10, 32}, {true, false, false, 10, 32}, {true, false, true, 0, 0},
  };
  for (const Case& k : cases) {
    int knocks = 0;
    for (int i = 0; i < 60; ++i) knocks += grab(k.f, k.inevitable, k.connected) ? 1 : 0;
    EXPECT_GE(knocks, k.minKnocks) << "F " << k.f << " inevitableKill " << k.inevitable << " connected " << k.connected;
    EXPECT_LE(knocks, k.maxKnocks) << "F " << k.f << " inevitableKill " << k.inevitable << " connected " << k.connected;
  }
}

TEST_F(GrabWorld, BreakFreeReleasesTheCarrierAndKnocksTheGrabbersAway) {
  carrier()->SetPosition({0, 0, 18});
  Chaser a = Spawn({0.6f, 0, 18.4f});
  Chaser b = Spawn({-0.6f, 0, 18.4f});
  ctx().Frames(3);
  const float speed = world.motion->moveSpeed;
  a.left->Touch(CarrierPart(Bone::Spine));
  b.right->Touch(CarrierPart(Bone::Hips));
  ctx().Seconds(0.3);
  ASSERT_NE(a.left->joint.get(), nullptr);
  ASSERT_NE(b.right->joint.get(), nullptr);
  player().Explode(false, true);
  EXPECT_FLOAT_EQ(world.motion->moveSpeed, std::max(speed, player().movementSpeed));
  EXPECT_TRUE(a.group->isHit);
  EXPECT_FALSE(a.group->enabled());
  EXPECT_TRUE(b.group->isHit);
  EXPECT_TRUE(player().configurableJoints.empty());
  EXPECT_EQ(world.rig().currentMode(), RagdollMode::Kinematic);
  ctx().Seconds(1.0);
  EXPECT_EQ(a.left->joint.get(), nullptr);
  EXPECT_EQ(b.right->joint.get(), nullptr);
  for (const Chaser* c : {&a, &b}) {
    const Vector3 hips = c->rig->bone(Bone::Hips)->position();
    EXPECT_GT(Vector3::Distance(hips, world.rig().bone(Bone::Hips)->position()), 1.0f);
  }
  // A second burst finds the groups spent.
  a.group->isHit = false;
  player().Explode(false, true);
  EXPECT_FALSE(a.group->isHit);
}

TEST_F(GrabWorld, HitsAlwaysPushUpwardAndFireOnce) {
  Chaser c = Spawn({0, 0, 20});
  ctx().Frames(3);
  Rigidbody* spine = c.rig->bone(Bone::Spine)->GetComponent<Rigidbody>();
  c.rig->SwitchToActiveMode();
  ctx().Frames(3);
  const float before = spine->velocity().y;
  c.group->HitArtificial(c.go->transform()->position() + Vector3{0, -5, 0});  // from straight below
  ctx().Frames(2);
  EXPECT_GT(spine->velocity().y, before + 0.5f);
  EXPECT_TRUE(c.group->isHit);
  EXPECT_FALSE(c.group->enabled());
  // Called directly, a spent group still hits.
  c.group->isHit = false;
  c.group->HitWithDirection(spine->position() - Vector3{1, 0, 0}, c.rig->bone(Bone::Spine), nullptr);
  EXPECT_TRUE(c.group->isHit);
  // No receiver on the part: only disabled.
  c.group->isHit = false;
  c.group->SetEnabled(true);
  c.group->HitWithDirection(Vector3::zero(), c.go->transform(), nullptr);
  EXPECT_FALSE(c.group->isHit);
  EXPECT_FALSE(c.group->enabled());
}

}  // namespace
}  // namespace endzone
