#include "platform/animation.h"
#include "platform/engine/type_builder.h"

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

ENDZONE_REGISTER(PositionConstraint, t) {
  t.Field("sources", &PositionConstraint::sources);
  t.Field("constraintActive", &PositionConstraint::constraintActive);
  t.Field("weight", &PositionConstraint::weight);
  t.Field("translationOffset", &PositionConstraint::translationOffset);
  t.Op("Activate", &PositionConstraint::Activate);
}

ENDZONE_REGISTER(LookAtConstraint, t) {
  t.Field("sources", &LookAtConstraint::sources);
  t.Field("constraintActive", &LookAtConstraint::constraintActive);
  t.Field("weight", &LookAtConstraint::weight);
  t.Field("roll", &LookAtConstraint::roll);
  t.Op("Activate", &LookAtConstraint::Activate);
}

namespace {
// False when no source is live or the weights add up to nothing.
bool WeightedMean(const std::vector<ConstraintSource>& sources, Vector3& out) {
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

template <class C>
void SetSourceAt(C& c, int index, ConstraintSource s) {
  if (index < 0) return;
  if (size_t(index) >= c.sources.size()) c.sources.resize(size_t(index) + 1);
  c.sources[size_t(index)] = s;
}
}  // namespace

void PositionConstraint::SetSource(int index, ConstraintSource s) { SetSourceAt(*this, index, s); }
int PositionConstraint::AddSource(ConstraintSource s) {
  sources.push_back(s);
  return int(sources.size()) - 1;
}
void PositionConstraint::OnEnable() { Engine::Get().GetSystem<Animation>()->Add(this); }
void PositionConstraint::OnDisable() { Engine::Get().GetSystem<Animation>()->Remove(this); }
void PositionConstraint::Evaluate() {
  Vector3 target;
  if (!constraintActive || !WeightedMean(sources, target)) return;
  Transform* t = transform();
  t->SetPosition(Vector3::LerpUnclamped(t->position(), target + translationOffset, Mathf::Clamp01(weight)));
}

void LookAtConstraint::SetSource(int index, ConstraintSource s) { SetSourceAt(*this, index, s); }
int LookAtConstraint::AddSource(ConstraintSource s) {
  sources.push_back(s);
  return int(sources.size()) - 1;
}
void LookAtConstraint::OnEnable() { Engine::Get().GetSystem<Animation>()->Add(this); }
void LookAtConstraint::OnDisable() { Engine::Get().GetSystem<Animation>()->Remove(this); }
void LookAtConstraint::Evaluate() {
  Vector3 target;
  if (!constraintActive || !WeightedMean(sources, target)) return;
  Transform* t = transform();
  Vector3 dir = target - t->position();
  if (dir.sqrMagnitude() < 1e-10f) return;
  Quaternion look = Quaternion::LookRotation(dir) * Quaternion::AngleAxis(roll, Vector3::forward());
  t->SetRotation(Quaternion::Slerp(t->rotation(), look, weight));
}

}  // namespace endzone
