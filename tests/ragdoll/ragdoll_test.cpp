/*
 * Runs a physics ragdoll frame by frame and checks that it follows its animation, falls when
 * struck, gets up, dies, freezes, changes mode and teleports without its bodies flying apart. Each
 * runner is two skeletons: a target moved by the pose component, and physical bones that the rig
 * drives after it, while the balance behaviour decides whether they are held up or fall. Most
 * tests create a context, lay the field, make a runner and let it settle before disturbing it,
 * because its objects live in that context and need ground under them. State, event counts and
 * bone positions are then read between frames.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/physics.h"
#include "platform/ragdoll.h"
#include "platform/registration.h"
#include "tests/test_context.h"

namespace endzone {

// Rig events bind to operations by name: this stands for a game component.
class RigEventSink final : public Component {
 public:
  // Counters rather than flags, so a test can tell one event from a repeated one.
  int lost = 0, up = 0;
  void OnLoseBalance() { ++lost; }
  void GotUp() { ++up; }
};
// The strings are what bindings are looked up by, so they must match the operation names given in
// MakeRunner.
ENDZONE_REGISTER(RigEventSink, t) {
  t.Op("OnLoseBalance", &RigEventSink::OnLoseBalance);
  t.Op("GotUp", &RigEventSink::GotUp);
}

namespace {

void Field() {
  GameObject* go = GameObject::Create("Field");
  // One unit thick and centred at -0.5, so its top is at height 0. It reaches from z = -50 to 150,
  // enough for a run of 100 units from the origin.
  go->transform()->SetPosition({0, -0.5f, 50});
  go->AddComponent<BoxCollider>()->size = {60, 1, 200};
}

// Plain pointers into the current context's world; they must not outlive it.
struct Runner {
  GameObject* go;
  RagdollRig* rig;
  BalanceBehaviour* balance;
  TargetPoseStandIn* pose;
  RigEventSink* sink;
};

Runner MakeRunner(Vector3 at = {0, 0, 0}, float speed = 0.0f) {
  Runner r;
  r.go = GameObject::Create("Runner");
  r.go->transform()->SetPosition(at);
  r.rig = r.go->AddComponent<RagdollRig>();
  r.balance = r.go->AddComponent<BalanceBehaviour>();
  // The pose goes on the target skeleton, not on the runner: it moves the target, and the bodies
  // have to follow by physics. The target root must already exist here, so the rig has to be added
  // first.
  r.pose = r.rig->targetRoot->gameObject()->AddComponent<TargetPoseStandIn>();
  r.pose->speed = speed;
  r.sink = r.go->AddComponent<RigEventSink>();
  r.balance->onLoseBalance.push_back({r.go, "RigEventSink", "OnLoseBalance"});
  r.balance->onGetUp.push_back({r.go, "", "GotUp"});
  return r;
}

// Worst body speeds and pose error over a run of steps.
struct Watch {
  float maxSpeed = 0, maxSpin = 0, maxDistance = 0, minHips = 1e9f;
  // Kept apart from the maxima because std::max drops a NaN given as its second argument: the
  // comparison is false and the old value stays, so a broken body would look calm.
  bool nan = false;
  void Sample(const RagdollRig* rig) {
    for (int i = 0; i < kBoneCount; ++i) {
      Rigidbody* rb = rig->body(Bone(i));
      Vector3 v = rb->velocity(), p = rb->position();
      // One sum covers six numbers, since a single NaN or infinity among them makes the total
      // non-finite.
      if (!std::isfinite(v.x + v.y + v.z + p.x + p.y + p.z)) nan = true;
      maxSpeed = std::max(maxSpeed, v.magnitude());
      maxSpin = std::max(maxSpin, rb->angularVelocity().magnitude());
    }
    maxDistance = std::max(maxDistance, rig->maxTargetDistance());
    minHips = std::min(minHips, rig->bone(Bone::Hips)->position().y);
  }
};

TEST(Ragdoll, HierarchyFollowsTheSkeletonNames) {
  test::TestContext ctx;
  Runner r = MakeRunner();
  // The physical bones hang directly under the runner, while the copy that carries the animation
  // sits under "Target" with the same names, as the last path below shows.
  Transform* spine = r.go->transform()->Find("character_Hips_W/mixamorig1:Spine1");
  ASSERT_NE(spine, nullptr);
  EXPECT_EQ(spine, r.rig->bone(Bone::Spine));
  EXPECT_NE(spine->GetComponent<Rigidbody>(), nullptr);
  EXPECT_EQ(spine->GetComponent<MuscleHitReceiver>()->rig, r.rig);
  EXPECT_NE(r.rig->bone(Bone::LeftHand)->GetComponent<Collider>(), nullptr);
  EXPECT_NE(r.go->transform()->Find("Target/character_Hips_W/mixamorig1:Spine1/mixamorig1:Head"), nullptr);
  ASSERT_FALSE(r.rig->behaviours().empty());
  EXPECT_EQ(r.rig->behaviours()[0], r.balance);
}

// The drives' gains mean the same at any step rate: one 20 ms step (the
// game's) and two 10 ms substeps track alike.
TEST(Ragdoll, StandsAndRunsAcrossTheField) {
  struct Case {
    float speed, seconds;
    int substeps;
  } cases[] = {{0.0f, 5.0f, 1}, {5.0f, 20.0f, 1}, {5.0f, 20.0f, 2}};
  for (const Case& c : cases) {
    test::TestContext ctx;
    Engine::Get().GetSystem<PhysicsWorld>()->SetSubsteps(c.substeps);
    Field();
    Runner r = MakeRunner({0, 0, 0}, c.speed);
    Watch w;
    const int frames = int(c.seconds * 60);
    for (int f = 0; f < frames; ++f) {
      ctx.Frames(1);
      // Leaves out about the first half second, when the bodies are still catching up with the
      // pose.
      if (f > 30) w.Sample(r.rig);
    }
    SCOPED_TRACE(testing::Message() << "speed " << c.speed << ", substeps " << c.substeps);
    EXPECT_FALSE(w.nan);
    EXPECT_EQ(r.balance->loseBalanceCount(), 0);
    EXPECT_EQ(r.balance->state(), BalanceState::Puppet);
    EXPECT_LT(w.maxSpeed, c.speed + 10.0f);  // swinging hands are quick; explosions are far quicker
    EXPECT_LT(w.maxSpin, 25.0f);
    EXPECT_LT(w.maxDistance, 0.12f);  // no body trails its target
    EXPECT_GT(w.minHips, 0.8f);
    EXPECT_NEAR(r.rig->bone(Bone::Hips)->position().z, r.pose->transform()->position().z, 0.5f);
    // One second is allowed for getting under way: at speed 5 for 20 s the hips must have reached
    // z = 95. Without this, a target and body both stuck at the start would pass the check above.
    EXPECT_GE(r.rig->bone(Bone::Hips)->position().z, c.speed * (c.seconds - 1.0f));
  }
}

TEST(Ragdoll, HitAtTheSpineKnocksItDownAndItGetsUp) {
  test::TestContext ctx;
  Field();
  Runner r = MakeRunner();
  ctx.Seconds(1.0);
  Transform* spine = r.rig->bone(Bone::Spine);
  // Struck through the receiver on the bone; the tests below call the rig's Hit directly with the
  // same kind of blow.
  spine->GetComponent<MuscleHitReceiver>()->Hit(10.0f, {0, 0, 10000}, spine->position());
  ctx.Seconds(0.6);
  EXPECT_EQ(r.balance->state(), BalanceState::Unpinned);
  EXPECT_EQ(r.sink->lost, 1);
  float lowest = 10;
  BalanceState seen = r.balance->state();
  bool sawGetUp = false;
  // Getting up is a passing state between lying and standing, so it is looked for on each frame.
  // The loop ends at Puppet or after 8 seconds, and the checks after it tell which.
  for (int f = 0; f < 60 * 8 && r.balance->state() != BalanceState::Puppet; ++f) {
    ctx.Frames(1);
    lowest = std::min(lowest, r.rig->bone(Bone::Head)->position().y);
    seen = r.balance->state();
    sawGetUp |= seen == BalanceState::GetUp;
  }
  EXPECT_LT(lowest, 0.6f);  // it lay down
  EXPECT_TRUE(sawGetUp);
  EXPECT_EQ(r.balance->state(), BalanceState::Puppet);
  // Still one: rising did not count as losing balance again.
  EXPECT_EQ(r.sink->lost, 1);
  EXPECT_EQ(r.sink->up, 1);
  ctx.Seconds(1.0);
  EXPECT_GT(r.rig->bone(Bone::Head)->position().y, 1.5f);  // standing again
  EXPECT_EQ(r.balance->state(), BalanceState::Puppet);
}

TEST(Ragdoll, WithoutGetUpItStaysDown) {
  test::TestContext ctx;
  Field();
  Runner r = MakeRunner();
  r.balance->canGetUp = false;
  ctx.Seconds(0.5);
  // The same force as in the test above, so the difference in outcome comes from canGetUp alone.
  r.rig->Hit(Bone::Spine, 10.0f, {0, 0, 10000}, r.rig->bone(Bone::Spine)->position());
  ctx.Seconds(6.0);
  EXPECT_EQ(r.balance->state(), BalanceState::Unpinned);
  EXPECT_EQ(r.sink->up, 0);
  EXPECT_LT(r.rig->bone(Bone::Head)->position().y, 0.6f);
}

// Down for good while its animation runs on (a tackled runner's, a knocked
// chaser's), the body's limbs come to rest instead of paddling the run.
TEST(Ragdoll, ALyingBodysLimbsSettleWhileItsAnimationRunsOn) {
  test::TestContext ctx;
  Field();
  Runner r = MakeRunner({0, 0, 0}, 5.0f);
  r.pose->moveRoot = false;  // running in place
  r.balance->canGetUp = false;
  ctx.Seconds(1.0);
  r.rig->Hit(Bone::Spine, 10.0f, {0, 0, 10000}, r.rig->bone(Bone::Spine)->position());
  // Gives the fall time to finish, so that only the lying body is measured.
  ctx.Seconds(2.0);
  ASSERT_EQ(r.balance->state(), BalanceState::Unpinned);
  const Bone limbs[] = {Bone::LeftLowerArm, Bone::LeftHand,     Bone::RightLowerArm,
                        Bone::RightHand,    Bone::LeftLowerLeg, Bone::RightLowerLeg};
  float sum = 0, fastest = 0;
  int n = 0;
  // Six limbs over 120 frames give 720 samples. The mean catches a steady paddling that never gets
  // fast, the maximum a single twitch that the mean would hide.
  for (int f = 0; f < 2 * 60; ++f) {
    ctx.Frames(1);
    for (Bone b : limbs) {
      const float v = r.rig->body(b)->velocity().magnitude();
      sum += v;
      fastest = std::max(fastest, v);
      ++n;
    }
  }
  EXPECT_LT(sum / float(n), 0.05f);
  EXPECT_LT(fastest, 0.3f);
  EXPECT_LT(r.rig->bone(Bone::Head)->position().y, 0.6f);
}

TEST(Ragdoll, KillMakesItLimpThenFrozen) {
  test::TestContext ctx;
  Field();
  Runner r = MakeRunner();
  ctx.Seconds(0.5);
  KillSettings s;
  // A short fade to limp, so nearly all of the fall happens with the weakened muscles.
  s.killDuration = 0.1f;
  s.deadMuscleWeight = 0.4f;
  s.deadMuscleDamper = 2.0f;
  s.maxFreezeSqrVelocity = 0.0f;
  s.freezePermanently = true;
  r.rig->Kill(s);
  EXPECT_EQ(r.rig->state(), RagdollState::Dead);
  float lowest = 10;
  // Ends when the rig leaves Dead or after 10 seconds; the assertion on Frozen below tells the two
  // apart. The lowest head height shows that it fell before it froze.
  for (int f = 0; f < 60 * 10 && r.rig->state() == RagdollState::Dead; ++f) {
    ctx.Frames(1);
    lowest = std::min(lowest, r.rig->bone(Bone::Head)->position().y);
  }
  EXPECT_LT(lowest, 0.6f);  // fell: no pins hold a dead rig
  ASSERT_EQ(r.rig->state(), RagdollState::Frozen);
  const Vector3 head = r.rig->bone(Bone::Head)->position();
  ctx.Seconds(0.5);
  // Compared exactly, since a frozen body must not creep at all.
  EXPECT_EQ(r.rig->bone(Bone::Head)->position(), head);
  r.rig->Resurrect();  // frozen for good
  EXPECT_EQ(r.rig->state(), RagdollState::Frozen);
  EXPECT_EQ(r.sink->up, 0);
}

// A joint's angles as its Bullet joint measures them (XYZ Euler angles of
// the child bone's rotation in its parent's), in degrees.
Vector3 JointAngles(const RagdollRig* rig, Bone b) {
  // The bone's rotation as seen from its parent, so the bone asked for must have one. The five
  // matrix entries below are just those the three angles need. The signs run against the
  // rotation's own sense: a turn of -90 degrees about x gives m21 = -1 and m22 = 0, and so an
  // angle of 90. The clamp keeps rounding slightly past 1 from turning the arcsine into NaN.
  const Quaternion q = Quaternion::Inverse(rig->bone(kBones[size_t(b)].parent)->rotation()) * rig->bone(b)->rotation();
  const float m00 = 1 - 2 * (q.y * q.y + q.z * q.z), m10 = 2 * (q.x * q.y + q.w * q.z);
  const float m20 = 2 * (q.x * q.z - q.w * q.y), m21 = 2 * (q.y * q.z + q.w * q.x);
  const float m22 = 1 - 2 * (q.x * q.x + q.y * q.y);
  return Vector3{std::atan2(-m21, m22), std::asin(std::clamp(m20, -1.0f, 1.0f)), std::atan2(-m10, m00)} *
         Mathf::Rad2Deg;
}

// The knees keep to their angle limits however hard the body is thrown,
// running, knocked down or dead: they bend one way only and hardly twist or
// turn sideways (limits -5 to 150, -5 to 5 and -5 to 5 degrees; Bullet's
// limits give a few degrees under a blow). A joint that solves its limits
// only some of the time shows here first.
TEST(Ragdoll, KneesKeepTheirLimitsWhenThrown) {
  struct Case {
    const char* name;
    Bone hit;
    Vector3 force;
    bool kill;
  };
  const Case cases[] = {
      {"spine from behind", Bone::Spine, {0, 0, 10000}, false},
      {"knee from the side", Bone::LeftLowerLeg, {6000, 0, 0}, false},
      {"shin from the front", Bone::RightLowerLeg, {0, 2000, -6000}, false},
      {"forearm from the side", Bone::LeftLowerArm, {0, 0, 4000}, false},
      {"dead, hips from the side", Bone::Hips, {-10000, 3000, 0}, true},
  };
  // Ten degrees of slack on each side of the limits: -5 becomes -15, 150 becomes 160 and 5 becomes
  // 15.
  const Vector3 lo{-15, -15, -15}, hi{160, 15, 15};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestContext ctx;
    Field();
    Runner r = MakeRunner({0, 0, 0}, 5.0f);
    r.pose->moveRoot = false;
    r.balance->canGetUp = false;
    ctx.Seconds(1.0);
    // Killed before the blow, so the force meets a rig that is already dead.
    if (c.kill) r.rig->Kill();
    r.rig->Hit(c.hit, 10.0f, c.force, r.rig->bone(c.hit)->position());
    // Both knees are checked on each frame, because a limit may be broken for a moment and be
    // restored by the time the body lies still.
    for (int f = 0; f < 60 * 2; ++f) {
      ctx.Frames(1);
      for (Bone knee : {Bone::LeftLowerLeg, Bone::RightLowerLeg}) {
        const Vector3 a = JointAngles(r.rig, knee);
        for (int k = 0; k < 3; ++k) {
          ASSERT_GE(a[k], lo[k]) << "knee " << int(knee) << " axis " << k << " at frame " << f;
          ASSERT_LE(a[k], hi[k]) << "knee " << int(knee) << " axis " << k << " at frame " << f;
        }
      }
    }
  }
}

TEST(Ragdoll, KinematicModeMatchesTheTargetExactly) {
  test::TestContext ctx;
  Field();
  Runner r = MakeRunner({0, 0, 0}, 4.0f);
  // Without a blend the switch is complete at once; during one the bones would lie between the
  // physical pose and the target, and the exact comparison would fail.
  r.rig->blendTime = 0;
  r.rig->SwitchToKinematicMode();
  for (int f = 0; f < 30; ++f) {
    ctx.Frames(1);
    for (int i = 0; i < kBoneCount; ++i) {
      // Exact equality is meant: in this mode the bones take the target's pose, where physics
      // would only come close to it.
      ASSERT_EQ(r.rig->bone(Bone(i))->position(), r.rig->targetBone(Bone(i))->position()) << i;
      ASSERT_EQ(r.rig->bone(Bone(i))->rotation(), r.rig->targetBone(Bone(i))->rotation()) << i;
    }
  }
}

TEST(Ragdoll, SwitchingModesNeverMakesBodiesJump) {
  test::TestContext ctx;
  Field();
  Runner r = MakeRunner({0, 0, 0}, 3.0f);
  ctx.Seconds(1.0);
  const RagdollMode sequence[] = {RagdollMode::Kinematic, RagdollMode::Active,    RagdollMode::Disabled,
                                  RagdollMode::Active,    RagdollMode::Kinematic, RagdollMode::Disabled};
  for (RagdollMode m : sequence) {
    r.rig->SetMode(m);
    // Forty frames, about two thirds of a second, leave room for a blend, and the mode is checked
    // only after them.
    for (int f = 0; f < 40; ++f) {
      std::array<Vector3, kBoneCount> before;
      for (int i = 0; i < kBoneCount; ++i) before[size_t(i)] = r.rig->bone(Bone(i))->position();
      ctx.Frames(1);
      // Running at 3 units a second moves a body 0.05 a frame, so 0.25 leaves room for swinging
      // limbs but not for a snap to another pose.
      for (int i = 0; i < kBoneCount; ++i)
        ASSERT_LT(Vector3::Distance(before[size_t(i)], r.rig->bone(Bone(i))->position()), 0.25f)
            << "bone " << i << " mode " << int(m) << " frame " << f;
    }
    EXPECT_EQ(r.rig->currentMode(), m);
  }
  EXPECT_EQ(r.balance->loseBalanceCount(), 0);
}

TEST(Ragdoll, TeleportMovesItWithoutAKick) {
  for (bool moveToTarget : {false, true}) {
    test::TestContext ctx;
    Field();
    Runner r = MakeRunner();
    ctx.Seconds(1.0);
    const Vector3 to{10, 0, 30};
    // The move is about 31.6 units. If it were taken for motion within one frame, it would mean a
    // speed near 1900, so the limit of 1 below shows at once whether velocity leaked in.
    r.rig->Teleport(to, Quaternion::Euler(0, 90, 0), moveToTarget);
    Watch w;
    for (int f = 0; f < 60; ++f) {
      ctx.Frames(1);
      w.Sample(r.rig);
    }
    SCOPED_TRACE(moveToTarget);
    EXPECT_LT(w.maxSpeed, 1.0f);
    EXPECT_EQ(r.balance->loseBalanceCount(), 0);
    Vector3 hips = r.rig->bone(Bone::Hips)->position();
    EXPECT_NEAR(hips.x, to.x, 0.1f);
    EXPECT_NEAR(hips.z, to.z, 0.1f);
    // A yaw of 90 degrees turns forward to +x; 0.95 allows about 18 degrees of error.
    EXPECT_GT(Vector3::Dot(r.rig->bone(Bone::Hips)->forward(), Vector3::right()), 0.95f);
  }
}

TEST(Ragdoll, BodyLayerPutsEveryBodyPartOnIt) {
  test::TestContext ctx;
  GameObject* go = GameObject::Create("Chaser");
  // Added while inactive, so the layer is set before the rig wakes and builds its bodies.
  go->SetActive(false);
  RagdollRig* rig = go->AddComponent<RagdollRig>();
  rig->bodyLayer = 10;
  go->SetActive(true);
  for (int i = 0; i < kBoneCount; ++i) EXPECT_EQ(rig->bone(Bone(i))->gameObject()->layer(), 10) << i;
  EXPECT_EQ(go->layer(), 0);  // the rig's own object keeps its layer
}

TEST(Ragdoll, AHandCanHoldAGrabJoint) {
  test::TestContext ctx;
  Field();
  Runner r = MakeRunner();
  ctx.Frames(2);
  Transform* hand = r.rig->bone(Bone::RightHand);
  GameObject* ball = GameObject::Create("Held");
  // The ball starts at the very point the joint will be anchored to, so locking it causes no pull
  // at the start.
  ball->transform()->SetPosition(hand->TransformPoint({0.35f, 0, 0}));
  ball->AddComponent<Rigidbody>()->SetMass(2.0f);
  ball->AddComponent<SphereCollider>()->radius = 0.1f;
  auto* joint = hand->gameObject()->AddComponent<ConfigurableJoint>();
  joint->connectedBody = ball->GetComponent<Rigidbody>();
  joint->anchor = {0.35f, 0, 0};
  // With all six motions locked the joint acts as a weld: the ball can neither slide nor turn in
  // the hand.
  for (auto* m : {&joint->xMotion, &joint->yMotion, &joint->zMotion, &joint->angularXMotion, &joint->angularYMotion,
                  &joint->angularZMotion})
    *m = ConfigurableJointMotion::Locked;
  joint->breakForce = joint->breakTorque = 5000;
  ctx.Seconds(2.0);
  // A joint pushed past its break force is removed, so finding it still there means the grip held
  // for the two seconds.
  ASSERT_NE(hand->GetComponent<ConfigurableJoint>(), nullptr);
  EXPECT_LT(Vector3::Distance(ball->transform()->position(), hand->TransformPoint({0.35f, 0, 0})), 0.05f);
  EXPECT_EQ(r.balance->state(), BalanceState::Puppet);
}

TEST(Ragdoll, RigEventsBindFromSceneFiles) {
  test::TestContext ctx;
  ctx.LoadFixture("ragdoll_events");
  GameObject* go = GameObject::Find("Runner");
  ASSERT_NE(go, nullptr);
  auto* balance = go->GetComponent<BalanceBehaviour>();
  auto* sink = GameObject::Find("Listener")->GetComponent<RigEventSink>();
  ASSERT_EQ(balance->onLoseBalance.size(), 1u);
  ctx.Frames(2);
  // The state is set by hand and the count read without a frame between, so the event must reach
  // the listener within the call itself.
  balance->SetState(BalanceState::Unpinned);
  EXPECT_EQ(sink->lost, 1);
  balance->SetState(BalanceState::Puppet);
  EXPECT_EQ(sink->up, 1);
  // A binding naming an operation nobody has is reported, not crashed on.
  balance->onGetUp[0].operation = "NoSuchOp";
  // Goes down and up once more so that the get-up event is raised with the changed binding.
  balance->SetState(BalanceState::Unpinned);
  balance->SetState(BalanceState::Puppet);
  EXPECT_TRUE(ctx.log().Contains("NoSuchOp"));
}

}  // namespace
}  // namespace endzone
