// The autopilot's choice of way: straight when free, round what will be in
// the way, waiting when a crossing blocks every way.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/autopilot_planner.h"

namespace endzone {
namespace {

ObstacleTrack Still(Vector3 at, float radius) {
  ObstacleTrack t;
  t.a.fill(at);
  t.b.fill(at);
  t.radius = radius;
  return t;
}

// A bar sweeping across the runner's lane, at x from -8 to 8 over the look-ahead.
ObstacleTrack Crossing(float z) {
  ObstacleTrack t;
  for (int k = 0; k < kPlanSteps; ++k) {
    float x = -8.0f + 16.0f * float(k) / float(kPlanSteps - 1);
    t.a[size_t(k)] = {x, 0, z};
    t.b[size_t(k)] = {x, 0, z};
  }
  t.radius = 1.0f;
  return t;
}

TEST(AutopilotPlannerTest, GoesStraightWhenTheWayIsFree) {
  PlanInput in;
  in.position = {0, 0, 0};
  in.goal = {0, 0, 50};
  Plan p = PlanDirection(in);
  EXPECT_FALSE(p.blocked);
  EXPECT_NEAR(p.direction.z, 1.0f, 1e-4f);
}

TEST(AutopilotPlannerTest, DetoursRoundAStillObstacleAndStaysOnTheField) {
  std::vector<ObstacleTrack> obs = {Still({0, 0, 3}, 1.0f)};
  PlanInput in;
  in.position = {0, 0, 0};
  in.goal = {0, 0, 50};
  in.obstacles = obs;
  Plan p = PlanDirection(in);
  ASSERT_FALSE(p.blocked);
  EXPECT_GT(std::fabs(p.direction.x), 0.2f);
  EXPECT_GT(p.direction.z, 0.0f);

  // Against the right touchline the only detour left is to the left.
  in.position = {13, 0, 0};
  in.goal = {13, 0, 50};
  obs[0] = Still({13, 0, 3}, 1.0f);
  p = PlanDirection(in);
  ASSERT_FALSE(p.blocked);
  EXPECT_LT(p.direction.x, 0.0f);
}

TEST(AutopilotPlannerTest, WaitsForACrossingThatBlocksEveryWay) {
  // A wall of crossing bars just ahead: every way meets one, standing still does not.
  std::vector<ObstacleTrack> obs;
  for (float dz : {2.6f, 3.0f}) obs.push_back(Crossing(dz));
  for (float x : {-12.0f, -9.0f, -6.0f, -3.0f, 3.0f, 6.0f, 9.0f, 12.0f}) obs.push_back(Still({x, 0, 2.8f}, 1.6f));
  PlanInput in;
  in.position = {0, 0, 0};
  in.goal = {0, 0, 50};
  in.obstacles = obs;
  Plan p = PlanDirection(in);
  EXPECT_FALSE(p.blocked);
  EXPECT_EQ(p.direction, Vector3::zero());
}

// A wall is the capsule along its long side, whichever way it is turned; a
// wall across the middle sends the runner round one of its ends.
TEST(AutopilotPlannerTest, AWallIsACapsuleAlongItsLongSideAndIsRunRound) {
  struct Case {
    const char* name;
    Vector3 right, forward;
    float halfRight, halfForward;
    Vector3 a, b;
    float radius;
  } cases[] = {
      {"across the field", {1, 0, 0}, {0, 0, 1}, 3.0f, 0.4f, {-2.6f, 0, 5}, {2.6f, 0, 5}, 0.4f},
      {"turned a quarter, long side down the field",
       {0, 0, -1},
       {1, 0, 0},
       3.0f,
       0.4f,
       {0, 0, 7.6f},
       {0, 0, 2.4f},
       0.4f},
      {"longer forward than sideways", {1, 0, 0}, {0, 0, 1}, 0.5f, 2.0f, {0, 0, 3.5f}, {0, 0, 6.5f}, 0.5f},
      {"a square block: one point", {1, 0, 0}, {0, 0, 1}, 1.0f, 1.0f, {0, 0, 5}, {0, 0, 5}, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ObstacleTrack t = WallTrack({0, 0.6f, 5}, c.right, c.forward, c.halfRight, c.halfForward);
    EXPECT_NEAR(Vector3::Distance(t.a[0], c.a), 0.0f, 1e-4f);
    EXPECT_NEAR(Vector3::Distance(t.b[0], c.b), 0.0f, 1e-4f);
    EXPECT_EQ(t.a[0], t.a[kPlanSteps - 1]) << "a wall stays where it is";
    EXPECT_FLOAT_EQ(t.radius, c.radius);
  }
  std::vector<ObstacleTrack> obs = {WallTrack({0, 0, 4}, {1, 0, 0}, {0, 0, 1}, 5.0f, 0.4f)};
  PlanInput in;
  in.position = {0, 0, 0};
  in.goal = {0, 0, 50};
  in.obstacles = obs;
  const Plan p = PlanDirection(in);
  ASSERT_FALSE(p.blocked);
  EXPECT_GT(std::fabs(p.direction.x), 0.5f) << "straight on meets the wall";
}

TEST(AutopilotPlannerTest, StickUndoesTheSteeringFrameAndCrossTerms) {
  struct Case {
    Vector3 dir;
    float yaw;
  };
  for (Case c : {Case{{0, 0, 1}, 0}, Case{{1, 0, 0}, 0}, Case{{1, 0, 1}, 30}, Case{{-0.3f, 0, 1}, -90}}) {
    Vector2 s = StickFor(c.dir, c.yaw);
    // The locomotion's own formula, then the steering frame.
    float z = s.y + 0.05f * std::fabs(s.x);
    float x = s.x;
    Vector3 world = Quaternion::AngleAxis(c.yaw, Vector3::up()) * Vector3{x, 0, z};
    EXPECT_GT(Vector3::Dot(world.normalized(), c.dir.normalized()), 0.999f)
        << c.dir.x << "," << c.dir.z << " yaw " << c.yaw;
  }
}

}  // namespace
}  // namespace endzone
