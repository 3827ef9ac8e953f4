// The stadium's colliders as a body meets them: a limb pushed into a
// sideline wall comes back out onto the field, never under it. The walls
// once stood on the field's top, so the shortest way out of one was down,
// into the gap beside the field's edge, and lying chasers sank there.
#include <gtest/gtest.h>

#include "platform/engine/scene_loader.h"
#include "platform/physics.h"
#include "tests/test_context.h"

namespace endzone::test {
namespace {

TEST(Stadium, ALimbPushedIntoASidelineComesBackOntoTheField) {
  TestContext ctx(1, ENDZONE_CONTENT_DIR);
  ASSERT_TRUE(InstantiatePrefab("Stadium", Vector3::zero(), Quaternion::identity()));
  struct Case {
    float x, y;  // the limb's centre, inside the wall (its inner face is at |x| = 16)
  };
  for (const Case c : {Case{16.12f, 0.04f}, Case{-16.12f, 0.04f}, Case{16.2f, 0.3f}}) {
    SCOPED_TRACE(testing::Message() << "limb at x " << c.x << ", y " << c.y);
    GameObject* limb = GameObject::Create("Limb");
    limb->transform()->SetPosition({c.x, c.y, 0});
    limb->transform()->SetRotation(Quaternion::Euler(0, 0, 90));  // lying across the sideline
    auto* cap = limb->AddComponent<CapsuleCollider>();
    cap->radius = 0.06f;
    cap->height = 0.48f;
    limb->AddComponent<Rigidbody>()->SetMass(5);
    ctx.Seconds(1.0);
    const Vector3 at = limb->transform()->position();
    EXPECT_LT(std::fabs(at.x), 16.0f);
    EXPECT_GT(at.y, 0.0f);
    Object::Destroy(limb);
    ctx.Frames(1);
  }
}

}  // namespace
}  // namespace endzone::test
