// Component: lifecycle flags and the per-instance scheduling facade.
#include "platform/engine.h"

namespace endzone {

// Gives a component its enable switch, its timers and its sequences by passing itself to the
// single running Engine, which holds the actual queues. Calls by name and field lookups go through
// type_, the registered description of the component, and fail softly when it is null. The
// accessors read through gameObject_, so a component must be attached to an object before they are
// used.
Component::~Component() = default;

Transform* Component::transform() const {
  return gameObject_->transform();
}
const std::string& Component::name() const {
  return gameObject_->name;
}
const std::string& Component::tag() const {
  return gameObject_->tag;
}
bool Component::CompareTag(std::string_view t) const {
  return gameObject_->tag == t;
}

bool Component::isActiveAndEnabled() const {
  return enabled_ && gameObject_->activeInHierarchy() && !destroying_;
}

// While a scene loads or the object is inactive only the flag changes; ActivateComponent reads it
// later and decides then whether OnEnable is due.
void Component::SetEnabled(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  Engine& e = Engine::Get();
  if (e.loadingScene() || !gameObject_->activeInHierarchy() || destroying_) return;
  if (on)
    e.ActivateComponent(this);
  else
    e.DeactivateComponent(this);
}

void Component::Invoke(std::string_view op, float delay) {
  Engine::Get().ScheduleCall(this, op, detail::SecondsToTicks(delay), 0);
}

void Component::InvokeRepeating(std::string_view op, float delay, float period) {
  int64_t p = detail::SecondsToTicks(period);
  // Tested after rounding: a positive period that rounds to 0 ticks is refused too, because
  // RunCalls reads period 0 as a one-shot call.
  if (p <= 0) {
    Debug::LogError("InvokeRepeating('", op, "'): the period must be above 0, got ", period);
    return;
  }
  Engine::Get().ScheduleCall(this, op, detail::SecondsToTicks(delay), p);
}

bool Component::IsInvoking(std::string_view op) const {
  return Engine::Get().HasCall(this, op);
}
bool Component::IsInvoking() const {
  return Engine::Get().HasCall(this, {});
}
void Component::CancelInvoke(std::string_view op) {
  Engine::Get().CancelCalls(this, op);
}
void Component::CancelInvoke() {
  Engine::Get().CancelCalls(this, {});
}

Coroutine Component::StartCoroutine(Task task) {
  return Engine::Get().StartSequence(this, std::move(task));
}
void Component::StopCoroutine(Coroutine c) {
  Engine::Get().StopSequence(c);
}
void Component::StopAllCoroutines() {
  Engine::Get().StopSequences(this);
}

bool Component::CallOperation(std::string_view op, const OpArg& arg) {
  const OpInfo* info = type_ ? type_->FindOp(op) : nullptr;
  if (!info) {
    Debug::LogError(type_ ? type_->name : std::string("component"), " on '", name(), "' has no operation '", op, "'");
    return false;
  }
  if (!info->Accepts(arg)) {
    Debug::LogError(type_->name, ".", op, ": the argument does not fit the operation");
    return false;
  }
  info->call(this, arg);
  return true;
}

// The type must match exactly, with no conversion, because the caller gets an untyped pointer.
void* Component::FieldAddress(std::string_view field, std::type_index type) {
  const FieldInfo* info = type_ ? type_->FindField(field) : nullptr;
  if (!info || info->type != type || !info->address) return nullptr;
  return info->address(this);
}

}  // namespace endzone
