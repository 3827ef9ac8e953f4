// Cameras: a state-driven director and the virtual cameras under it.
//
// Owns: nothing but the poses it computes. Each VirtualCamera child of a
// CameraDirector places itself every frame (follow target plus offset, aim at
// its look-at target plus its look-at offset, ahead by the look-ahead time);
// the director picks one by the current state of the Animator on its own
// object and moves the main camera (the object tagged "MainCamera") onto it,
// cutting or easing over the default blend time when the pick changes, or
// when the director's targets change (from where the main camera stood: a
// target swap never cuts unless the style is Cut; nor does a switch during an
// ease). The look-ahead takes the target's speed over the last 0.1 s, five
// physics steps, not frame by frame. Transforms in `keepInView` are framed
// with the look-at target: the camera backs off along its offset until all of
// them fit. The Camera component itself (projection, rendering) belongs to
// the renderer: only its Transform is moved.
//
// Units: world units, seconds, degrees. Follow offsets are in world axes.
//
// Called by: game code sets targets and offsets and plays director states;
// the CameraSystem runs after LateUpdate (SystemOrder::Camera), so cameras see
// where everything ended up this frame.
//
// Never: allocate per frame, or move anything but the virtual cameras and the
// main camera.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/engine.h"

namespace endzone {

class Animator;

enum class CameraBlendStyle { Cut, EaseInOut };

// Which child camera (by object name) a director state shows.
struct CameraInstruction {
  std::string state;
  std::string camera;
};

class VirtualCamera final : public Component {
 public:
  int priority = 10;      // the director's choice when no state names a camera
  Ref<Transform> follow;  // none: the director's
  Ref<Transform> lookAt;  // none: the director's
  Vector3 followOffset{0, 6.39f, -7.45f};
  Vector3 lookAtOffset;           // added to the look-at target's position, world axes: aim ahead of a runner
  float lookaheadTime = 0.0f;     // aim this many seconds ahead of the look-at target
  bool lookaheadIgnoreY = false;  // ignore vertical movement when looking ahead
  float damping = 0.0f;           // seconds to close most of a follow gap; 0 sticks

  // The pose of this frame (also written to the camera's own transform).
  Vector3 statePosition() const { return position_; }
  Quaternion stateRotation() const { return rotation_; }
  // `framed`: besides the look-at target, what must stay in the picture;
  // `tanHalfFov`: the tangents of the half view angles (x, y) it must fit in.
  void UpdateState(float dt, Transform* defaultFollow, Transform* defaultLookAt,
                   std::span<const Ref<Transform>> framed = {}, Vector2 tanHalfFov = {1, 1});
  void Reset() { primed_ = false; }

 private:
  Vector3 position_;
  Quaternion rotation_;
  // Where the look-at target was over the last frames (a ring), for its speed.
  struct Sample {
    Vector3 position;
    float dt = 0;  // the frame that ended there
  };
  static constexpr int kHistory = 16;
  Sample history_[kHistory];
  int historyHead_ = 0, historyCount_ = 0;
  Vector3 targetVelocity_;
  Ref<Transform> lastLookAt_;
  bool primed_ = false;
};

class CameraDirector final : public Component {
 public:
  Ref<Transform> follow;
  Ref<Transform> lookAt;
  CameraBlendStyle defaultBlendStyle = CameraBlendStyle::EaseInOut;
  float defaultBlendTime = 2.0f;
  std::vector<CameraInstruction> instructions;
  // Kept in frame with the look-at target while set (a pass: the thrower and
  // the receiver). Each is framed from its root to a body's height above.
  std::vector<Ref<Transform>> keepInView;

  // The VirtualCamera children, in child order.
  const std::vector<VirtualCamera*>& ChildCameras();
  VirtualCamera* liveCamera() const { return live_.get(); }
  bool isBlending() const { return (blendFrom_ || fromPose_) && blendTime_ < blendLength_; }
  Animator* animator() const;

  // --- used by the CameraSystem
  void Step(float dt);

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  VirtualCamera* Choose();
  std::vector<VirtualCamera*> children_;
  std::vector<Ref<VirtualCamera>> childRefs_;
  Ref<VirtualCamera> live_, blendFrom_;
  Ref<Transform> mainCamera_;
  float blendTime_ = 0, blendLength_ = 0;
  // A blend started by a change of targets eases from this pose instead.
  bool fromPose_ = false;
  Vector3 fromPosition_;
  Quaternion fromRotation_;
  Transform *lastFollow_ = nullptr, *lastLookAt_ = nullptr;
  size_t lastKept_ = 0;
};

class CameraSystem final : public System {
 public:
  void AfterLateUpdate(float dt) override;
  void Add(CameraDirector* d);
  void Remove(CameraDirector* d);

 private:
  std::vector<CameraDirector*> directors_;
};

}  // namespace endzone
