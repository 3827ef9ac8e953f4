#include "app/autopilot_pass.h"

#include "app/autopilot_planner.h"

#include <algorithm>
#include <cmath>

namespace endzone {

namespace {

float Ahead(const PassView& v, const Mate& m) {
  return m.position.z - v.carrier.z;
}

float GroundDistance(Vector3 a, Vector3 b) {
  return Vector3::Distance({a.x, 0, a.z}, {b.x, 0, b.z});
}

bool Open(const PassView& v, const Mate& m) {
  if (Ahead(v, m) < kOpenAhead) return false;
  // Open means nobody near him and nobody near the ball's way to him.
  const Vector3 from{v.carrier.x, 0, v.carrier.z}, to{m.position.x, 0, m.position.z};
  for (const Vector3& c : v.chasers) {
    const Vector3 at{c.x, 0, c.z};
    if (Vector3::Distance(at, to) < kOpenSpace || DistanceToSegment(at, from, to) < kOpenLane) return false;
  }
  return true;
}

}  // namespace

bool ShouldLiftForPass(const PassView& v) {
  if (v.passing || !v.canThrow || v.habit == PassHabit::Never) return false;
  const bool danger = (v.threat < kLiftThreat && v.threatClosing > 0.0f) || v.blocked || v.grabbed;
  if (!danger && !v.down) return false;
  for (const Mate& m : v.mates) {
    if (!m.offered) continue;
    const float d = GroundDistance(m.position, v.carrier);
    if (d <= 3.0f) continue;
    if (v.habit == PassHabit::WhenOpen) {
      if (Open(v, m) && d < kMaxPass) return true;
      continue;
    }
    if (v.down || (Ahead(v, m) >= kMinAhead && d < kMaxPass)) return true;
  }
  return false;
}

Vector3 GoalWithReceiverAhead(const PassView& v, Vector3 goal) {
  if (!v.canThrow || v.passing || v.habit == PassHabit::Never) return goal;
  // Running past a waiting team-mate within 3 units makes it join as a
  // blocker, and the next throw has no one to go to: keep a lane's width off.
  for (const Mate& m : v.mates) {
    const float ahead = Ahead(v, m), side = m.position.x - v.carrier.x;
    if (ahead > -1.0f && ahead < 8.0f && std::fabs(side) < kKeepOff) {
      Vector3 g = goal;
      g.x = m.position.x + (side > 0 ? -kKeepOff : kKeepOff);
      return g;
    }
  }
  if (v.habit != PassHabit::Plans) return goal;
  for (const Mate& m : v.mates)
    if (m.offered && Ahead(v, m) >= kMinAhead) return goal;
  const Mate* best = nullptr;
  for (const Mate& m : v.mates) {
    const float ahead = Ahead(v, m);
    // Far enough to be worth a throw, near enough to come into the window.
    if (ahead < 6.0f || ahead > 24.0f) continue;
    if (!best || ahead < Ahead(v, *best)) best = &m;
  }
  if (!best) return goal;
  // Lean towards its side of the field, not onto it: running into it makes
  // it join as a blocker instead of waiting for the ball.
  const float side = best->position.x - v.carrier.x;
  Vector3 g = goal;
  g.x = v.carrier.x + std::clamp(side * 0.5f, -3.0f, 3.0f);
  return g;
}

}  // namespace endzone
