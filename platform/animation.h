// Animation: state-machine controllers, procedural clips and constraints.
//
// Owns: the controllers read from assets/animators/*.json (shared by every
// Animator that names the same file) and the built-in clip library. An
// Animator poses its own object: the bones of the shared humanoid skeleton
// (platform/skeleton.h) found by name below it, its own local position,
// rotation and scale, and named float properties of components on the same
// object that implement AnimatedFloatTarget (a label's alpha, a gauge's fill).
// It never touches physics: a ragdoll reads the posed bones and follows them.
//
// Units: seconds, degrees, world units. Controllers and parameters are named
// by the scenes and the game code; a name that does not exist is logged once
// per animator and otherwise ignored.
//
// Called by: the game's components (triggers, floats, Play, layer weights);
// the Animation system evaluates every enabled Animator once per frame after
// Update and the scheduled calls (SystemOrder::Animation), then the
// constraints. A trigger set in Update therefore changes the state in the same
// frame, before LateUpdate.
//
// Never: allocate per frame, read files after the animator's Awake, crash on
// a broken controller (it logs "assets/animators/x.json:LINE: what" and the
// animator stays still).
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine.h"
#include "platform/skeleton.h"

namespace endzone {

class Animation;
namespace anim {
struct Controller;
struct Clip;
}  // namespace anim

// A component that wants animated floats (alpha, fill) implements this next
// to the Animator on the same object. Called once per frame while a playing
// clip drives `property`.
class AnimatedFloatTarget {
 public:
  virtual ~AnimatedFloatTarget() = default;
  virtual void SetAnimatedFloat(std::string_view property, float value) = 0;
};

class Animator final : public Component {
 public:
  // Scene fields.
  std::string controller;        // "assets/animators/player.json" (or just "player")
  float speed = 1.0f;            // playback speed of every layer; 0 freezes
  bool applyRootMotion = false;  // clips with root velocity move this object

  // Triggers stay set until a transition consumes them (or ResetTrigger).
  void SetTrigger(std::string_view name);
  void ResetTrigger(std::string_view name);
  void SetFloat(std::string_view name, float value);
  float GetFloat(std::string_view name) const;
  // Jumps to `state` on `layer` at once, from its start. Unknown: logged.
  void Play(std::string_view state, int layer = 0);
  bool HasState(std::string_view state, int layer = 0) const;
  void PlayByName(const std::string& state) { Play(state, 0); }  // the "Play" operation of scene controls
  // The state the layer is in (a running transition counts as its target);
  // "" before the controller is loaded or for a layer that does not exist.
  std::string_view GetCurrentStateName(int layer = 0) const;
  bool IsInState(int layer, std::string_view name) const { return GetCurrentStateName(layer) == name; }
  // Seconds the current state has played (after speed factors) and that
  // time over the clip length.
  float GetCurrentStateTime(int layer = 0) const;
  float GetCurrentStateNormalizedTime(int layer = 0) const;
  float GetLayerWeight(int layer) const;
  void SetLayerWeight(int layer, float weight);  // not clamped; applied clamped to 0..1
  int layerCount() const { return int(layers_.size()); }
  bool hasController() const { return ctrl_ != nullptr; }

  // Loads another controller now (tests, tools); false and a log line on error.
  bool SetController(const std::string& path);

  // Poses the skeleton as the layers stand now, without moving time or taking
  // a transition (loading the controller if the animator has not woken yet):
  // what its first frame shows. A ragdoll calls it to start in that pose.
  void PoseNow();

  // --- used by the Animation system
  void Evaluate(float dt);

 protected:
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  struct LayerState {
    int state = -1;
    float time = 0;
    int from = -1;  // crossfading from this state
    float fromTime = 0;
    float fade = 0, fadeLength = 0;
    float weight = 1;
  };
  int ParamIndex(std::string_view name, bool trigger) const;
  void Warn(std::string_view what, std::string_view name) const;
  void Enter(int layer, int state, float fadeLength);
  void Contribute(int layer, int state, float phase, float w, Vector3* root);
  void Sample(float dt, bool live);
  void Apply(uint64_t mask);
  void ApplyBones();
  void BindTargets();

  std::shared_ptr<const anim::Controller> ctrl_;
  std::vector<LayerState> layers_;
  std::vector<float> params_;    // floats, then triggers as 0/1
  std::vector<float> channels_;  // pose scratch, sized once
  std::vector<float> layerScratch_;
  std::array<Transform*, kBoneCount> bones_{};
  bool hasBones_ = false;
  bool targetsBound_ = false;
  // What the clips last added to the object's own pose, so that moves made
  // by game code between frames are kept.
  Vector3 lastPositionOffset_, baseScale_ = Vector3::one(), lastScale_ = Vector3::one();
  Quaternion lastRotationOffset_;
  Animation* system_ = nullptr;
  std::vector<Ref<Component>> floatTargets_;
  mutable std::vector<std::string> warned_;
};

// Names of the built-in procedural clips, for tools and tests.
std::vector<std::string> BuiltInClipNames();

// A source of a constraint: a transform and its share.
struct ConstraintSource {
  Ref<Transform> sourceTransform;
  float weight = 1.0f;
};

// What position and look-at constraints share: weighted sources, an active
// switch and an overall weight. The Animation system evaluates them after
// the animators, positions before look-ats.
class Constraint : public Component {
 public:
  std::vector<ConstraintSource> sources;
  bool constraintActive = false;
  float weight = 1.0f;  // 0 leaves the object alone, 1 puts it fully on the sources

  int sourceCount() const { return int(sources.size()); }
  void SetSource(int index, ConstraintSource s);
  int AddSource(ConstraintSource s);
  void Activate() { constraintActive = true; }
  void SetActive(bool on) { constraintActive = on; }
  virtual void Evaluate() = 0;
  // 0 runs before 1: an object is placed before anything looks at it.
  virtual int pass() const = 0;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  // The weighted mean of the live sources' positions; false when none counts.
  bool Target(Vector3& out) const;
};

// Moves its object to the weighted mean of its sources' positions, plus
// `translationOffset`, while active.
class PositionConstraint final : public Constraint {
 public:
  Vector3 translationOffset;
  void Evaluate() override;
  int pass() const override { return 0; }
};

// Turns its object's forward (+Z) towards the weighted mean of its sources.
class LookAtConstraint final : public Constraint {
 public:
  float roll = 0.0f;  // degrees about the look direction
  void Evaluate() override;
  int pass() const override { return 1; }
};

// Bends a two-bone limb (upper, lower, end: shoulder, elbow, hand) so that
// its end reaches the weighted mean of the sources, or as near as the
// limb's length allows. The elbow bends towards `bendHint` (world axes) when
// the limb is straight. Runs after position constraints, so a target moved
// by one is reached in the same frame.
class TwoBoneIKConstraint final : public Constraint {
 public:
  Ref<Transform> upper;  // none: this object
  Ref<Transform> lower;
  Ref<Transform> end;
  Vector3 bendHint{0, -1, -1};
  void Evaluate() override;
  int pass() const override { return 2; }
};

// The per-frame driver. One per engine.
class Animation final : public System {
 public:
  Animation();
  ~Animation() override;
  void AfterUpdate(float dt) override;

  // Parsed once per path; null with `error` set when the file is broken.
  std::shared_ptr<const anim::Controller> LoadController(const std::string& path, std::string* error);

  void Add(Animator* a);
  void Remove(Animator* a);
  void Add(Constraint* c);
  void Remove(Constraint* c);

 private:
  struct Cache;
  std::unique_ptr<Cache> cache_;
  std::vector<Animator*> animators_;
  std::vector<Constraint*> constraints_;
};

}  // namespace endzone
