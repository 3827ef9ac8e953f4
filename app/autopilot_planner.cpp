#include "app/autopilot_planner.h"

#include <cmath>

namespace endzone {

float DistanceToSegment(Vector3 p, Vector3 a, Vector3 b) {
  Vector3 ab = b - a;
  float len2 = ab.sqrMagnitude();
  float t = len2 > 1e-8f ? Mathf::Clamp01(Vector3::Dot(p - a, ab) / len2) : 0.0f;
  return Vector3::Distance(p, a + ab * t);
}

namespace {

// The smallest gap between the runner walking along `dir` and any obstacle,
// over the look-ahead. Negative means a hit.
float WorstGap(const PlanInput& in, Vector3 dir) {
  float worst = INFINITY;
  for (int k = 0; k < kPlanSteps; ++k) {
    Vector3 p = in.position + dir * (in.speed * kPlanStepSeconds * float(k));
    if (std::fabs(p.x) > in.halfWidth) worst = std::min(worst, in.halfWidth - std::fabs(p.x));
    for (const ObstacleTrack& o : in.obstacles) {
      Vector3 a = o.a[size_t(k)], b = o.b[size_t(k)];
      a.y = b.y = p.y;  // heights do not matter to a runner on the ground... unless it swings above him
      float gap = DistanceToSegment(p, a, b) - o.radius - in.clearance;
      worst = std::min(worst, gap);
    }
  }
  return worst;
}

Vector3 Flat(Vector3 v) {
  return Vector3{v.x, 0.0f, v.z}.normalized();
}

}  // namespace

Plan PlanDirection(const PlanInput& in) {
  Vector3 toGoal = Flat(in.goal - in.position);
  if (toGoal == Vector3::zero()) return {};
  // Straight on first, then ever wider detours, alternating sides.
  static constexpr float kAngles[] = {0, 15, -15, 30, -30, 45, -45, 60, -60, 80, -80};
  Plan best{Vector3::zero(), true};
  float bestGap = WorstGap(in, Vector3::zero());  // waiting
  if (bestGap >= 0.0f) best.blocked = false;
  for (float angle : kAngles) {
    Vector3 dir = Quaternion::AngleAxis(angle, Vector3::up()) * toGoal;
    float gap = WorstGap(in, dir);
    if (gap >= 0.0f) return {dir, false};
    // Nothing free yet: remember the least bad move unless waiting is safe.
    if (best.blocked && gap > bestGap) {
      bestGap = gap;
      best.direction = dir;
    }
  }
  return best;
}

Vector2 StickFor(Vector3 worldDirection, float steeringYawDegrees) {
  Vector3 local = Quaternion::AngleAxis(-steeringYawDegrees, Vector3::up()) * Flat(worldDirection);
  // Forward: z = v + 0.05|h| and x = h - 0.05|z|, solved for h and v.
  float h = local.x + 0.05f * std::fabs(local.z);
  float v = local.z - 0.05f * std::fabs(h);
  Vector2 stick{h, v};
  float m = std::max(std::fabs(stick.x), std::fabs(stick.y));
  return m > 1.0f ? stick / m : stick;
}

}  // namespace endzone
