// The stadium's colliders as a body meets them: a limb pushed into a
// sideline wall comes back out onto the field, never under it. The walls
// once stood on the field's top, so the shortest way out of one was down,
// into the gap beside the field's edge, and lying chasers sank there.
//
// The field of play is closed: walls along the sidelines and behind the end
// lines, as high as the lid over them. The runner slides along them, and a
// body thrown at them stays on the field, out of the stands (which begin
// 2.5 m past the sidelines) and out of the sky beyond the end lines.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/engine/scene_loader.h"
#include "platform/physics.h"
#include "tests/player/player_world.h"
#include "tests/test_context.h"

namespace endzone::test {
namespace {

TEST(Stadium, ALimbPushedIntoASidelineComesBackOntoTheField) {
  TestContext ctx(1, ENDZONE_CONTENT_DIR);
  ASSERT_TRUE(InstantiatePrefab("Stadium", Vector3::zero(), Quaternion::identity()));
  struct Case {
    float x, y;  // the limb's centre, inside the wall (its inner face is at |x| = 15)
  };
  for (const Case c : {Case{15.12f, 0.04f}, Case{-15.12f, 0.04f}, Case{15.2f, 0.3f}}) {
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
    EXPECT_LT(std::fabs(at.x), 15.0f);
    EXPECT_GT(at.y, 0.0f);
    Object::Destroy(limb);
    ctx.Frames(1);
  }
}

// The inner faces of the walls: the sidelines' paint, the end zones' backs.
constexpr float kSideline = 15.0f;
constexpr float kEndLine = 60.0f;
// How far a part may press into a wall: the runner's swinging hands (he
// keeps his waist 0.4 m off it), a thrown limb before the wall pushes it out.
constexpr float kLimbMargin = 0.5f;

// The player prefab in the stadium, the finish zone out of reach so that
// running at the far end line wins nothing.
struct StadiumRun {
  PlayerWorld w;
  StadiumRun() {
    EXPECT_TRUE(InstantiatePrefab("Stadium", Vector3::zero(), Quaternion::identity()));
    w.finish->transform()->SetPosition({0, 0, 500});
    w.ctx.Frames(1);
  }
  void Place(Vector3 at) {
    w.rig().Teleport(at, Quaternion::identity(), true);
    w.ctx.Frames(2);
  }
  // Every part of the runner's rig, the farthest across and along.
  Vector3 Reach() {
    Vector3 far;
    for (int b = 0; b < kBoneCount; ++b)
      if (const Rigidbody* body = w.rig().body(Bone(b))) {
        const Vector3 p = body->worldCenterOfMass();
        far = Vector3::Max(far, {std::fabs(p.x), p.y, std::fabs(p.z)});
      }
    return far;
  }
  float Lowest() {
    float low = 1e9f;
    for (int b = 0; b < kBoneCount; ++b)
      if (const Rigidbody* body = w.rig().body(Bone(b))) low = std::min(low, body->worldCenterOfMass().y);
    return low;
  }
};

// Driven at a wall, the runner stops at it and slides along what is left of
// his push; nothing of him passes it, whichever wall and however he meets it.
TEST(Stadium, TheRunnerDrivenAtAWallStopsAtItAndSlidesAlong) {
  struct Case {
    const char* wall;
    Vector3 start;
    float h, v;      // the stick
    Vector3 slides;  // the way he must still be moving along the wall (zero: pinned in a corner)
  } cases[] = {
      {"left sideline, square on", {-12, 0, 0}, -1, 0, {0, 0, 1}},  // a sideways push has a little forward
      {"right sideline, square on", {12, 0, 0}, 1, 0, {0, 0, 1}},
      {"left sideline, at 30 degrees", {-13, 0, 0}, -0.5f, 0.87f, {0, 0, 1}},
      {"far end line", {3, 0, 54}, 0, 1, {}},
      {"near end line", {-3, 0, -54}, 0, -1, {}},
      {"near end line, slanting right", {0, 0, -56}, 0.5f, -0.87f, {1, 0, 0}},
      {"far right corner", {12, 0, 56}, 0.7f, 0.7f, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wall);
    StadiumRun run;
    run.Place(c.start);
    run.w.Hold(c.h, c.v);
    Vector3 before;
    float farX = 0, farZ = 0, limbX = 0, limbZ = 0;
    for (int i = 0; i < 60 * 4; ++i) {  // 4 s: every wall is reached within 2
      if (i == 60 * 3) before = run.w.position();
      run.w.ctx.Frames(1);
      const Vector3 p = run.w.position();
      farX = std::max(farX, std::fabs(p.x));
      farZ = std::max(farZ, std::fabs(p.z));
      const Vector3 reach = run.Reach();
      limbX = std::max(limbX, reach.x);
      limbZ = std::max(limbZ, reach.z);
    }
    EXPECT_LE(farX, kSideline - 0.35f) << "his waist keeps off the sidelines";
    EXPECT_LE(farZ, kEndLine - 0.35f) << "and off the end lines";
    EXPECT_LT(limbX, kSideline + kLimbMargin) << "a limb through a sideline";
    EXPECT_LT(limbZ, kEndLine + kLimbMargin) << "a limb over an end line";
    const Vector3 moved = run.w.position() - before;  // over the last second, at the wall
    if (c.slides == Vector3::zero())
      EXPECT_LT(moved.magnitude(), 0.05f) << "pinned where the walls meet";
    else
      EXPECT_GT(Vector3::Dot(moved, c.slides), 0.15f) << "slides on along the wall";
  }
}

// A body thrown hard at a wall, or up over it, comes down on the field: not
// in the stands, not past an end line, not into the ground.
TEST(Stadium, ABodyThrownAtAWallStaysOnTheField) {
  struct Case {
    const char* wall;
    Vector3 start, velocity;
  } cases[] = {
      {"left sideline", {-13, 0, 0}, {-14, 6, 0}}, {"right sideline, high", {13, 0, 10}, {10, 14, 2}},
      {"far end line", {0, 0, 55}, {0, 6, 14}},    {"near end line, into the corner", {-12, 0, -55}, {-10, 8, -10}},
      {"straight up", {0, 0, 0}, {0, 40, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wall);
    StadiumRun run;
    run.Place(c.start);
    run.w.rig().SwitchToActiveMode();
    run.w.balance().SetState(BalanceState::Unpinned);
    run.w.ctx.Frames(1);
    for (int b = 0; b < kBoneCount; ++b)
      if (Rigidbody* body = run.w.rig().body(Bone(b))) body->SetVelocity(c.velocity);
    float limbX = 0, limbZ = 0, top = 0, low = 1e9f;
    for (int i = 0; i < 60 * 5; ++i) {
      run.w.ctx.Frames(1);
      const Vector3 reach = run.Reach();
      limbX = std::max(limbX, reach.x);
      limbZ = std::max(limbZ, reach.z);
      top = std::max(top, reach.y);
      low = std::min(low, run.Lowest());
    }
    EXPECT_LT(limbX, kSideline + kLimbMargin) << "in the stands";
    EXPECT_LT(limbZ, kEndLine + kLimbMargin) << "past an end line";
    EXPECT_LT(top, 40.0f) << "through the lid";
    EXPECT_GT(low, -0.1f) << "into the ground";
  }
}

// Every level the stadium walls in can be won along a wall: its finish zone
// reaches from sideline to sideline and short of the far end line, and the
// runner starts clear of every wall.
TEST(Stadium, EveryLevelsFinishSpansTheFieldBetweenTheWalls) {
  TestContext ctx(1, ENDZONE_CONTENT_DIR);
  std::string error;
  ASSERT_TRUE(ctx.engine().LoadBuildList(&error)) << error;
  for (int level = 1; level <= 15; ++level) {
    SCOPED_TRACE(testing::Message() << "Level" << level);
    ASSERT_TRUE(ctx.engine().LoadSceneNow(level, &error)) << error;
    GameObject* finish = GameObject::FindWithTag("Finish");
    ASSERT_NE(finish, nullptr);
    const BoxCollider* box = finish->GetComponent<BoxCollider>();
    ASSERT_NE(box, nullptr);
    const Transform* t = finish->transform();
    const Vector3 a = t->TransformPoint(box->center - box->size * 0.5f);
    const Vector3 b = t->TransformPoint(box->center + box->size * 0.5f);
    EXPECT_LE(std::min(a.x, b.x), -kSideline);
    EXPECT_GE(std::max(a.x, b.x), kSideline);
    EXPECT_LT(std::max(a.z, b.z), kEndLine);
    GameObject* start = GameObject::Find("Player");
    ASSERT_NE(start, nullptr);
    const Vector3 p = start->transform()->position();
    EXPECT_LT(std::fabs(p.x), kSideline - 0.5f);
    EXPECT_LT(std::fabs(p.z), kEndLine - 0.5f);
  }
}

}  // namespace
}  // namespace endzone::test
