/*
 * Moves the main camera onto whichever virtual camera a director picks. Each frame CameraSystem
 * steps its enabled directors; a director first updates its enabled child cameras, then chooses
 * one from the animator's state or by priority, and cuts or blends to its pose. Poses are computed
 * before the choice, so a newly picked camera is already in place.
 */
#include "platform/camera.h"

#include <algorithm>
#include <cmath>

#include "platform/animation.h"
#include "platform/json.h"
#include "platform/registration.h"
#include "platform/rendering.h"

namespace endzone {

ENDZONE_ENUM(CameraBlendStyle, {{"Cut", 0}, {"EaseInOut", 1}})

template <>
struct FieldCodec<CameraInstruction> {
  static std::string Name() { return "CameraInstruction"; }
  static void Read(const Json& j, CameraInstruction& v, FieldReader& r) {
    if (!j.is_object() || !j.contains("state") || !j.contains("camera"))
      r.Fail(j, "expected {\"state\": \"Default\", \"camera\": \"child name\"}");
    FieldCodec<std::string>::Read(j["state"], v.state, r);
    FieldCodec<std::string>::Read(j["camera"], v.camera, r);
  }
  static void Write(const CameraInstruction& v, Json& out) { out = Json{{"state", v.state}, {"camera", v.camera}}; }
};

// These strings are the names scenes use for the fields, so changing one means changing the scenes
// that set it.
ENDZONE_REGISTER(VirtualCamera, t) {
  t.Field("priority", &VirtualCamera::priority);
  t.Field("follow", &VirtualCamera::follow);
  t.Field("lookAt", &VirtualCamera::lookAt);
  t.Field("followOffset", &VirtualCamera::followOffset);
  t.Field("lookAtOffset", &VirtualCamera::lookAtOffset);
  t.Field("lookaheadTime", &VirtualCamera::lookaheadTime);
  t.Field("lookaheadIgnoreY", &VirtualCamera::lookaheadIgnoreY);
  t.Field("damping", &VirtualCamera::damping);
}

ENDZONE_REGISTER(CameraDirector, t) {
  t.Field("follow", &CameraDirector::follow);
  t.Field("lookAt", &CameraDirector::lookAt);
  t.Field("defaultBlendStyle", &CameraDirector::defaultBlendStyle);
  t.Field("defaultBlendTime", &CameraDirector::defaultBlendTime);
  t.Field("instructions", &CameraDirector::instructions);
}

ENDZONE_SYSTEM(CameraSystem, SystemOrder::Camera);

void VirtualCamera::UpdateState(float dt, Transform* defaultFollow, Transform* defaultLookAt) {
  // The camera's own targets win over the director's. With neither, position or rotation stays as
  // the transform has it.
  Transform* f = follow ? follow.get() : defaultFollow;
  Transform* l = lookAt ? lookAt.get() : defaultLookAt;
  Transform* self = transform();
  Vector3 pos = self->position();
  if (f) {
    Vector3 want = f->position() + followOffset;
    // Closes a share of the gap that depends on elapsed time, not frame rate: with damping 0.5,
    // half a second closes about 63%. The first frame after Reset snaps into place, as there is no
    // earlier pose to ease from.
    pos = primed_ && damping > 0 && dt > 0 ? Vector3::Lerp(position_, want, 1.0f - std::exp(-dt / damping)) : want;
  }
  Quaternion rot = self->rotation();
  if (l) {
    Vector3 target = l->position();
    if (primed_ && dt > 0) {
      // Smoothed so one jerky frame does not swing the aim.
      targetVelocity_ = Vector3::Lerp(targetVelocity_, (target - lastTarget_) / dt, 0.3f);
    } else {
      // No usable previous target or no time passed, so there is no speed to measure.
      targetVelocity_ = {};
    }
    lastTarget_ = target;
    // A target moving at 8 units a second with a look-ahead of 0.25 is aimed at 2 units ahead.
    Vector3 ahead = targetVelocity_ * lookaheadTime;
    if (lookaheadIgnoreY) ahead.y = 0;
    Vector3 dir = target + lookAtOffset + ahead - pos;
    // A target at the camera's own position gives no direction, so the old rotation is kept.
    if (dir.sqrMagnitude() > 1e-8f) rot = Quaternion::LookRotation(dir);
  }
  position_ = pos;
  rotation_ = rot;
  primed_ = true;
  self->SetPositionAndRotation(pos, rot);
}

void CameraDirector::OnEnable() {
  // Registration follows enabling, so a disabled director stops moving the main camera.
  Engine::Get().GetSystem<CameraSystem>()->Add(this);
}
void CameraDirector::OnDisable() {
  Engine::Get().GetSystem<CameraSystem>()->Remove(this);
}

Animator* CameraDirector::animator() const {
  return GetComponent<Animator>();
}

const std::vector<VirtualCamera*>& CameraDirector::ChildCameras() {
  // The weak references mirror the raw pointers and are checked first: one that answers null means
  // a camera was destroyed, and the list is rebuilt before its pointer is used.
  bool stale = childRefs_.size() != children_.size() || int(children_.size()) > transform()->childCount();
  for (const Ref<VirtualCamera>& r : childRefs_) stale |= !r;
  if (stale || children_.empty()) {
    children_.clear();
    childRefs_.clear();
    for (int i = 0; i < transform()->childCount(); ++i)
      if (auto* v = transform()->GetChild(i)->gameObject()->GetComponent<VirtualCamera>()) {
        children_.push_back(v);
        childRefs_.emplace_back(v);
      }
  }
  return children_;
}

// A state shows the camera its instruction names, the last one if several match, or else the
// camera that shares the state's name. If that camera is absent or disabled, the highest priority
// wins, and the earlier child on a tie.
VirtualCamera* CameraDirector::Choose() {
  const auto& cams = ChildCameras();
  Animator* a = animator();
  std::string_view state = a ? a->GetCurrentStateName(0) : std::string_view{};
  if (!state.empty()) {
    std::string_view wanted = state;
    for (const CameraInstruction& i : instructions)
      if (i.state == state) wanted = i.camera;
    for (VirtualCamera* c : cams)
      if (c->gameObject()->name == wanted && c->isActiveAndEnabled()) return c;
  }
  VirtualCamera* best = nullptr;
  for (VirtualCamera* c : cams)
    if (c->isActiveAndEnabled() && (!best || c->priority > best->priority)) best = c;
  return best;
}

void CameraDirector::Step(float dt) {
  for (VirtualCamera* c : ChildCameras())
    if (c->isActiveAndEnabled()) c->UpdateState(dt, follow.get(), lookAt.get());
  VirtualCamera* pick = Choose();
  // With no enabled camera the main camera stays where it is.
  if (!pick) return;
  if (pick != live_.get()) {
    // The first pick has nothing to blend from, so it cuts.
    bool blend = live_ && defaultBlendStyle == CameraBlendStyle::EaseInOut && defaultBlendTime > 0;
    blendFrom_ = blend ? live_.get() : nullptr;
    blendTime_ = 0;
    blendLength_ = defaultBlendTime;
    live_ = pick;
  } else if (blendFrom_) {
    blendTime_ += dt;
  }
  // Looked up again once the old object is destroyed, as after a scene load.
  if (!mainCamera_) {
    GameObject* go = GameObject::FindWithTag("MainCamera");
    mainCamera_ = go ? go->transform() : nullptr;
  }
  Transform* cam = mainCamera_.get();
  if (!cam) return;
  Vector3 pos = pick->statePosition();
  Quaternion rot = pick->stateRotation();
  if (isBlending()) {
    // Half a second into a 2 second blend passes 0.25 to the easing. The camera being left is
    // still updated while enabled, so the blend starts from a moving pose.
    float u = Mathf::SmoothStep(0, 1, blendTime_ / blendLength_);
    pos = Vector3::Lerp(blendFrom_->statePosition(), pos, u);
    rot = Quaternion::Slerp(blendFrom_->stateRotation(), rot, u);
  } else {
    blendFrom_ = nullptr;
  }
  cam->SetPositionAndRotation(pos, rot);
  // The renderer fades what stands between the camera and what it follows.
  if (Camera* c = cam->gameObject()->GetComponent<Camera>()) c->occlusionTarget = pick->follow ? pick->follow : follow;
}

void CameraSystem::Add(CameraDirector* d) {
  // Adding a director twice would step it twice a frame and run its blends at double speed.
  if (std::find(directors_.begin(), directors_.end(), d) == directors_.end()) directors_.push_back(d);
}
void CameraSystem::Remove(CameraDirector* d) {
  std::erase(directors_, d);
}
void CameraSystem::AfterLateUpdate(float dt) {
  for (size_t i = 0; i < directors_.size(); ++i) directors_[i]->Step(dt);
}

}  // namespace endzone
