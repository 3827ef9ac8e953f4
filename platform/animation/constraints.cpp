#include "platform/animation.h"
#include "platform/registration.h"

namespace endzone {

template <>
struct FieldCodec<ConstraintSource> {
  static std::string Name() { return "ConstraintSource"; }
  static void Read(const Json& j, ConstraintSource& v, FieldReader& r) {
    if (!j.is_object() || !j.contains("source")) r.Fail(j, "expected {\"source\": \"id\", \"weight\": 1}");
    FieldCodec<Ref<Transform>>::Read(j["source"], v.sourceTransform, r);
    if (j.contains("weight")) FieldCodec<float>::Read(j["weight"], v.weight, r);
  }
  static Json Write(const ConstraintSource& v) {
    return Json{{"source", FieldCodec<Ref<Transform>>::Write(v.sourceTransform)}, {"weight", v.weight}};
  }
};

ENDZONE_REGISTER(Constraint, t) {
  t.Field("sources", &Constraint::sources);
  t.Field("constraintActive", &Constraint::constraintActive);
  t.Field("weight", &Constraint::weight);
  t.Op("Activate", &Constraint::Activate);
}

ENDZONE_REGISTER_DERIVED(PositionConstraint, Constraint, t) {
  t.Field("translationOffset", &PositionConstraint::translationOffset);
}

ENDZONE_REGISTER_DERIVED(LookAtConstraint, Constraint, t) {
  t.Field("roll", &LookAtConstraint::roll);
}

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
  if (dir.sqrMagnitude() < 1e-10f) return;
  Quaternion look = Quaternion::LookRotation(dir) * Quaternion::AngleAxis(roll, Vector3::forward());
  t->SetRotation(Quaternion::Slerp(t->rotation(), look, weight));
}

}  // namespace endzone
