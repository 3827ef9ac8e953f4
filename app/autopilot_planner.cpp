#include "app/autopilot_planner.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

namespace endzone {

float DistanceToSegment(Vector3 p, Vector3 a, Vector3 b) {
  Vector3 ab = b - a;
  float len2 = ab.sqrMagnitude();
  float t = len2 > 1e-8f ? Mathf::Clamp01(Vector3::Dot(p - a, ab) / len2) : 0.0f;
  return Vector3::Distance(p, a + ab * t);
}

namespace {

Vector3 Flat(Vector3 v) {
  return Vector3{v.x, 0.0f, v.z}.normalized();
}

// The obstacles and pursuers the runner can meet within the look-ahead,
// whichever way he goes: the rest can only give gaps above zero, and above
// zero only the sign of a gap is ever used.
struct Reachable {
  std::array<uint16_t, 256> index;
  size_t count = 0;
  bool all = false;  // too many to list: every one is looked at
  size_t size() const { return count; }
  size_t operator[](size_t j) const { return all ? j : index[j]; }
  std::array<uint8_t, 16> pursuers;  // the first 16 are replayed, as ever
  size_t pursuerCount = 0;
};

Reachable ObstaclesInReach(const PlanInput& in) {
  const float travel = in.speed * kPlanStepSeconds * float(in.steps - 1);
  const float px = in.position.x, pz = in.position.z;
  Reachable r;
  if (in.obstacles.size() > r.index.size()) {
    r.all = true;
    r.count = in.obstacles.size();
    return r;
  }
  for (size_t i = 0; i < in.obstacles.size(); ++i) {
    const ObstacleTrack& o = in.obstacles[i];
    // A box round every sample after the first, on the ground.
    float x0 = INFINITY, x1 = -INFINITY, z0 = INFINITY, z1 = -INFINITY;
    for (size_t k = 1; k < size_t(in.steps); ++k) {
      x0 = std::min({x0, o.a[k].x, o.b[k].x});
      x1 = std::max({x1, o.a[k].x, o.b[k].x});
      z0 = std::min({z0, o.a[k].z, o.b[k].z});
      z1 = std::max({z1, o.a[k].z, o.b[k].z});
    }
    const float dx = std::max({x0 - px, 0.0f, px - x1}), dz = std::max({z0 - pz, 0.0f, pz - z1});
    if (std::sqrt(dx * dx + dz * dz) - travel - o.radius - in.clearance <= 0.0f) r.index[r.count++] = uint16_t(i);
  }
  // A pursuer runs at most its speed, then lunges at most the dive's reach
  // from where it took off.
  for (size_t i = 0; i < std::min(in.pursuers.size(), r.pursuers.size()); ++i) {
    const Pursuer& u = in.pursuers[i];
    const Vector3 from = u.diving ? u.diveFrom : u.position;
    const float run = u.speed * kPlanStepSeconds * float(in.steps - 1);
    const float d = std::hypot(from.x - px, from.z - pz);
    if (d - travel - run - kDiveReach - kPursuerRadius - in.clearance <= 0.0f)
      r.pursuers[r.pursuerCount++] = uint8_t(i);
  }
  return r;
}

// The smallest gap between the runner walking along `dir` and any obstacle,
// over the look-ahead. Negative means a hit. Once the gap is below `cutoff`
// the caller has no use for it: the replay stops there and returns it.
float WorstGap(const PlanInput& in, const Reachable& near, Vector3 dir, float cutoff) {
  float worst = INFINITY;
  // Each pursuer replayed against this way of running.
  struct Chase {
    Vector3 q, from, along;
    float diveTime;
    bool diving;
  };
  std::array<Chase, 16> chases;
  const size_t n = near.pursuerCount;
  for (size_t i = 0; i < n; ++i) {
    const Pursuer& u = in.pursuers[near.pursuers[i]];
    chases[i] = {u.position, u.diveFrom, u.diveDirection, u.diveTime, u.diving};
  }
  Vector3 p = in.position;
  // Where he stands now is the same for every way: only where he goes counts.
  for (int k = 1; k < in.steps; ++k) {
    p = p + dir * (in.speed * kPlanStepSeconds);
    for (size_t i = 0; i < n; ++i) {
      Chase& c = chases[i];
      Vector3 q{c.q.x, p.y, c.q.z};
      if (!c.diving) {
        const Vector3 lead = p + dir * kPursuerLead;
        if (Vector3::Distance(p, q) <= kPursuerJumpDistance) {
          c.diving = true;
          c.from = q;
          c.along = Flat(lead - q);
          c.diveTime = 0.0f;
        } else {
          c.q = Vector3::MoveTowards(q, lead, in.pursuers[near.pursuers[i]].speed * kPlanStepSeconds);
          worst = std::min(worst, Vector3::Distance(p, c.q) - kPursuerRadius - in.clearance);
          continue;
        }
      }
      const float reach = std::min(kDiveReach, kDiveSpeed * c.diveTime);
      Vector3 a{c.from.x, p.y, c.from.z};
      worst = std::min(worst, DistanceToSegment(p, a, a + c.along * reach) - kPursuerRadius - in.clearance);
      c.diveTime += kPlanStepSeconds;
    }
    if (std::fabs(p.x) > in.halfWidth) worst = std::min(worst, in.halfWidth - std::fabs(p.x));
    if (std::fabs(p.z) > in.halfLength) worst = std::min(worst, in.halfLength - std::fabs(p.z));
    for (size_t j = 0; j < near.size(); ++j) {
      const ObstacleTrack& o = in.obstacles[near[j]];
      Vector3 a = o.a[size_t(k)], b = o.b[size_t(k)];
      a.y = b.y = p.y;  // heights do not matter to a runner on the ground... unless it swings above him
      float gap = DistanceToSegment(p, a, b) - o.radius - in.clearance;
      worst = std::min(worst, gap);
    }
    if (worst < cutoff) return worst;
  }
  return worst;
}

}  // namespace

ObstacleTrack WallTrack(Vector3 centre, Vector3 right, Vector3 forward, float halfRight, float halfForward) {
  const Vector3 along =
      halfRight >= halfForward ? Flat(right) * (halfRight - halfForward) : Flat(forward) * (halfForward - halfRight);
  const Vector3 at{centre.x, 0.0f, centre.z};
  ObstacleTrack t;
  t.radius = std::min(halfRight, halfForward);
  t.a.fill(at - along);
  t.b.fill(at + along);
  return t;
}

Plan PlanDirection(const PlanInput& in) {
  Vector3 toGoal = Flat(in.goal - in.position);
  if (toGoal == Vector3::zero()) return {};
  // Straight on first, then ever wider detours, alternating sides.
  static constexpr float kFine[] = {0, 15, -15, 30, -30, 45, -45, 60, -60, 80, -80, 100, -100, 130, -130};
  // Turning back only ever helps against someone running at him.
  const bool chased = !in.pursuers.empty();
  std::array<float, std::size(kFine)> angles{};
  size_t angleCount = 0;
  if (in.turnStep <= 15.0f) {
    for (float a : kFine)
      if (std::fabs(a) <= (chased ? 130.0f : 80.0f)) angles[angleCount++] = a;
  } else {  // a coarser hand: whole steps either way
    angles[angleCount++] = 0.0f;
    for (float a = in.turnStep; a <= (chased ? 135.0f : 90.0f) && angleCount + 2 <= angles.size(); a += in.turnStep) {
      angles[angleCount++] = a;
      angles[angleCount++] = -a;
    }
  }
  const Reachable near = ObstaclesInReach(in);
  Plan best{Vector3::zero(), true};
  float bestGap = WorstGap(in, near, Vector3::zero(), -INFINITY);  // waiting
  if (bestGap >= 0.0f) best.blocked = false;
  for (size_t i = 0; i < angleCount; ++i) {
    const float angle = angles[i];
    Vector3 dir = Quaternion::AngleAxis(angle, Vector3::up()) * toGoal;
    // A way is taken when free; while waiting is safe nothing else counts,
    // and while it is not, only a way less bad than the best so far.
    float gap = WorstGap(in, near, dir, best.blocked ? bestGap : 0.0f);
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
  // Forward: x = h and z = v + 0.05|h|, solved for h and v.
  float h = local.x;
  float v = local.z - 0.05f * std::fabs(h);
  Vector2 stick{h, v};
  float m = std::max(std::fabs(stick.x), std::fabs(stick.y));
  return m > 1.0f ? stick / m : stick;
}

}  // namespace endzone
