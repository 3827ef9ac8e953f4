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

ENDZONE_REGISTER(VirtualCamera, t) {
  t.Field("priority", &VirtualCamera::priority, "the director's choice when no state names a camera: the highest wins");
  t.Field("follow", &VirtualCamera::follow, "what the camera follows; the director's `follow` when unset");
  t.Field("lookAt", &VirtualCamera::lookAt, "what the camera aims at; the director's `lookAt` when unset");
  t.Field("followOffset", &VirtualCamera::followOffset,
          "the camera's place from the followed target, in metres along world axes");
  t.Field("lookAtOffset", &VirtualCamera::lookAtOffset,
          "added to the look-at target's position, in metres along world axes (aim ahead of a runner)");
  t.Field("lookaheadTime", &VirtualCamera::lookaheadTime,
          "aim this many seconds ahead of the look-at target, at its speed over the last 0.1 s");
  t.Field("lookaheadIgnoreY", &VirtualCamera::lookaheadIgnoreY,
          "ignore the target's vertical movement when looking ahead");
  t.Field("damping", &VirtualCamera::damping, "seconds to close most of a follow gap; 0 sticks to the target");
}

ENDZONE_REGISTER(CameraDirector, t) {
  t.Field("follow", &CameraDirector::follow, "the default follow target of its child cameras");
  t.Field("lookAt", &CameraDirector::lookAt, "the default look-at target of its child cameras");
  t.Field("defaultBlendStyle", &CameraDirector::defaultBlendStyle,
          "how the main camera moves to a newly picked camera: Cut or EaseInOut");
  t.Field("defaultBlendTime", &CameraDirector::defaultBlendTime, "seconds an EaseInOut blend takes");
  t.Field("instructions", &CameraDirector::instructions,
          "which child camera (by object name) each state of the Animator on this object shows: {state, camera}");
}

ENDZONE_SYSTEM(CameraSystem, SystemOrder::Camera);

namespace {

constexpr float kBodyHeight = 1.8f;      // a framed transform stands for a body this tall above its root
constexpr float kFrameFill = 0.8f;       // the framed points stay within this share of the half view
constexpr float kRetargetSpeed = 12;     // units a second, on average, of an ease to new targets
constexpr float kVelocityWindow = 0.1f;  // seconds a look-at target's speed is measured over: 5 physics steps

// Where a camera looking along `forward` must stand, behind the centre of
// `points`' bounds, to have them all in view: at least `minDistance` back.
Vector3 FramingPosition(std::span<const Vector3> points, Vector3 forward, float minDistance, Vector2 tanHalf,
                        Vector3& centre) {
  Vector3 lo = points[0], hi = points[0];
  for (Vector3 p : points) {
    lo = Vector3::Min(lo, p);
    hi = Vector3::Max(hi, p);
  }
  centre = (lo + hi) * 0.5f;
  const Quaternion view = Quaternion::LookRotation(forward);
  const Vector3 right = view * Vector3{1, 0, 0}, up = view * Vector3{0, 1, 0};
  const float tx = tanHalf.x * kFrameFill, ty = tanHalf.y * kFrameFill;
  float d = minDistance;
  for (Vector3 p : points) {
    const Vector3 rel = p - centre;
    const float z = Vector3::Dot(rel, forward);
    d = std::max({d, std::fabs(Vector3::Dot(rel, right)) / tx - z, std::fabs(Vector3::Dot(rel, up)) / ty - z});
  }
  return centre - forward * d;
}

}  // namespace

void VirtualCamera::UpdateState(float dt, Transform* defaultFollow, Transform* defaultLookAt,
                                std::span<const Ref<Transform>> framed, Vector2 tanHalfFov) {
  Transform* f = follow ? follow.get() : defaultFollow;
  Transform* l = lookAt ? lookAt.get() : defaultLookAt;
  Transform* self = transform();
  Vector3 pos = self->position();
  // The look-at target and what else is kept in view, as points to fit.
  Vector3 points[2 + 2 * 4];
  size_t count = 0;
  if (l && followOffset.sqrMagnitude() > 1e-6f) {
    points[count++] = l->position();
    for (const Ref<Transform>& t : framed) {
      if (!t || count + 2 > std::size(points)) continue;
      points[count++] = t->position();
      points[count++] = t->position() + Vector3{0, kBodyHeight, 0};
    }
  }
  const bool framing = count > 1;
  Vector3 centre;
  if (framing || f) {
    Vector3 want = framing ? FramingPosition({points, count}, -followOffset.normalized(), followOffset.magnitude(),
                                             tanHalfFov, centre)
                           : f->position() + followOffset;
    pos = primed_ && damping > 0 && dt > 0 ? Vector3::Lerp(position_, want, 1.0f - std::exp(-dt / damping)) : want;
  }
  Quaternion rot = self->rotation();
  if (l) {
    Vector3 target = l->position();
    // A new target is no motion of the old one: the jump is not looked ahead of.
    if (!primed_ || l != lastLookAt_.get()) historyCount_ = 0;
    history_[historyHead_] = {target, dt};
    historyHead_ = (historyHead_ + 1) % kHistory;
    historyCount_ = std::min(historyCount_ + 1, kHistory);
    // Its speed over the last tenth of a second: a body moves in physics
    // steps, and at 60 fps one frame in six has none; measured frame by frame
    // that swung the aim a few degrees and back every sixth frame.
    const Sample* from = nullptr;
    float age = 0;
    for (int i = 1; i < historyCount_; ++i) {
      age += history_[(historyHead_ - i + kHistory) % kHistory].dt;
      from = &history_[(historyHead_ - 1 - i + kHistory) % kHistory];
      if (age >= kVelocityWindow - 1e-4f) break;
    }
    const Vector3 measured = from && age > 0 ? (target - from->position) / age : Vector3{};
    // Smoothed so one jerky frame does not swing the aim.
    targetVelocity_ = from ? Vector3::Lerp(targetVelocity_, measured, 0.3f) : Vector3{};
    lastLookAt_ = l;
    Vector3 ahead = targetVelocity_ * lookaheadTime;
    if (lookaheadIgnoreY) ahead.y = 0;
    Vector3 dir = framing ? centre - pos : target + lookAtOffset + ahead - pos;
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
  if (!mainCamera_) {
    GameObject* go = GameObject::FindWithTag("MainCamera");
    mainCamera_ = go ? go->transform() : nullptr;
  }
  Transform* cam = mainCamera_.get();
  Camera* lens = cam ? cam->gameObject()->GetComponent<Camera>() : nullptr;
  Vector2 tanHalf{1, 1};
  if (lens) {
    tanHalf.y = std::tan(lens->fieldOfView * 0.5f * Mathf::Deg2Rad);
    tanHalf.x = tanHalf.y * lens->aspect();
  }
  const bool ease = defaultBlendStyle == CameraBlendStyle::EaseInOut && defaultBlendTime > 0;
  const bool retarget =
      (follow.get() != lastFollow_ || lookAt.get() != lastLookAt_ || keepInView.size() != lastKept_) &&
      (lastFollow_ || lastLookAt_) && live_ && ease && cam;
  lastFollow_ = follow.get();
  lastLookAt_ = lookAt.get();
  lastKept_ = keepInView.size();
  if (retarget) {
    // New targets: ease from where the camera is now, whatever it was doing,
    // to where the cameras stand for them (their own damping would lag the ease).
    fromPosition_ = cam->position();
    fromRotation_ = cam->rotation();
    for (VirtualCamera* c : ChildCameras()) c->Reset();
  }
  for (VirtualCamera* c : ChildCameras())
    if (c->isActiveAndEnabled()) c->UpdateState(dt, follow.get(), lookAt.get(), keepInView, tanHalf);
  VirtualCamera* pick = Choose();
  if (!pick) return;
  // Mid-blend the picture is neither camera's: a switch then eases from it.
  const bool switchMidBlend = pick != live_.get() && isBlending() && ease && cam;
  if (pick != live_.get() && !retarget && !switchMidBlend) {
    blendFrom_ = live_ && ease ? live_.get() : nullptr;
    fromPose_ = false;
    blendTime_ = 0;
    blendLength_ = defaultBlendTime;
    live_ = pick;
  } else if (retarget || switchMidBlend) {
    // The cameras were reset for the new targets, the one left too: ease
    // from the picture instead, even when the pick changes with them.
    if (switchMidBlend) {
      fromPosition_ = cam->position();
      fromRotation_ = cam->rotation();
    }
    live_ = pick;
    fromPose_ = true;
    blendFrom_ = nullptr;
    blendTime_ = 0;
    // A long way (a pass's wide shot back to the chase) takes longer than
    // the default, so the camera does not rush through it.
    blendLength_ = std::clamp(Vector3::Distance(fromPosition_, pick->statePosition()) / kRetargetSpeed,
                              defaultBlendTime, defaultBlendTime * 2.5f);
  } else if (blendFrom_ || fromPose_) {
    blendTime_ += dt;
  }
  if (!cam) return;
  Vector3 pos = pick->statePosition();
  Quaternion rot = pick->stateRotation();
  if (isBlending()) {
    float u = Mathf::SmoothStep(0, 1, blendTime_ / blendLength_);
    pos = Vector3::Lerp(fromPose_ ? fromPosition_ : blendFrom_->statePosition(), pos, u);
    rot = Quaternion::Slerp(fromPose_ ? fromRotation_ : blendFrom_->stateRotation(), rot, u);
  } else {
    blendFrom_ = nullptr;
    fromPose_ = false;
  }
  cam->SetPositionAndRotation(pos, rot);
  // The renderer fades what stands between the camera and what it follows.
  if (lens) lens->occlusionTarget = pick->follow ? pick->follow : follow;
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
