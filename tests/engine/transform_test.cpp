// Transform poses and parenting.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/test_context.h"

namespace endzone::test {
namespace {

// Compares each axis with an absolute tolerance, because rotations leave small rounding errors.
void ExpectNear(Vector3 a, Vector3 b) {
  EXPECT_NEAR(a.x, b.x, 1e-4f);
  EXPECT_NEAR(a.y, b.y, 1e-4f);
  EXPECT_NEAR(a.z, b.z, 1e-4f);
}

TEST(TransformTest, ChildFollowsParentPoseAndScale) {
  TestContext ctx;
  Transform* parent = GameObject::Create("p")->transform();
  Transform* child = GameObject::Create("c")->transform();
  child->SetParent(parent, false);
  child->SetLocalPosition({0, 0, 1});
  parent->SetPosition({10, 0, 0});
  parent->SetRotation(Quaternion::Euler(0, 90, 0));
  parent->SetLocalScale({2, 2, 2});
  // Local (0, 0, 1) is doubled by the scale to (0, 0, 2), turned by 90 degrees to (2, 0, 0), then
  // moved by (10, 0, 0).
  ExpectNear(child->position(), {12, 0, 0});
  ExpectNear(child->forward(), {1, 0, 0});
  ExpectNear(child->InverseTransformPoint(child->position()), {0, 0, 0});
  ExpectNear(parent->InverseTransformPoint({12, 0, 0}), {0, 0, 1});
  child->SetPosition({10, 4, 0});
  // The world offset (0, 4, 0) lies on the turning axis, so only the scale matters: 4 / 2 = 2.
  ExpectNear(child->localPosition(), {0, 2, 0});
}

TEST(TransformTest, ReparentingKeepsTheWorldPoseOnlyWhenAsked) {
  TestContext ctx;
  Transform* a = GameObject::Create("a")->transform();
  Transform* b = GameObject::Create("b")->transform();
  a->SetPosition({5, 0, 0});
  b->SetPosition({1, 2, 3});
  // With true the world position stays and the local one is recomputed: 1 - 5 = -4 on x. With
  // false, as for c below, the local one stays and the world one shifts: 1 + 5 = 6.
  b->SetParent(a, true);
  ExpectNear(b->position(), {1, 2, 3});
  ExpectNear(b->localPosition(), {-4, 2, 3});
  Transform* c = GameObject::Create("c")->transform();
  c->SetPosition({1, 2, 3});
  c->SetParent(a, false);
  ExpectNear(c->position(), {6, 2, 3});
  EXPECT_EQ(a->childCount(), 2);
  // Children keep the order in which they were attached.
  EXPECT_EQ(a->GetChild(1), c);
  // A parent cannot move under its own child.
  a->SetParent(b);
  EXPECT_EQ(a->parent(), nullptr);
  EXPECT_TRUE(ctx.log().Contains("cannot become a child of its own descendant"));
}

TEST(TransformTest, LookAtRotateAndEuler) {
  TestContext ctx;
  Transform* t = GameObject::Create("t")->transform();
  // The argument is a point to face, not a direction. From the origin the two agree.
  t->LookAt(Vector3{0, 0, -5});
  ExpectNear(t->forward(), {0, 0, -1});
  ExpectNear(t->eulerAngles(), {0, 180, 0});
  t->SetRotation(Quaternion::identity());
  t->Rotate({0, 90, 0});
  ExpectNear(t->forward(), {1, 0, 0});
  ExpectNear(t->right(), {0, 0, -1});
  Quaternion q = Quaternion::Euler(30, 45, 10);
  // Different angles can describe the same rotation, so the test compares what the rotations do.
  // Forward alone would miss an error in roll; up catches it.
  ExpectNear(Quaternion::Euler(q.eulerAngles()) * Vector3::forward(), q * Vector3::forward());
  ExpectNear(Quaternion::Euler(q.eulerAngles()) * Vector3::up(), q * Vector3::up());
}

}  // namespace
}  // namespace endzone::test
