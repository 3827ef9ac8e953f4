// HandCatch: a hand of a ragdoll character. On its first touch of another
// character's body part on `grabLayer` it frees the carrier, knocks the
// touched character away, kills both, or grabs: a locked joint binds the hand
// to the part. Grabbing the carrier slows him, registers the joint and this
// character's hit group with him (for his break-free) and may knock him over.
// A hand grabs at most once in its life.
#pragma once

#include "platform/engine.h"

namespace endzone {

class BalanceBehaviour;
class Collider;
class ConfigurableJoint;
class HitEnforceGroup;
class PuppetLocomotion;
class RagdollRig;
class Rigidbody;
class SphereCollider;

class HandCatch : public Component {
 public:
  static constexpr float massMlp = 1.0f;
  static constexpr int solverIterationMlp = 10;
  static constexpr float kBreakForce = 5000.0f;  // newtons, and newton metres for the torque

  Ref<RagdollRig> pmaster;
  Ref<BalanceBehaviour> pbeh;
  Ref<SphereCollider> handTrigger;
  Ref<PuppetLocomotion> playerMotion;
  Ref<HitEnforceGroup> hitGroup;
  int grabLayer = 9;
  bool grabbed = false;
  Ref<Rigidbody> r;
  Ref<Collider> c;
  Ref<Collider> otherCollider;
  Ref<ConfigurableJoint> joint;
  float nextGrabTime = 0.0f;
  bool inevitableKill = false;
  Ref<BalanceBehaviour> pup;

  // The reaction to a first touch; the physics callbacks land here.
  void Touch(Collider* other);
  // Whether this hand's grab still raises its rig's solver iterations.
  bool raisingIterations() const { return raising_; }

 protected:
  void Start() override;
  // Keeps the trigger sphere in the physics only near the carrier; lets the
  // rig's iterations down once the grab's joint is gone or the rig died.
  void FixedUpdate() override;
  void Update() override;
  void OnCollisionEnter(const Collision& collision) override;
  void OnTriggerEnter(Collider* other) override;

 private:
  void Release();
  void ArmTrigger();
  int iterationsBefore_ = 0;  // the rig's count when this hand grabbed; 0 before it did
  bool raising_ = false;
};

}  // namespace endzone
