#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/physics.h"
#include "platform/registration.h"
#include "tests/support/floor.h"
#include "tests/test_context.h"

namespace endzone {
namespace {

// Counts what the physics tells an object.
class ContactProbe final : public Component {
 public:
  int triggerEnters = 0, triggerExits = 0, collisionEnters = 0, collisionExits = 0, jointBreaks = 0;
  // Written on enter and not refreshed while the touch lasts, so it describes the moment of
  // impact. Until the first enter it is a default Collision.
  Collision last;

 protected:
  void OnTriggerEnter(Collider*) override { ++triggerEnters; }
  void OnTriggerExit(Collider*) override { ++triggerExits; }
  void OnCollisionEnter(const Collision& c) override {
    ++collisionEnters;
    last = c;
  }
  void OnCollisionExit(const Collision&) override { ++collisionExits; }
  void OnJointBreak(float) override { ++jointBreaks; }
};

// The floor's top is at y = 0. Tests lean on that: a centre above 0 means held, one below 0 means
// fallen through.
GameObject* Floor(int layer = 0) {
  return test::MakeFloor("Floor", 40, 40, 0, layer);
}

// The radius is 0.25, so a ball at rest on the floor has its centre at y = 0.25. Unless kinematic
// is set, gravity takes it from the first step.
GameObject* Ball(Vector3 at, int layer = 0, bool kinematic = false) {
  GameObject* go = GameObject::Create("Ball");
  go->SetLayer(layer);
  go->transform()->SetPosition(at);
  auto* rb = go->AddComponent<Rigidbody>();
  rb->SetIsKinematic(kinematic);
  go->AddComponent<SphereCollider>()->radius = 0.25f;
  return go;
}

TEST(Physics, DynamicBodyFallsAndRestsOnTheFloor) {
  test::TestContext ctx;
  Floor();
  GameObject* ball = Ball({0, 2, 0});
  auto* probe = ball->AddComponent<ContactProbe>();
  ctx.Seconds(2.0);
  EXPECT_NEAR(ball->transform()->position().y, 0.25f, 0.03f);
  // One touch, one enter: not one per step.
  EXPECT_EQ(probe->collisionEnters, 1);
  EXPECT_EQ(probe->collisionExits, 0);
  ASSERT_GT(probe->last.contactCount, 0);
  EXPECT_EQ(probe->last.gameObject->name, "Floor");
  // The floor has no Rigidbody, so the contact names its object and leaves rigidbody null. As for
  // the speed below, a fall of 1.75 m ends at about sqrt(2 * 9.81 * 1.75) = 5.9 m/s, well above
  // the bound of 3.
  EXPECT_EQ(probe->last.rigidbody, nullptr);
  EXPECT_GT(probe->last.GetContact(0).normal.y, 0.9f);  // from the floor towards the ball
  EXPECT_GT(probe->last.relativeVelocity.y, 3.0f);      // floor minus ball: the ball was falling
}

// Hears the world's contacts from outside the bodies, as the game's sound does.
struct ContactEar final : PhysicsStepListener {
  int enters = 0;
  float fastest = 0;
  void ContactEntered(Collider*, const Collision& c) override {
    ++enters;
    fastest = std::max(fastest, c.relativeVelocity.magnitude());
  }
};

// Moves its kinematic body along +X each physics step, as the obstacles do.
class Slide final : public Component {
 public:
  float speed = 5.0f;

 protected:
  // At a step of 0.02 s this is 5 * 0.02 = 0.1 m. The body is given no speed; the world has to
  // work it out from how far the Transform moved.
  void FixedUpdate() override {
    transform()->SetPosition(transform()->position() + Vector3{speed * Time::deltaTime(), 0, 0});
  }
};

TEST(Physics, AKinematicMoverHitsWithTheSpeedItIsMovedAt) {
  test::TestContext ctx;
  Floor();
  GameObject* ball = Ball({0, 0.25f, 0});
  auto* probe = ball->AddComponent<ContactProbe>();
  ContactEar ear;
  ctx.engine().GetSystem<PhysicsWorld>()->AddListener(&ear);
  ctx.Seconds(0.5);  // the ball settles on the floor
  const int settled = ear.enters;
  GameObject* mover = Ball({-3, 0.25f, 0}, 0, true);
  const float speed = mover->AddComponent<Slide>()->speed;
  // The spheres touch at 0.5 m between centres, so the mover has 2.5 m to go: 30 frames at 5 m/s,
  // with 60 as the limit. The first enter was the floor's, so the second ends the loop.
  for (int i = 0; i < 60 && probe->collisionEnters < 2; ++i) ctx.Frames(1);
  // Removed before the ASSERT, which can leave the test early. ear is declared after ctx and so is
  // destroyed before it; the world would be left with a pointer to a dead listener.
  ctx.engine().GetSystem<PhysicsWorld>()->RemoveListener(&ear);
  ASSERT_EQ(probe->collisionEnters, 2) << "the mover never reached the ball";
  EXPECT_EQ(probe->last.gameObject, mover);
  EXPECT_NEAR(probe->last.relativeVelocity.x, speed, 0.5f);  // mover minus ball
  EXPECT_EQ(ear.enters, settled + 1) << "one pair, one word to the listener";
  EXPECT_NEAR(ear.fastest, speed, 0.5f);
}

TEST(Physics, TriggerEntersOncePerEntry) {
  test::TestContext ctx;
  GameObject* zone = GameObject::Create("Zone");
  auto* box = zone->AddComponent<BoxCollider>();
  box->size = {2, 2, 2};
  box->isTrigger = true;
  auto* zoneProbe = zone->AddComponent<ContactProbe>();
  // A kinematic mover, as the game's ball and characters' roots are.
  GameObject* mover = Ball({-5, 0, 0}, 0, true);
  auto* moverProbe = mover->AddComponent<ContactProbe>();
  // Six frames are 0.1 s, or five steps, so an overlap begun or ended by the jump is noticed
  // before the counts are read.
  auto moveTo = [&](float x) {
    mover->transform()->SetPosition({x, 0, 0});
    ctx.Frames(6);
  };
  moveTo(-5);
  EXPECT_EQ(zoneProbe->triggerEnters, 0);
  moveTo(0);
  moveTo(0.2f);  // still inside
  EXPECT_EQ(zoneProbe->triggerEnters, 1);
  EXPECT_EQ(moverProbe->triggerEnters, 1);
  moveTo(5);
  EXPECT_EQ(zoneProbe->triggerExits, 1);
  moveTo(0);
  EXPECT_EQ(zoneProbe->triggerEnters, 2);
  EXPECT_EQ(zoneProbe->collisionEnters, 0);
}

// A body's own trigger around its solid collider hears what comes into it,
// never the body itself.
TEST(Physics, ABodysOwnTriggerHearsOthersNotItself) {
  test::TestContext ctx;
  GameObject* mover = Ball({0, 0, 0}, 0, true);
  auto* sense = mover->AddComponent<BoxCollider>();
  sense->size = {2, 2, 2};
  sense->isTrigger = true;
  auto* probe = mover->AddComponent<ContactProbe>();
  ctx.Frames(6);
  EXPECT_EQ(probe->triggerEnters, 0);
  // At 0.6 m the two solid spheres, 0.25 each, stay apart, while the newcomer lies within the
  // box's half width of 1.
  Ball({0.6f, 0, 0}, 0, true);
  ctx.Frames(6);
  EXPECT_EQ(probe->triggerEnters, 1);
}

// Trigger volumes with no body between them are never paired (they would
// hear nothing of each other), so a pile of them costs one pair each with
// what moves through; a crowd of bodies that Bullet must test pair by pair
// is refused, once, as content that cannot run.
TEST(Physics, OverlappingTriggersPairOnlyWithBodiesAndACrowdIsToldOnce) {
  test::TestContext ctx;
  // Paired with one another, 400 boxes in one spot would make 400 * 399 / 2 = 79800 pairs. With
  // the one body they make 400.
  for (int i = 0; i < 400; ++i) {
    auto* box = GameObject::Create("Zone")->AddComponent<BoxCollider>();
    box->size = {2, 2, 2};
    box->isTrigger = true;
  }
  GameObject* mover = Ball({-5, 0, 0}, 0, true);
  auto* probe = mover->AddComponent<ContactProbe>();
  ctx.Frames(3);
  mover->transform()->SetPosition({0, 0, 0});
  ctx.Frames(3);
  EXPECT_EQ(probe->triggerEnters, 400) << "every volume still hears the body";
  EXPECT_EQ(ctx.log().Count("Physics: "), 0);
  EXPECT_FALSE(ctx.engine().loadError());

  // Here each volume belongs to a body, so the volumes do pair: 100 bodies in one spot make 100 *
  // 99 / 2 = 4950 pairs. At x = 10 they stay clear of the 400 zones.
  for (int i = 0; i < 100; ++i) {
    GameObject* go = Ball({10, 0, 0}, 0, true);
    auto* box = go->AddComponent<BoxCollider>();
    box->size = {2, 2, 2};
    box->isTrigger = true;
  }
  ctx.Frames(3);
  EXPECT_EQ(ctx.log().Count("Physics: "), 1);
  EXPECT_TRUE(ctx.log().Contains("pairs of colliders overlap"));
  ASSERT_TRUE(ctx.engine().loadError()) << "the run ends as for a broken file";
}

TEST(Physics, ABodySentOutOfTheWorldIsToldOnce) {
  test::TestContext ctx;
  Floor();
  GameObject* near = Ball({0, 2, 0});
  GameObject* away = Ball({0, 0, 0}, 0, true);
  ctx.Seconds(1.1);
  EXPECT_EQ(ctx.log().Count("beyond the world"), 0);
  // Three places, 5000, 10000 and 15000 m out, with over a second at each, must still give a
  // single line.
  for (int i = 0; i < 3; ++i) {
    away->transform()->SetPosition({0, 0, 5000.0f * float(i + 1)});
    ctx.Seconds(1.1);
  }
  EXPECT_EQ(ctx.log().Count("beyond the world"), 1);
  EXPECT_TRUE(ctx.log().Contains("Physics: \"Ball\" in scene"));
  EXPECT_LT(near->transform()->position().y, 1.0f);
}

TEST(Physics, ChildColliderEventsReachTheBodyObject) {
  test::TestContext ctx;
  Floor();
  // The parent has the Rigidbody and no collider, the child has the collider and no Rigidbody; one
  // contact must reach both.
  GameObject* body = GameObject::Create("Body");
  body->transform()->SetPosition({0, 1, 0});
  body->AddComponent<Rigidbody>();
  auto* bodyProbe = body->AddComponent<ContactProbe>();
  GameObject* part = GameObject::Create("Part");
  part->transform()->SetParent(body->transform(), false);
  part->transform()->SetLocalPosition({0, -0.3f, 0});
  part->AddComponent<SphereCollider>()->radius = 0.2f;
  auto* partProbe = part->AddComponent<ContactProbe>();
  ctx.Seconds(1.5);
  EXPECT_EQ(partProbe->collisionEnters, 1);
  EXPECT_EQ(bodyProbe->collisionEnters, 1);
  EXPECT_EQ(part->GetComponent<SphereCollider>()->attachedRigidbody(), body->GetComponent<Rigidbody>());
  EXPECT_NEAR(part->transform()->position().y, 0.2f, 0.03f);
}

TEST(Physics, LayerMatrixBlocksAndAllowsPairs) {
  struct Case {
    int floorLayer, ballLayer;
    bool ignore;
    bool rests;
  } cases[] = {
      {0, 0, false, true},  {0, 8, true, false},
      {8, 8, true, false},  {8, 8, false, true},  // the game turns 8 with 8 back on at start-up
      {9, 10, true, false}, {9, 11, false, true},
  };
  for (const Case& c : cases) {
    test::TestContext ctx;
    Physics::IgnoreLayerCollision(8, 8, true);  // start from a matrix with a hole, as shipped scenes do
    Physics::IgnoreLayerCollision(c.floorLayer, c.ballLayer, c.ignore);
    EXPECT_EQ(Physics::GetIgnoreLayerCollision(c.ballLayer, c.floorLayer), c.ignore);
    Floor(c.floorLayer);
    GameObject* ball = Ball({0, 1, 0}, c.ballLayer);
    ctx.Seconds(1.0);
    float y = ball->transform()->position().y;
    // After a second the outcomes lie far apart: a held ball is at 0.25, a free one near 1 - 9.81
    // / 2 = -3.9, so 0 divides them.
    EXPECT_EQ(y > 0.0f, c.rests) << "layers " << c.floorLayer << "/" << c.ballLayer << " ignore " << c.ignore << " y "
                                 << y;
  }
}

TEST(Physics, LayerSwitchAppliesToPairsAlreadyTouching) {
  test::TestContext ctx;
  Floor(8);
  GameObject* ball = Ball({0, 0.5f, 0}, 8);
  ctx.Seconds(0.5);
  ASSERT_GT(ball->transform()->position().y, 0.2f);
  // The ball is already resting, so the contact made under the old matrix must be dropped too;
  // applying the change to new pairs alone would leave it lying there.
  Physics::IgnoreLayerCollision(8, 8, true);
  ctx.Seconds(0.5);
  EXPECT_LT(ball->transform()->position().y, 0.0f);
}

TEST(Physics, IgnoreCollisionHoldsUntilLifted) {
  test::TestContext ctx;
  GameObject* floor = Floor();
  GameObject* ball = Ball({0, 0.5f, 0});
  auto* probe = ball->AddComponent<ContactProbe>();
  ctx.Frames(1);
  Physics::IgnoreCollision(ball->GetComponent<Collider>(), floor->GetComponent<Collider>());
  ctx.Seconds(0.4);
  EXPECT_LT(ball->transform()->position().y, 0.0f);
  EXPECT_EQ(probe->collisionEnters, 0);
  // A second ball still lands.
  GameObject* other = Ball({2, 0.5f, 0});
  ctx.Seconds(1.0);
  EXPECT_GT(other->transform()->position().y, 0.2f);
}

TEST(Physics, RaycastHonoursMaskAndDistance) {
  test::TestContext ctx;
  Floor(0);
  GameObject* wall = GameObject::Create("Wall");
  wall->SetLayer(9);
  wall->transform()->SetPosition({0, 1, 5});
  wall->AddComponent<BoxCollider>()->size = {4, 2, 1};
  GameObject* zone = GameObject::Create("Zone");
  zone->transform()->SetPosition({0, 1, 2});
  auto* zb = zone->AddComponent<BoxCollider>();
  zb->isTrigger = true;
  zone->SetLayer(3);
  // The wall at z = 5 is 1 deep, so a ray from 0 meets it at 4.5; the zone's default box at z = 2
  // is met at 1.5. The {0, -2, 0} ray must report 3, not 1.5: distance does not count in lengths
  // of dir.
  struct Case {
    Vector3 origin, dir;
    float maxDistance;
    int mask;
    bool hitTriggers;
    const char* expect;  // nullptr: no hit
    float distance;
  } cases[] = {
      {{0, 1, 0}, {0, 0, 1}, 100, Physics::AllLayers, false, "Wall", 4.5f},
      {{0, 1, 0}, {0, 0, 1}, 4.0f, Physics::AllLayers, false, nullptr, 0},  // too short
      {{0, 1, 0}, {0, 0, 1}, 100, 1 << 0, false, nullptr, 0},               // wall's layer masked out
      {{0, 1, 0}, {0, 0, 1}, 100, Physics::AllLayers, true, "Zone", 1.5f},  // triggers hit by default
      {{0, 1, 0}, {0, 0, 1}, 100, ~(1 << 3), true, "Wall", 4.5f},
      {{0, 3, 0}, {0, -2, 0}, 100, Physics::AllLayers, false, "Floor", 3.0f},  // direction need not be unit
      {{0, 3, 0}, {0, -1, 0}, 100, 1 << 9, false, nullptr, 0},
  };
  for (const Case& c : cases) {
    RaycastHit hit;
    bool got = Physics::Raycast(c.origin, c.dir, hit, c.maxDistance, c.mask, c.hitTriggers);
    ASSERT_EQ(got, c.expect != nullptr) << (c.expect ? c.expect : "none") << " mask " << c.mask;
    if (!got) continue;
    EXPECT_EQ(hit.collider->gameObject()->name, c.expect);
    EXPECT_NEAR(hit.distance, c.distance, 1e-3f);
  }
}

// A swept sphere stops its radius short of what it meets, a ray would miss
// what the sphere grazes, and one that starts touching reports at once.
TEST(Physics, SphereCastStopsItsRadiusShortAndHonoursMask) {
  test::TestContext ctx;
  GameObject* wall = GameObject::Create("Wall");
  wall->SetLayer(12);
  wall->transform()->SetPosition({0, 1, 5});
  wall->AddComponent<BoxCollider>()->size = {4, 2, 1};  // its near face at z = 4.5
  GameObject* zone = GameObject::Create("Zone");
  zone->transform()->SetPosition({0, 1, 2});
  zone->AddComponent<BoxCollider>()->isTrigger = true;
  struct Case {
    Vector3 origin, dir;
    float radius, maxDistance;
    int mask;
    bool hitTriggers;
    const char* expect;  // nullptr: no hit
    float distance;
    Vector3 normal;
  } cases[] = {
      {{0, 1, 0}, {0, 0, 1}, 0.4f, 100, Physics::AllLayers, false, "Wall", 4.1f, {0, 0, -1}},
      {{0, 1, 0}, {0, 0, 1}, 0.4f, 4.0f, Physics::AllLayers, false, nullptr, 0, {}},  // too short
      {{0, 1, 0}, {0, 0, 1}, 0.4f, 100, ~(1 << 12), false, nullptr, 0, {}},           // wall's layer masked out
      {{0, 1, 0}, {0, 0, 1}, 0.4f, 100, Physics::AllLayers, true, "Zone", 1.1f, {0, 0, -1}},
      // Beside the wall, where a ray would pass: the sphere meets its edge.
      {{2.2f, 1, 0}, {0, 0, 1}, 0.4f, 100, Physics::AllLayers, false, "Wall", 4.154f, {0.5f, 0, -0.866f}},
      {{0, 1, 4.1f}, {0, 0, 1}, 0.4f, 1, Physics::AllLayers, false, "Wall", 0.0f, {0, 0, -1}},  // starts touching
      {{0, 1, 4.1f}, {1, 0, 0}, 0.4f, 1, 1 << 12, false, nullptr, 0, {}},  // along the face it touches
      {{0, 1, 4.25f}, {0, 0, 1}, 0.4f, 1, Physics::AllLayers, false, "Wall", 0.0f, {0, 0, -1}},  // starts inside
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.origin.x << "," << c.origin.z << " along " << c.dir.x << ","
                                    << c.dir.z << " mask " << c.mask);
    RaycastHit hit;
    bool got = Physics::SphereCast(c.origin, c.radius, c.dir, hit, c.maxDistance, c.mask, c.hitTriggers);
    ASSERT_EQ(got, c.expect != nullptr);
    if (!got) continue;
    EXPECT_EQ(hit.collider->gameObject()->name, c.expect);
    EXPECT_NEAR(hit.distance, c.distance, 0.02f);
    EXPECT_GT(Vector3::Dot(hit.normal, c.normal), 0.99f);
  }
}

// The pointers own nothing, and joint is dead once it has broken. Tests then ask load for the
// component instead of using joint.
struct JointRig {
  GameObject* anchor;
  GameObject* load;
  ConfigurableJoint* joint;
  ContactProbe* probe;
};

// Welds a load to a kinematic body beside it. The joint's anchor is -0.35 in the load's own space
// and the load is at x = 0.35, so the two meet at the Anchor's centre. The spheres of 0.1 keep a
// gap of 0.15, leaving the joint as the sole support.
JointRig Hang(float loadMass) {
  JointRig r;
  r.anchor = GameObject::Create("Anchor");
  r.anchor->transform()->SetPosition({0, 5, 0});
  r.anchor->AddComponent<Rigidbody>()->SetIsKinematic(true);
  r.anchor->AddComponent<SphereCollider>()->radius = 0.1f;
  r.load = GameObject::Create("Hand");
  r.load->transform()->SetPosition({0.35f, 5, 0});
  r.load->AddComponent<Rigidbody>()->SetMass(loadMass);
  r.load->AddComponent<SphereCollider>()->radius = 0.1f;
  r.probe = r.load->AddComponent<ContactProbe>();
  r.joint = r.load->AddComponent<ConfigurableJoint>();
  r.joint->connectedBody = r.anchor->GetComponent<Rigidbody>();
  r.joint->anchor = {-0.35f, 0, 0};
  // With the angular axes free the load would swing down about the anchor, and its height would
  // not stay at 5.
  for (auto* m : {&r.joint->xMotion, &r.joint->yMotion, &r.joint->zMotion, &r.joint->angularXMotion,
                  &r.joint->angularYMotion, &r.joint->angularZMotion})
    *m = ConfigurableJointMotion::Locked;
  r.joint->breakForce = 5000;
  r.joint->breakTorque = 5000;
  return r;
}

TEST(Physics, JointHoldsALightPullAndBreaksUnderAStrongOne) {
  test::TestContext ctx;
  JointRig r = Hang(2.0f);
  ctx.Seconds(1.0);
  ASSERT_TRUE(r.load->GetComponent<ConfigurableJoint>());
  EXPECT_NEAR(r.load->transform()->position().y, 5.0f, 0.05f);
  EXPECT_NEAR(r.joint->currentForce().magnitude(), 2.0f * 9.81f, 3.0f);
  // A pull of 1000 N holds, one of 20000 N does not.
  for (int i = 0; i < 10; ++i) {
    // Given again for each frame because a force lasts one step. With fewer steps than frames two
    // may add up in one step, and 2000 N is still under breakForce.
    r.load->GetComponent<Rigidbody>()->AddForce({1000, 0, 0});
    ctx.Frames(1);
  }
  ASSERT_TRUE(r.load->GetComponent<ConfigurableJoint>());
  EXPECT_EQ(r.probe->jointBreaks, 0);
  r.load->GetComponent<Rigidbody>()->AddForce({20000, 0, 0});
  ctx.Frames(3);
  EXPECT_EQ(r.probe->jointBreaks, 1);
  EXPECT_EQ(r.load->GetComponent<ConfigurableJoint>(), nullptr);
  ctx.Seconds(0.5);
  EXPECT_LT(r.load->transform()->position().y, 4.5f);  // falls free
}

TEST(Physics, JointWithZeroBreakForceBreaksOnTheNextStep) {
  test::TestContext ctx;
  JointRig r = Hang(2.0f);
  ctx.Seconds(0.5);
  ASSERT_TRUE(r.load->GetComponent<ConfigurableJoint>());
  // Noted because a frame can pass without a step: the loop below ends on the first frame that has
  // one.
  const uint64_t step = ctx.engine().GetSystem<PhysicsWorld>()->stepCount();
  r.joint->SetBreakForce(0);
  while (ctx.engine().GetSystem<PhysicsWorld>()->stepCount() == step) ctx.Frames(1);
  EXPECT_EQ(r.probe->jointBreaks, 1);
  ctx.Frames(1);
  EXPECT_EQ(r.load->GetComponent<ConfigurableJoint>(), nullptr);
}

// A hand's trigger on a child, off at first, then switched on and off while
// the hand hangs by its joint: the trigger is an object of its own, and the
// hand stays in the world, held and then let go as before.
TEST(Physics, ATriggerOnABodysChildComesAndGoesWithoutTheBody) {
  test::TestContext ctx;
  JointRig r = Hang(2.0f);
  GameObject* reach = GameObject::Create("Reach");
  reach->transform()->SetParent(r.load->transform(), false);
  auto* sphere = reach->AddComponent<SphereCollider>();
  sphere->radius = 0.3f;
  sphere->isTrigger = true;
  reach->SetActive(false);  // off before its first step: its shape is made when it comes
  ctx.Seconds(0.3);
  for (int i = 0; i < 4; ++i) {
    reach->SetActive(i % 2 == 0);
    ctx.Frames(2);
  }
  ctx.Seconds(0.3);
  EXPECT_NEAR(r.load->transform()->position().y, 5.0f, 0.05f);
  r.load->GetComponent<Rigidbody>()->AddForce({20000, 0, 0});
  ctx.Seconds(0.5);
  EXPECT_EQ(r.probe->jointBreaks, 1);
  EXPECT_LT(r.load->transform()->position().y, 4.5f);
}

// The hand-over releases a grab and moves the carrier away in one go: the
// released joint must not drag the hand after him.
TEST(Physics, ReleasedJointIsNotSolvedAgain) {
  test::TestContext ctx;
  JointRig r = Hang(2.0f);
  ctx.Seconds(0.5);
  ASSERT_TRUE(r.load->GetComponent<ConfigurableJoint>());
  const Vector3 before = r.load->transform()->position();
  // Both changes come before any step. Solved once more, the joint would pull the hand towards an
  // anchor 10 m off; let go, the hand falls about 9.81 * 0.02 * 0.02 = 0.004 m in a step and
  // reaches 0.2 m/s, inside both bounds.
  r.joint->SetBreakForce(0);
  r.anchor->transform()->SetPosition({10, 5, 0});
  PhysicsWorld* world = ctx.engine().GetSystem<PhysicsWorld>();
  const uint64_t step = world->stepCount();
  while (world->stepCount() == step) ctx.Frames(1);
  EXPECT_EQ(r.probe->jointBreaks, 1);
  EXPECT_LT(Vector3::Distance(r.load->transform()->position(), before), 0.05f);
  EXPECT_LT(r.load->GetComponent<Rigidbody>()->velocity().magnitude(), 1.0f);
}

// Props pose their kinematic bodies in Start; the first step must not read
// that as a move from where the body was built.
class PoseOnStart final : public Component {
 public:
  Vector3 to;

 protected:
  void Start() override { transform()->SetPosition(to); }
};

TEST(Physics, KinematicBodyStartsWhereItIsPutBeforeItsFirstStep) {
  test::TestContext ctx;
  GameObject* kin = Ball({0, 3, 0}, 0, true);
  kin->AddComponent<PoseOnStart>()->to = {6, 3, 0};
  // Waits 0.6 m above the place kin is put at, 0.1 m clear of touching and without gravity, so any
  // speed it gains came from kin. Read as a move, the jump of 6 m in 0.02 s would be 300 m/s.
  GameObject* probe = Ball({6, 3.6f, 0});
  probe->GetComponent<Rigidbody>()->SetUseGravity(false);
  ctx.engine().GetSystem<PhysicsWorld>()->Sync();  // built at the old pose, as a loaded scene is
  ctx.Frames(2);
  EXPECT_LT(kin->GetComponent<Rigidbody>()->velocity().magnitude(), 1e-3f);
  EXPECT_LT(probe->GetComponent<Rigidbody>()->velocity().magnitude(), 1e-3f);
  // Later moves still carry their speed.
  kin->transform()->SetPosition({6.2f, 3, 0});
  ctx.Frames(1);
  // Divided by the step of 0.02 s, giving 10 m/s; taken over a frame of 1/60 s it would be 12,
  // outside the tolerance.
  EXPECT_NEAR(kin->GetComponent<Rigidbody>()->velocity().x, 0.2f / 0.02f, 0.5f);
  // A jump no prop could make (the runner put back for the kick) is a placement.
  kin->transform()->SetPosition({66, 3, 0});
  // Waits for a step, as a frame without one could leave the earlier 10 m/s in place. Read as a
  // move, 59.8 m in a step would be 2990 m/s.
  PhysicsWorld* world = ctx.engine().GetSystem<PhysicsWorld>();
  const uint64_t step = world->stepCount();
  while (world->stepCount() == step) ctx.Frames(1);
  EXPECT_LT(kin->GetComponent<Rigidbody>()->velocity().magnitude(), 1e-3f);
}

TEST(Physics, TransformIsTheTruthForKinematicAndMovedBodies) {
  test::TestContext ctx;
  Floor();
  GameObject* kin = Ball({0, 3, 0}, 0, true);
  GameObject* dyn = Ball({5, 3, 0});
  ctx.Seconds(0.5);
  EXPECT_NEAR(kin->transform()->position().y, 3.0f, 1e-5f);  // no gravity on kinematic bodies
  // Moving a dynamic body's Transform teleports it.
  dyn->transform()->SetPosition({5, 10, 0});
  ctx.Frames(1);
  // The ball had fallen to about 1.8 before the teleport. If the body's own pose won over the
  // Transform, the frame would put it back there.
  EXPECT_GT(dyn->transform()->position().y, 9.0f);
  // A kinematic body pushes a dynamic one.
  GameObject* box = GameObject::Create("Box");
  box->transform()->SetPosition({-3, 0.5f, 0});
  box->AddComponent<Rigidbody>()->SetMass(1);
  box->AddComponent<BoxCollider>();
  ctx.Seconds(0.5);
  // The ball advances 0.1 m a frame from x = -6 to -0.1. The box's left face is at -3.5, so they
  // meet after about 23 frames and the box is carried on past -2.5.
  for (int i = 0; i < 60; ++i) {
    kin->transform()->SetPosition({-6.0f + 0.1f * float(i), 0.5f, 0});
    ctx.Frames(1);
  }
  EXPECT_GT(box->transform()->position().x, -2.5f);
}

TEST(Physics, DisabledColliderStopsColliding) {
  test::TestContext ctx;
  GameObject* floor = Floor();
  GameObject* ball = Ball({0, 0.5f, 0});
  ctx.Seconds(0.5);
  ASSERT_GT(ball->transform()->position().y, 0.2f);
  floor->GetComponent<BoxCollider>()->SetEnabled(false);
  ctx.Seconds(0.5);
  EXPECT_LT(ball->transform()->position().y, 0.0f);
}

// Chains of balls, link to link, dropped in a heap on the floor; a
// kinematic sweeper ploughs through some of them and the weakest links
// break. Where every body ends, and how many steps a second thread shared.
struct ChainsRun {
  std::vector<Vector3> positions;
  uint64_t sharedSolves = 0;
};

ChainsRun DropChains(int threads, int chains) {
  test::TestContext ctx;
  PhysicsWorld* world = ctx.engine().GetSystem<PhysicsWorld>();
  world->SetThreads(threads);
  EXPECT_EQ(world->threads(), threads);
  Floor();
  std::vector<GameObject*> balls;
  for (int c = 0; c < chains; ++c) {
    Rigidbody* previous = nullptr;
    for (int k = 0; k < 8; ++k) {
      GameObject* ball = Ball({float(c % 8) * 1.2f - 4.2f, 0.3f + 0.45f * float(k), float(c / 8) * 1.2f - 3.0f});
      balls.push_back(ball);
      Rigidbody* body = ball->GetComponent<Rigidbody>();
      if (previous) {
        auto* joint = ball->AddComponent<ConfigurableJoint>();
        joint->connectedBody = previous;
        joint->anchor = {0, -0.225f, 0};
        joint->xMotion = joint->yMotion = joint->zMotion = ConfigurableJointMotion::Locked;
        joint->angularXMotion = ConfigurableJointMotion::Limited;
        joint->breakForce = c % 3 == 0 ? 40.0f : INFINITY;
      }
      previous = body;
    }
  }
  GameObject* sweeper = Ball({-8, 0.5f, -3}, 0, true);
  sweeper->GetComponent<SphereCollider>()->radius = 1.0f;
  sweeper->AddComponent<Slide>()->speed = 4.0f;
  ctx.Seconds(3.0);
  ChainsRun run;
  for (GameObject* b : balls) run.positions.push_back(b->transform()->position());
  run.sharedSolves = world->sharedSolves();
  return run;
}

TEST(Physics, TwoSolverThreadsStepTheWorldAsOneDoes) {
  const ChainsRun one = DropChains(1, 40), two = DropChains(2, 40);
  EXPECT_EQ(one.sharedSolves, 0u);
  EXPECT_GT(two.sharedSolves, 0u) << "the second thread never took part";
  ASSERT_EQ(one.positions.size(), two.positions.size());
  for (size_t i = 0; i < one.positions.size(); ++i) {
    // To the bit: any difference grows into another game.
    EXPECT_EQ(one.positions[i].x, two.positions[i].x) << "ball " << i;
    EXPECT_EQ(one.positions[i].y, two.positions[i].y) << "ball " << i;
    EXPECT_EQ(one.positions[i].z, two.positions[i].z) << "ball " << i;
  }
  // A handful of chains is solved on the main thread alone.
  EXPECT_EQ(DropChains(2, 2).sharedSolves, 0u);
}

TEST(Physics, DumpWritesOneLinePerStep) {
  test::TempDir dir;
  {
    // The block ends the engine before the file is read, so the dump is closed and complete by
    // then.
    test::TestContext ctx;
    std::string error;
    ASSERT_TRUE(ctx.engine().GetSystem<PhysicsWorld>()->OpenDump(dir.file("dump.jsonl"), &error)) << error;
    Ball({0, 2, 0});
    ctx.Frames(6);  // 0.1 s: five steps
  }
  std::ifstream in(dir.file("dump.jsonl"));
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    Json j = Json::parse(line);
    ASSERT_EQ(j["bodies"].size(), 1u);
    EXPECT_EQ(j["bodies"][0]["name"], "Ball");
  }
  EXPECT_EQ(lines, 5);
  test::TestContext ctx;
  std::string error;
  // A missing folder is not created; the call returns false and says why.
  EXPECT_FALSE(ctx.engine().GetSystem<PhysicsWorld>()->OpenDump(dir.file("no/such/dir/dump.jsonl"), &error));
  EXPECT_NE(error.find("cannot open for writing"), std::string::npos);
}

}  // namespace
}  // namespace endzone
