// The autopilot's path choice: which way to push the stick so the runner
// reaches its goal without meeting a moving obstacle in the next moments.
// Pure: the autopilot gathers where things will be, this decides.
#pragma once

#include <array>
#include <span>

#include "platform/math.h"

namespace endzone {

inline constexpr int kPlanSteps = 16;            // samples ahead
inline constexpr float kPlanStepSeconds = 0.1f;  // so 1.6 s of look-ahead

// Where an obstacle will be: a capsule (a segment and a radius) at each
// sample time, in world space. A still obstacle repeats its first sample.
struct ObstacleTrack {
  std::array<Vector3, kPlanSteps> a;
  std::array<Vector3, kPlanSteps> b;
  float radius = 0.5f;
};

// A chaser on its feet: it runs at a point `lead` ahead of the runner and
// dives once within `jumpDistance`, its reach growing along the dive.
struct Pursuer {
  Vector3 position;
  float speed = 4.0f;
  bool diving = false;  // already in the air: the dive line is fixed
  Vector3 diveFrom, diveDirection;
  float diveTime = 0.0f;  // seconds since the dive started
};

inline constexpr float kPursuerLead = 1.5f;
inline constexpr float kPursuerJumpDistance = 3.0f;
inline constexpr float kPursuerRadius = 0.9f;  // arms out
inline constexpr float kDiveSpeed = 6.0f;      // how fast the reach grows, metres a second
inline constexpr float kDiveReach = 4.5f;      // the lunge on top of the run to where he was headed

struct PlanInput {
  Vector3 position;          // the runner now
  Vector3 goal;              // where it wants to be
  float speed = 4.0f;        // units a second when pushing fully
  float clearance = 0.9f;    // kept between the runner's centre and an obstacle's surface
  float halfWidth = 14.0f;   // the field: |x| beyond this is out
  float halfLength = 59.0f;  // and |z| beyond this: the walls behind the end zones
  int steps = kPlanSteps;    // samples looked ahead, 2 to kPlanSteps
  float turnStep = 15.0f;    // detours are tried in multiples of this many degrees
  std::span<const ObstacleTrack> obstacles;
  std::span<const Pursuer> pursuers;
};

struct Plan {
  Vector3 direction;     // unit, on the ground; zero when waiting is safest
  bool blocked = false;  // no free way: the direction is the least bad one
};

Plan PlanDirection(const PlanInput& in);

// A still box on the ground (a wall) as a track: the capsule along its long
// side that covers it. `right` and `forward` are its axes, the halves its
// extents along them.
ObstacleTrack WallTrack(Vector3 centre, Vector3 right, Vector3 forward, float halfRight, float halfForward);

// Distance from p to the segment ab.
float DistanceToSegment(Vector3 p, Vector3 a, Vector3 b);

// The stick values (h, v) whose steering input, turned by the steering
// frame's yaw, points along `worldDirection`. Undoes the locomotion's small
// cross terms (z = v + 0.05|h|, then x = h - 0.05|z|).
Vector2 StickFor(Vector3 worldDirection, float steeringYawDegrees);

}  // namespace endzone
