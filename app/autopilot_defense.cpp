/*
 * Steers the defender on a level with opponents. Active refills the opponent list, and Direction,
 * which relies on that fresh list, turns it into runners and returns a ground direction.
 * PlanDefense picks whom to meet and where, until the target's marker goes out; from then on
 * Direction steers straight at him. Target and dive carry over between frames.
 */
#include "app/autopilot_defense.h"

#include <cmath>

#include "characters/NavMeshPuppetNeutral.h"
#include "platform/engine.h"
#include "platform/navigation.h"
#include "platform/ragdoll.h"

namespace endzone {
namespace {

Vector3 Flat(Vector3 v) {
  return {v.x, 0.0f, v.z};
}

constexpr float kUncatchableLead = 1.5f;
constexpr float kDiveLead = 0.3f;

}  // namespace

DefenseAim PlanDefense(Vector3 defender, float speed, std::span<const Runner> runners) {
  DefenseAim aim;
  float best = 1e9f;
  defender = Flat(defender);
  for (size_t i = 0; i < runners.size(); ++i) {
    if (!runners[i].threatens) continue;
    const float d = Vector3::Distance(Flat(runners[i].position), defender);
    if (d < best) {
      best = d;
      aim.target = int(i);
    }
  }
  if (aim.target < 0) return aim;
  const Runner& r = runners[size_t(aim.target)];
  // Meet him: the first t with |p + v t - defender| = speed t.
  const Vector3 rel = Flat(r.position) - defender;
  const Vector3 v = Flat(r.velocity);
  // Squared, that is a t² + b t + c = 0. With rel (0, 0, 10), v (0, 0, -3) and speed 5, a = -16, b
  // = -60 and c = 100, giving roots 1.25 and -5; at t = 1.25 both stand at z = 6.25.
  const float a = Vector3::Dot(v, v) - speed * speed;
  const float b = 2.0f * Vector3::Dot(rel, v);
  const float c = Vector3::Dot(rel, rel);
  float t = -1.0f;
  // Equal speeds leave b t + c = 0, which has a meeting ahead only while he closes in (b < 0).
  if (std::fabs(a) < 1e-6f) {
    if (b < 0.0f) t = -c / b;
  } else {
    const float disc = b * b - 4.0f * a * c;
    if (disc >= 0.0f) {
      const float s = std::sqrt(disc);
      // The sign of a decides which root is the smaller, so both are compared.
      for (float root : {(-b - s) / (2.0f * a), (-b + s) / (2.0f * a)})
        if (root >= 0.0f && (t < 0.0f || root < t)) t = root;
    }
  }
  if (t < 0.0f) t = kUncatchableLead;
  aim.goal = Flat(r.position) + v * t;
  return aim;
}

bool DefensePilot::Active() {
  opponents_.clear();
  Object::FindObjectsOfType(opponents_);
  return !opponents_.empty();
}

Vector3 DefensePilot::Direction(Vector3 at, float speed) {
  runners_.clear();
  const NavMeshPuppetNeutral* dived = nullptr;
  for (NavMeshPuppetNeutral* o : opponents_) {
    Runner r;
    r.position = o->position();
    const NavMeshAgent* agent = o->agent.get();
    const RagdollRig* rig = o->pm.get();
    const GameObject* marker = o->canvasIndicator.get();
    r.velocity = agent && agent->enabled() ? agent->velocity() : Vector3::zero();
    const bool running = o->destinationPoint.get() && rig && rig->currentMode() != RagdollMode::Active;
    r.threatens = running && marker && marker->activeSelf();
    // The marker going out while he still runs starts the dive; after that the pointer match alone
    // keeps it, until he leaves the list or Reset.
    if (o == divedOn_ || (o == target_ && running && marker && !marker->activeSelf())) dived = o;
    // Pushed for every opponent, threatening or not, so aim.target also indexes opponents_.
    runners_.push_back(r);
  }
  divedOn_ = dived;
  if (dived) {
    // Into him: where he will be as the body lands.
    const NavMeshAgent* agent = dived->agent.get();
    const Vector3 ahead = agent ? agent->velocity() * kDiveLead : Vector3::zero();
    const Vector3 to = Flat(dived->position() + ahead) - Flat(at);
    return to.sqrMagnitude() < 1e-6f ? Vector3::zero() : to.normalized();
  }
  const DefenseAim aim = PlanDefense(at, speed, runners_);
  const NavMeshPuppetNeutral* target = aim.target >= 0 ? opponents_[size_t(aim.target)] : nullptr;
  if (target && target != target_)
    Debug::Log("Autopilot: defend against '", target->transform()->root()->gameObject()->name, "'");
  target_ = target;
  if (!target) return Vector3::zero();
  const Vector3 to = Flat(aim.goal) - Flat(at);
  return to.sqrMagnitude() < 1e-6f ? Vector3::zero() : to.normalized();
}

void DefensePilot::Reset() {
  target_ = divedOn_ = nullptr;
}

}  // namespace endzone
