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

TEST(AutopilotPlannerTest, StickUndoesTheSteeringFrameAndCrossTerms) {
  struct Case {
    Vector3 dir;
    float yaw;
  };
  for (Case c : {Case{{0, 0, 1}, 0}, Case{{1, 0, 0}, 0}, Case{{1, 0, 1}, 30}, Case{{-0.3f, 0, 1}, -90}}) {
    Vector2 s = StickFor(c.dir, c.yaw);
    // The locomotion's own formula, then the steering frame.
    float z = s.y + 0.05f * std::fabs(s.x);
    float x = s.x - 0.05f * std::fabs(z);
    Vector3 world = Quaternion::AngleAxis(c.yaw, Vector3::up()) * Vector3{x, 0, z};
    EXPECT_GT(Vector3::Dot(world.normalized(), c.dir.normalized()), 0.999f)
        << c.dir.x << "," << c.dir.z << " yaw " << c.yaw;
  }
}

}  // namespace
}  // namespace endzone
