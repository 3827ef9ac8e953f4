// Active ragdolls: a physical body of one rigid body per skeleton bone that
// follows an animated target skeleton, can be hit, lose balance, fall, lie
// and get up again.
//
// Owns: under the rig's object, the physical bones (named as skeleton.h:
// "character_Hips_W", "character_Hips_W/mixamorig1:Spine1", ...), each with a
// Rigidbody, a CapsuleCollider and a MuscleHitReceiver, and the Bullet joints
// between them. The target skeleton is a sibling hierarchy ("Target" by
// default) posed by animation; the rig only reads its bones' world poses.
// Control: per substep, pins (world-space velocity drives towards the
// target's positions, weighted by pin weight) and muscles (internal torque
// impulses towards the target's relative rotations, weighted by muscle
// weight). Pins hold a character up; muscles alone keep its shape.
// Units: metres, seconds, kilograms; distances from bodies to target bones.
// Called by: game components (modes, kill, teleport, pin weight, hits),
// the balance behaviour, and PhysicsWorld's step (through the listener).
// Never: allocate in a steady-state step, or write the target skeleton
// except when teleporting or getting up (which move the target's root).
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/physics.h"
#include "platform/registration.h"
#include "platform/skeleton.h"

namespace endzone {

class RagdollRig;
class BalanceBehaviour;

enum class RagdollMode { Active, Kinematic, Disabled };
enum class RagdollState { Alive, Dead, Frozen };
enum class BalanceState { Puppet, Unpinned, GetUp };

struct KillSettings {
  float killDuration = 1.0f;  // seconds over which muscles fade to the dead weight
  float deadMuscleWeight = 0.01f;
  float deadMuscleDamper = 2.0f;       // multiplies the muscle damper while dead
  float maxFreezeSqrVelocity = 0.02f;  // bodies slower than this (or asleep) freeze
  bool freezePermanently = false;      // frozen bodies never come back to life
  bool enableAngularLimitsOnKill = true;
  bool enableInternalCollisionsOnKill = true;
};

// A scene binding of a rig event to an operation: {"target": "id",
// "component": "TypeName" (optional), "operation": "OnLoseBalance"}.
struct RigEvent {
  Ref<GameObject> target;
  std::string component;
  std::string operation;
  void Invoke(const Component* from) const;
};
void InvokeAll(const std::vector<RigEvent>& events, const Component* from);

// Scene files bind events of rigs (and of game components) by these.
template <>
struct FieldCodec<RigEvent> {
  static std::string Name() { return "RigEvent"; }
  static void Read(const Json& j, RigEvent& v, FieldReader& r);
  static void Write(const RigEvent& v, Json& out);
};

// Something a rig runs in its step: the balance behaviour (first), others later.
class RigBehaviour : public Component {
 public:
  RagdollRig* rig() const { return rig_.get(); }

 protected:
  friend class RagdollRig;
  void Awake() override;
  void OnDestroy() override;
  virtual void OnRigStep(float /*dt*/) {}
  virtual void OnRigHit(int /*bone*/, float /*unpin*/) {}
  Ref<RagdollRig> rig_;
};

class RagdollRig final : public Component, public PhysicsStepListener {
 public:
  RagdollRig();
  ~RagdollRig() override;

  // --- fields (scene files)
  Ref<Transform> targetRoot;               // default: the child "Target", made if missing
  RagdollMode mode = RagdollMode::Active;  // starting mode
  float pinWeight = 1.0f;
  float muscleWeight = 1.0f;
  // Pins and muscles are spring-dampers per unit mass (inertia): spring in
  // 1/s^2, damper in 1/s, at pin (muscle) weight 1. They mean the same at any
  // step rate.
  float pinSpring = 30000.0f;
  float pinDamper = 300.0f;
  float muscleSpring = 10000.0f;
  float muscleDamper = 150.0f;
  float pinDistanceFalloff = 5.0f;     // pins weaken as 1 / (1 + falloff * distance^2)
  float maxPinAcceleration = 200.0f;   // m/s^2 a pin can give a body at most (collision resistance)
  float maxMuscleTorque = 1500.0f;     // newton metres at muscle weight 1
  float regainPinSpeed = 1.0f;         // how fast a hit bone's pinning returns, per second
  float unpinNeighbourFalloff = 0.5f;  // a hit's unpin amount times this per bone away
  int solverIterationCount = 6;        // of the rig's joints, up to 6 in Bullet (contacts get the world's)
  float blendTime = 0.1f;              // mode switches blend the pose over this long
  bool internalCollisions = false;
  bool angularLimits = true;
  float totalMass = 70.0f;
  int bodyLayer = -1;  // physics layer of every body part; below 0 they keep their own

  // --- modes and states
  RagdollMode currentMode() const;
  void SwitchToActiveMode() { SetMode(RagdollMode::Active); }
  void SwitchToKinematicMode() { SetMode(RagdollMode::Kinematic); }
  void SwitchToDisabledMode() { SetMode(RagdollMode::Disabled); }
  void SetMode(RagdollMode m);
  void DisableImmediately();
  RagdollState state() const;
  bool isAlive() const;
  bool isBlending() const;
  void Kill();
  void Kill(const KillSettings& s);
  void Resurrect();  // marks alive again (not once frozen permanently)
  KillSettings killSettings;

  void SetPinWeight(float w) { pinWeight = Mathf::Clamp01(w); }
  void SetMuscleWeight(float w) { muscleWeight = Mathf::Clamp01(w); }
  // 1 to kMaxSolverIterations, kept as set; Bullet's solver gets at most 6
  // of it, the most that measured as holding a grab better (ragdoll_rig.cpp).
  static constexpr int kMaxSolverIterations = 256;
  void SetSolverIterationCount(int n);
  void SetInternalCollisions(bool on);

  // Moves the target (its root) and the ragdoll together. With moveToTarget
  // the bodies snap to the target pose; otherwise they keep their pose
  // relative to it, and their velocities turn with it.
  void Teleport(Vector3 position, Quaternion rotation, bool moveToTarget);

  // A hit: lowers `bone`'s pinning by `unpin` (neighbours less) and pushes
  // the bone's body with `force` (newtons over the next step) at `position`.
  void Hit(Bone bone, float unpin, Vector3 force, Vector3 position);

  // --- parts
  const std::vector<RigBehaviour*>& behaviours() const { return behaviours_; }
  Transform* bone(Bone b) const;
  Transform* targetBone(Bone b) const;
  Rigidbody* body(Bone b) const;
  float bonePinMultiplier(Bone b) const;
  // Largest distance from a body to its target bone, after the last step.
  float maxTargetDistance() const;
  float averagePinMultiplier() const;
  bool built() const;

  // Set by the balance behaviour: multiplies pins and muscles.
  float balancePinMlp = 1.0f;
  float balanceMuscleMlp = 1.0f;
  // Set by the balance behaviour, 0 to 1: how far the muscles have let go of
  // the animation. At 1 they only damp the joints' motion (a lying body's
  // limbs come to rest); at 0 they follow the target.
  float balanceMuscleRelax = 0.0f;
  // Moves the target's root by `delta` (getting up where the body lies).
  void MoveTargetRoot(Vector3 delta);
  void ResetPins();
  // Pins at full strength however far the bodies are (getting up).
  void SetIgnoreFalloff(bool on) { ignoreFalloff_ = on; }
  bool ignoresFalloff() const { return ignoreFalloff_; }

 protected:
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  void LateUpdate() override;

  void PrePhysicsStep(float dt) override;
  void PhysicsSubstep(float h) override;
  void PostPhysicsStep(float dt) override;

 private:
  void Build();
  void MakeJoints();
  void DropJoints();
  void ReadTargets(float dt);
  void CopyTargetToBones(float t);  // t: blend from the snapshot (0) to the target (1)
  void SnapshotBones();
  void ApplyBodyMode();
  friend class RigBehaviour;

  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::vector<RigBehaviour*> behaviours_;
  bool ignoreFalloff_ = false;
};

// Decides when a rig has lost its balance, lets it lie, and gets it up.
class BalanceBehaviour final : public RigBehaviour {
 public:
  bool canGetUp = true;
  float knockOutDistance = 0.6f;   // a body this far from its target knocks the rig out
  bool knockOutOnUnpinned = true;  // and so does pinning collapsing under hits
  float unpinnedThreshold = 0.3f;  // average bone pin multiplier below which pinning has collapsed
  float unpinnedMuscleWeight = 0.3f;
  float getUpDelay = 0.7f;        // lying still this long before getting up
  float maxGetUpVelocity = 0.4f;  // "still": the pelvis slower than this
  float minLieTime = 1.0f;
  float getUpTime = 1.2f;  // pins blend back in over this long
  // Down this long, the muscles let go of the animation over settleTime, so
  // the limbs settle instead of going on with a run the body no longer does;
  // getting up takes them back over the same time.
  float settleDelay = 0.3f;
  float settleTime = 0.5f;
  // States of the target's animator played when getting up lying face down
  // or face up (none played when the animator lacks them or they are empty).
  std::string getUpFrontState = "GetUpFront";
  std::string getUpBackState = "GetUpBack";
  std::vector<RigEvent> onLoseBalance;
  std::vector<RigEvent> onGetUp;

  BalanceState state() const { return state_; }
  void SetState(BalanceState s);
  // How many times the events fired (for tools and tests).
  int loseBalanceCount() const { return loseCount_; }
  int gotUpCount() const { return gotUpCount_; }

 protected:
  void Awake() override;
  void OnDisable() override;
  void OnRigStep(float dt) override;

 private:
  void LoseBalance();
  void PlayGetUp(RagdollRig& r);
  BalanceState state_ = BalanceState::Puppet;
  float stateTime_ = 0.0f;
  float stillTime_ = 0.0f;
  float relax_ = 0.0f;
  int loseCount_ = 0;
  int gotUpCount_ = 0;
};

// On each physical bone: where hits reach the rig.
class MuscleHitReceiver final : public Component {
 public:
  Ref<RagdollRig> rig;
  int bone = 0;  // a Bone
  void Hit(float unpin, Vector3 force, Vector3 position);
};

// Until animation drives the target: a procedural stand and run cycle that
// poses the target bones by name, and moves the target root forward at
// `speed` (its own kinematic root motion). Put it on the target root.
class TargetPoseStandIn final : public Component {
 public:
  float speed = 0.0f;         // metres per second along the root's forward; 0 stands
  float strideLength = 1.6f;  // metres per full cycle
  float swing = 35.0f;        // degrees of leg swing at full run
  float acceleration = 6.0f;  // m/s^2 towards `speed`: no standing starts at full pace
  bool moveRoot = true;
  float currentSpeed() const { return current_; }

 protected:
  void FixedUpdate() override;
  void Start() override;

 private:
  void Pose(float phase, float amount);
  std::array<Transform*, kBoneCount> bones_{};
  float phase_ = 0.0f;
  float current_ = 0.0f;
};

}  // namespace endzone
