/*
 * Decides when a ragdoll rig falls, lies and stands up again, and provides a simple procedural run
 * cycle to drive target bones. The rig calls OnRigStep after each physics step, once it has
 * measured how far its bodies are from their targets. That call moves a three-state machine and
 * writes pin and muscle multipliers into the rig, which the following substeps read. Scene events,
 * read and written here as JSON, fire on falling and on standing. The run cycle turns speed into a
 * phase and the phase into bone angles.
 */
#include <algorithm>
#include <cmath>

#include "platform/animation.h"
#include "platform/json.h"
#include "platform/ragdoll.h"
#include "platform/registration.h"

namespace endzone {

// "component" is optional: left empty, RigEvent::Invoke takes the first component on the target
// that has the operation. Other keys are reported, so a misspelt one does not go unnoticed.
void FieldCodec<RigEvent>::Read(const Json& j, RigEvent& v, FieldReader& r) {
  if (!j.is_object()) r.Fail(j, "expected {\"target\": \"id\", \"component\": \"Type\", \"operation\": \"Name\"}");
  for (auto it = j.begin(); it != j.end(); ++it)
    if (it.key() != "target" && it.key() != "component" && it.key() != "operation")
      r.Fail(it.value(), "unknown key '" + it.key() + "' in a rig event");
  if (!j.contains("operation") || !j["operation"].is_string() || j["operation"].get<std::string>().empty())
    r.Fail(j, "a rig event needs an \"operation\" name");
  if (!j.contains("target")) r.Fail(j, "a rig event needs a \"target\" object");
  v.operation = j["operation"].get<std::string>();
  if (j.contains("component")) FieldCodec<std::string>::Read(j["component"], v.component, r);
  FieldCodec<Ref<GameObject>>::Read(j["target"], v.target, r);
}
void FieldCodec<RigEvent>::Write(const RigEvent& v, Json& out) {
  out = Json::object();
  FieldCodec<Ref<GameObject>>::Write(v.target, out["target"]);
  // Written even when empty; Read accepts that and Invoke treats it as no component filter.
  out["component"] = v.component;
  out["operation"] = v.operation;
}

void BalanceBehaviour::Awake() {
  // The base call puts this behaviour on the rig's list, ahead of other kinds; without it the rig
  // would not call OnRigStep.
  RigBehaviour::Awake();
}

// The rig skips disabled behaviours, so multipliers left from the last step would stay in force,
// for example pins at 0 on a body that was lying down. state_ is kept.
void BalanceBehaviour::OnDisable() {
  relax_ = 0.0f;
  if (RagdollRig* r = rig()) {
    r->balancePinMlp = r->balanceMuscleMlp = 1.0f;
    r->balanceMuscleRelax = 0.0f;
    r->SetIgnoreFalloff(false);
  }
}

void BalanceBehaviour::LoseBalance() {
  state_ = BalanceState::Unpinned;
  // Both clocks restart before the event runs, so a bound operation already sees the rig as
  // Unpinned. The pins themselves drop at the next OnRigStep.
  stateTime_ = stillTime_ = 0.0f;
  ++loseCount_;
  InvokeAll(onLoseBalance, this);
}

void BalanceBehaviour::SetState(BalanceState s) {
  RagdollRig* r = rig();
  // Asking for the current state does nothing, so events do not repeat and a get-up under way does
  // not restart.
  if (s == state_ || !r) return;
  if (s == BalanceState::Unpinned) {
    LoseBalance();
    return;
  }
  stateTime_ = stillTime_ = 0.0f;
  if (s == BalanceState::GetUp) {
    // Stand up where the body lies: the target comes to the pelvis.
    Vector3 hips = r->body(Bone::Hips)->worldCenterOfMass();
    Vector3 target = r->targetBone(Bone::Hips)->position();
    // Only x and z move: with the pelvis at x 3 and the target's hips at x 1, the root shifts by
    // 2. MoveTargetRoot also forgets the previous target pose, so neither this jump nor the turn
    // in PlayGetUp is read as target velocity.
    r->MoveTargetRoot({hips.x - target.x, 0.0f, hips.z - target.z});
    PlayGetUp(*r);
    // Hits taken earlier would otherwise still weaken single bones while the pins blend in.
    r->ResetPins();
    state_ = BalanceState::GetUp;
    return;
  }
  state_ = BalanceState::Puppet;
  r->balancePinMlp = r->balanceMuscleMlp = 1.0f;
  r->balanceMuscleRelax = relax_ = 0.0f;
  r->SetIgnoreFalloff(false);
  ++gotUpCount_;
  InvokeAll(onGetUp, this);
}

// The get-up clips start lying with the head ahead (face down) or behind
// (face up): turn the target that way and play the one that fits.
void BalanceBehaviour::PlayGetUp(RagdollRig& r) {
  Transform* root = r.targetRoot.get();
  Animator* anim = root ? root->GetComponent<Animator>() : nullptr;
  if (!anim) return;
  const Quaternion pelvis = r.body(Bone::Hips)->rotation();
  const bool faceUp = (pelvis * Vector3::forward()).y > 0.0f;
  Vector3 head = r.body(Bone::Head)->position() - r.body(Bone::Hips)->position();
  head.y = 0.0f;
  // With the head within 1 cm of straight above or below the pelvis there is no usable heading, so
  // the root keeps its own.
  if (head.sqrMagnitude() > 1e-4f) {
    const Vector3 facing = faceUp ? head * -1.0f : head;
    root->SetRotation(Quaternion::LookRotation(facing.normalized()));
  }
  const std::string& state = faceUp ? getUpBackState : getUpFrontState;
  if (!state.empty() && anim->HasState(state)) anim->Play(state);
}

void BalanceBehaviour::OnRigStep(float dt) {
  RagdollRig* r = rig();
  if (!r) return;
  // A kinematic rig is its animation: it stands, whatever it did before.
  if (r->currentMode() == RagdollMode::Kinematic && state_ != BalanceState::Puppet && r->isAlive())
    SetState(BalanceState::Puppet);
  // The clocks stand still outside Active mode, so time spent there does not count as lying down.
  if (r->currentMode() != RagdollMode::Active) return;
  stateTime_ += dt;
  const bool settle = state_ == BalanceState::Unpinned && stateTime_ >= settleDelay;
  // Moves by dt / settleTime a step: with 0.5 s and steps of 0.02 s that is 0.04, so letting go
  // takes 25 steps. Outside Unpinned it runs back to 0 at the same rate.
  relax_ = settleTime > 0 ? Mathf::MoveTowards(relax_, settle ? 1.0f : 0.0f, dt / settleTime) : (settle ? 1.0f : 0.0f);
  r->balanceMuscleRelax = relax_;
  switch (state_) {
    case BalanceState::Puppet:
      r->balancePinMlp = r->balanceMuscleMlp = 1.0f;
      if (!r->isAlive()) return;
      // The rig regains pinning only after its behaviours have run, so the average here is taken
      // before this step's recovery.
      if (r->maxTargetDistance() > knockOutDistance ||
          (knockOutOnUnpinned && r->averagePinMultiplier() < unpinnedThreshold))
        LoseBalance();
      break;
    case BalanceState::Unpinned: {
      r->balancePinMlp = 0.0f;
      r->balanceMuscleMlp = unpinnedMuscleWeight;
      const float speed = r->body(Bone::Hips)->velocity().magnitude();
      // One step at or above the limit restarts the count, so the stillness must be unbroken.
      stillTime_ = speed < maxGetUpVelocity ? stillTime_ + dt : 0.0f;
      if (canGetUp && r->isAlive() && stateTime_ >= minLieTime && stillTime_ >= getUpDelay)
        SetState(BalanceState::GetUp);
      break;
    }
    case BalanceState::GetUp: {
      // Halfway through getUpTime k is 0.5; with unpinnedMuscleWeight 0.2 the muscles are then at
      // 0.6.
      const float k = getUpTime > 0 ? Mathf::SmoothStep(0.0f, 1.0f, stateTime_ / getUpTime) : 1.0f;
      r->balancePinMlp = k;
      r->balanceMuscleMlp = Mathf::Lerp(unpinnedMuscleWeight, 1.0f, k);
      // A body far from its target would barely be pulled: at 2 m and a falloff of 5 its pin
      // weight is 1 / 21. SetState(Puppet) turns the falloff back on.
      r->SetIgnoreFalloff(true);
      if (!r->isAlive()) return;
      const bool close = r->maxTargetDistance() < knockOutDistance * 0.5f;
      // Half the knock-out distance leaves a margin, so the Puppet check does not fell the rig at
      // once. With getUpTime 2 s it stands at 2 s if close, otherwise at 6 s wherever the bodies
      // are.
      if (stateTime_ >= getUpTime && (close || stateTime_ >= 3.0f * getUpTime)) SetState(BalanceState::Puppet);
      break;
    }
  }
}

ENDZONE_REGISTER(BalanceBehaviour, t) {
  t.Field("canGetUp", &BalanceBehaviour::canGetUp, "gets up after lying still; false leaves it down");
  t.Field("knockOutDistance", &BalanceBehaviour::knockOutDistance,
          "a body this many metres from its target bone knocks the rig out");
  t.Field("knockOutOnUnpinned", &BalanceBehaviour::knockOutOnUnpinned,
          "pinning collapsing under hits (below `unpinnedThreshold`) knocks it out too");
  t.Field("unpinnedThreshold", &BalanceBehaviour::unpinnedThreshold,
          "average bone pin multiplier (0-1) below which pinning has collapsed");
  t.Field("unpinnedMuscleWeight", &BalanceBehaviour::unpinnedMuscleWeight, "0-1 muscle multiplier while knocked out");
  t.Field("getUpDelay", &BalanceBehaviour::getUpDelay, "seconds of lying still before getting up");
  t.Field("maxGetUpVelocity", &BalanceBehaviour::maxGetUpVelocity,
          "still means the pelvis slower than this, in metres per second");
  t.Field("minLieTime", &BalanceBehaviour::minLieTime, "least seconds down before getting up");
  t.Field("getUpTime", &BalanceBehaviour::getUpTime,
          "seconds over which pins and muscles blend back in when getting up");
  // Runs on the same clock as `minLieTime`; a rig that gets up sooner never relaxes its muscles.
  t.Field("settleDelay", &BalanceBehaviour::settleDelay, "seconds down before the muscles let go of the animation");
  t.Field("settleTime", &BalanceBehaviour::settleTime,
          "seconds over which the muscles let go (and take it back when getting up)");
  t.Field("getUpFrontState", &BalanceBehaviour::getUpFrontState,
          "target animator state played when getting up face down; empty plays none");
  t.Field("getUpBackState", &BalanceBehaviour::getUpBackState,
          "target animator state played when getting up face up; empty plays none");
  t.Field("onLoseBalance", &BalanceBehaviour::onLoseBalance,
          "operations called when the rig is knocked out: {target, component, operation}");
  t.Field("onGetUp", &BalanceBehaviour::onGetUp,
          "operations called when the rig is up again: {target, component, operation}");
  t.Op("SetState", &BalanceBehaviour::SetState, "Puppet (balanced), Unpinned (knocked out) or GetUp");
}

// ---------------------------------------------------------------------------

void TargetPoseStandIn::Start() {
  BuildSkeleton(transform(), bones_);
}

void TargetPoseStandIn::FixedUpdate() {
  // Nothing can be posed until Start has filled the bones.
  if (!bones_[0]) return;
  const float dt = Time::deltaTime();
  current_ = acceleration > 0 ? Mathf::MoveTowards(current_, speed, acceleration * dt) : speed;
  if (moveRoot && current_ != 0.0f)
    transform()->SetPosition(transform()->position() + transform()->forward() * (current_ * dt));
  // The phase follows distance, not time: 0.12 m of a 3 m stride is 0.04 of a cycle. fabs keeps
  // the cycle running forwards at negative speed, and a stride of 0 or less holds the phase
  // instead of dividing by it.
  if (strideLength > 0)
    phase_ = std::fmod(phase_ + 2.0f * Mathf::PI * std::fabs(current_) * dt / strideLength, 2.0f * Mathf::PI);
  // The pose reaches full size at 6 m/s; 3 m/s gives half, and standing still turns every angle to
  // 0.
  Pose(phase_, Mathf::Clamp01(std::fabs(current_) / 6.0f));
}

void TargetPoseStandIn::Pose(float phase, float amount) {
  auto set = [this](Bone b, float x, float y, float z) {
    bones_[size_t(b)]->SetLocalRotation(Quaternion::Euler(x, y, z));
  };
  // The sine swings the thighs in opposite directions; the cosine bends each knee while its thigh
  // moves forward. At phase 0 and full amount the left knee is at 60 degrees and the right at 15.
  const float s = std::sin(phase), c = std::cos(phase);
  const float leg = swing * amount;
  set(Bone::Hips, 0, 0, 0);
  set(Bone::Spine, 8.0f * amount, 0, 0);
  set(Bone::Head, -6.0f * amount, 0, 0);
  // Forward swing is a negative turn about X for a bone that points down.
  set(Bone::LeftUpperLeg, -leg * s, 0, 0);
  set(Bone::RightUpperLeg, leg * s, 0, 0);
  set(Bone::LeftLowerLeg, amount * (15.0f + 45.0f * std::max(0.0f, c)), 0, 0);
  set(Bone::RightLowerLeg, amount * (15.0f + 45.0f * std::max(0.0f, -c)), 0, 0);
  // Arms come down from the T-pose and swing against the legs.
  const float down = 70.0f * amount, arm = 0.8f * leg;
  set(Bone::LeftUpperArm, 0, arm * s, down);
  set(Bone::RightUpperArm, 0, arm * s, -down);
  set(Bone::LeftLowerArm, 0, 60.0f * amount, 0);
  set(Bone::RightLowerArm, 0, -60.0f * amount, 0);
  set(Bone::LeftHand, 0, 0, 0);
  set(Bone::RightHand, 0, 0, 0);
}

ENDZONE_REGISTER(TargetPoseStandIn, t) {
  t.Field("speed", &TargetPoseStandIn::speed, "run speed along the root's forward, in metres per second; 0 stands");
  t.Field("strideLength", &TargetPoseStandIn::strideLength, "metres covered per full run cycle");
  t.Field("swing", &TargetPoseStandIn::swing, "leg swing at full run, in degrees");
  t.Field("acceleration", &TargetPoseStandIn::acceleration, "towards `speed`, in metres per second squared");
  t.Field("moveRoot", &TargetPoseStandIn::moveRoot,
          "moves the target root forward at the current speed; off poses the cycle in place");
}

}  // namespace endzone
