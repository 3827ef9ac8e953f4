/*
 * Pulls transforms towards the weighted mean position of their sources. A constraint joins the
 * Animation system when enabled and leaves it when disabled. Each Evaluate asks Target for the
 * mean and does nothing when the constraint is inactive or no source counts; otherwise it shifts
 * the object, turns it to face the mean, or bends a two-bone limb to reach it. Results go straight
 * into the transforms, so a constraint evaluated later reads what an earlier one wrote.
 */
#include <algorithm>
#include <cmath>

#include "platform/animation.h"
#include "platform/json.h"
#include "platform/registration.h"

namespace endzone {

template <>
struct FieldCodec<ConstraintSource> {
  static std::string Name() { return "ConstraintSource"; }
  static void Read(const Json& j, ConstraintSource& v, FieldReader& r) {
    if (!j.is_object() || !j.contains("source")) r.Fail(j, "expected {\"source\": \"id\", \"weight\": 1}");
    FieldCodec<Ref<Transform>>::Read(j["source"], v.sourceTransform, r);
    // Without a weight in the file, the value already in v stands.
    if (j.contains("weight")) FieldCodec<float>::Read(j["weight"], v.weight, r);
  }
  static void Write(const ConstraintSource& v, Json& out) {
    out = Json::object();
    FieldCodec<Ref<Transform>>::Write(v.sourceTransform, out["source"]);
    out["weight"] = v.weight;
  }
};

ENDZONE_REGISTER(Constraint, t) {
  t.Field("sources", &Constraint::sources,
          "the transforms followed, each with a weight (their share of the weighted mean)");
  t.Field("constraintActive", &Constraint::constraintActive, "the constraint applies; off leaves the object alone");
  t.Field("weight", &Constraint::weight, "0-1: 0 leaves the object alone, 1 puts it fully on the sources");
  t.Op("Activate", &Constraint::Activate, "sets `constraintActive`");
}

ENDZONE_REGISTER_DERIVED(PositionConstraint, Constraint, t) {
  t.Field("translationOffset", &PositionConstraint::translationOffset,
          "added to the sources' weighted mean position, in metres along world axes");
}

ENDZONE_REGISTER_DERIVED(LookAtConstraint, Constraint, t) {
  t.Field("roll", &LookAtConstraint::roll, "turn about the look direction, in degrees");
}

ENDZONE_REGISTER_DERIVED(TwoBoneIKConstraint, Constraint, t) {
  t.Field("upper", &TwoBoneIKConstraint::upper, "the limb's first bone (shoulder); this object when unset");
  t.Field("lower", &TwoBoneIKConstraint::lower, "the limb's middle bone (elbow)");
  t.Field("end", &TwoBoneIKConstraint::end,
          "the limb's end (hand), brought to the sources' weighted mean as far as the limb reaches");
  t.Field("bendHint", &TwoBoneIKConstraint::bendHint,
          "the direction, in world axes, the middle joint bends towards when the limb is straight");
}

// A negative index is ignored. One past the end grows the list, filling the gap with default
// sources: index 3 on a list of one gives four entries.
void Constraint::SetSource(int index, ConstraintSource s) {
  if (index < 0) return;
  if (size_t(index) >= sources.size()) sources.resize(size_t(index) + 1);
  sources[size_t(index)] = s;
}

int Constraint::AddSource(ConstraintSource s) {
  sources.push_back(s);
  return int(sources.size()) - 1;
}

void Constraint::OnEnable() {
  Engine::Get().GetSystem<Animation>()->Add(this);
}
void Constraint::OnDisable() {
  Engine::Get().GetSystem<Animation>()->Remove(this);
}

// With sources at x = 0, weight 1, and x = 8, weight 3, the mean is 24 / 4 = 6. Returns false,
// leaving out untouched, when no source has a transform and a weight above 0.
bool Constraint::Target(Vector3& out) const {
  Vector3 sum;
  float total = 0.0f;
  for (const ConstraintSource& s : sources) {
    Transform* t = s.sourceTransform.get();
    if (!t || s.weight <= 0.0f) continue;
    sum += t->position() * s.weight;
    total += s.weight;
  }
  if (total <= 0.0f) return false;
  out = sum / total;
  return true;
}

void PositionConstraint::Evaluate() {
  Vector3 target;
  if (!constraintActive || !Target(target)) return;
  Transform* t = transform();
  t->SetPosition(Vector3::LerpUnclamped(t->position(), target + translationOffset, Mathf::Clamp01(weight)));
}

void LookAtConstraint::Evaluate() {
  Vector3 target;
  if (!constraintActive || !Target(target)) return;
  Transform* t = transform();
  Vector3 dir = target - t->position();
  // A target at the object's own position gives no direction to face.
  if (dir.sqrMagnitude() < 1e-10f) return;
  // The roll, on the right, acts first, about the forward axis, so it does not change where the
  // object looks.
  Quaternion look = Quaternion::LookRotation(dir) * Quaternion::AngleAxis(roll, Vector3::forward());
  t->SetRotation(Quaternion::Slerp(t->rotation(), look, weight));
}

namespace {
float AngleBetween(Vector3 a, Vector3 b) {
  return Vector3::Angle(a, b) * Mathf::Deg2Rad;
}
}  // namespace

// The law of cosines gives the two joint angles for the wanted reach; the
// upper bone then swings the bent limb onto the target's direction.
void TwoBoneIKConstraint::Evaluate() {
  Vector3 goal;
  Transform* root = upper ? upper.get() : transform();
  Transform* mid = lower.get();
  Transform* tip = end.get();
  if (!constraintActive || !mid || !tip || !Target(goal)) return;
  Vector3 a = root->position(), b = mid->position(), c = tip->position();
  float lab = (b - a).magnitude(), lcb = (c - b).magnitude();
  if (lab < 1e-5f || lcb < 1e-5f) return;
  Vector3 t = Vector3::Lerp(c, goal, weight);
  // Kept just short of full length, so the solved limb keeps a slight bend: bones of 3 and 4 reach
  // at most 6.9993.
  float lat = Mathf::Clamp((t - a).magnitude(), 1e-4f, (lab + lcb) * 0.9999f);

  float acab0 = AngleBetween(c - a, b - a), babc0 = AngleBetween(a - b, c - b);
  // Wanted angle at the root, from the three side lengths. Bones of 3 and 4 with a reach of 5 give
  // (16 - 9 - 25) / -30 = 0.6, about 53 degrees; the middle joint below gets 90. The clamp keeps
  // rounding from pushing acos out of its domain.
  float acab1 = std::acos(Mathf::Clamp((lcb * lcb - lab * lab - lat * lat) / (-2 * lab * lat), -1.0f, 1.0f));
  float babc1 = std::acos(Mathf::Clamp((lat * lat - lab * lab - lcb * lcb) / (-2 * lab * lcb), -1.0f, 1.0f));
  Vector3 axis = Vector3::Cross(c - a, b - a);
  // A straight limb spans no plane, so the hint supplies one; if the hint is parallel to the limb
  // too, nothing moves.
  if (axis.sqrMagnitude() < 1e-8f) axis = Vector3::Cross(c - a, bendHint);
  if (axis.sqrMagnitude() < 1e-10f) return;
  axis = axis.normalized();

  Quaternion bend0 = Quaternion::AngleAxis((acab1 - acab0) * Mathf::Rad2Deg, axis);
  Quaternion bend1 = Quaternion::AngleAxis((babc1 - babc0) * Mathf::Rad2Deg, axis);
  root->SetRotation(bend0 * root->rotation());
  mid->SetRotation(bend1 * mid->rotation());
  // Read after both turns, since they move the tip; a still holds, as turning the root leaves its
  // own position alone.
  Vector3 reach = tip->position() - a;
  root->SetRotation(Quaternion::FromToRotation(reach, t - a) * root->rotation());
}

}  // namespace endzone
