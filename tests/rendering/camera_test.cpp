/*
 * Checks that a camera's projection, its inverse and its picking ray agree with one another, using
 * a raised camera tilted down at the origin.
 */
#include <gtest/gtest.h>

#include "platform/rendering.h"
#include "tests/test_context.h"

namespace endzone {
namespace {

TEST(Camera, WorldToScreenAndBackRoundTrip) {
  test::TestContext ctx;
  GameObject* go = GameObject::Create("Cam");
  // Camera::main() finds the camera by this tag.
  go->tag = "MainCamera";
  Camera* cam = go->AddComponent<Camera>();
  go->transform()->SetPosition({0, 5, -10});
  go->transform()->LookAt(Vector3{0, 0, 0});
  ASSERT_EQ(Camera::main(), cam);

  Vector3 centre = cam->WorldToScreenPoint({0, 0, 0});
  // The camera looks at the origin, so it lands mid-screen: 640, 360 on a 1280 by 720 view. z is
  // the depth in world units, sqrt(5^2 + 10^2) = 11.18.
  EXPECT_NEAR(centre.x, 640, 0.5f);
  EXPECT_NEAR(centre.y, 360, 0.5f);
  EXPECT_NEAR(centre.z, std::sqrt(125.0f), 1e-3f);

  for (Vector3 p : {Vector3{3, 1, 2}, Vector3{-4, 0, 5}, Vector3{0, 2, -3}}) {
    Vector3 s = cam->WorldToScreenPoint(p);
    // The depth kept in s.z is what makes the way back unique.
    Vector3 back = cam->ScreenToWorldPoint(s);
    EXPECT_NEAR((back - p).magnitude(), 0, 1e-3f) << p.x << "," << p.y << "," << p.z;
    Ray r = cam->ScreenPointToRay(s);
    Vector3 toP = (p - r.origin).normalized();
    EXPECT_GT(Vector3::Dot(toP, r.direction), 0.9999f);
  }
  // Right of the camera is right on the screen, up is up.
  EXPECT_GT(cam->WorldToScreenPoint({1, 0, 0}).x, 640);
  EXPECT_GT(cam->WorldToScreenPoint({0, 1, 0}).y, centre.y);
}

}  // namespace
}  // namespace endzone
