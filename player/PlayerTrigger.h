// PlayerTrigger: the controller of the ball carrier, the hub the other
// components reach through `instance` (the instance created last wins).
// It sends the progress to the HUD every physics step, reacts to the finish
// zone and boost pickups, breaks grabs (Explode), handles losing and the
// revive, and keeps what the pass and the kick need.
#pragma once

#include <vector>

#include "platform/engine.h"
#include "platform/ragdoll.h"

namespace endzone {

class Animator;
class BalanceBehaviour;
class CameraDirector;
class ConfigurableJoint;
class HitEnforceGroup;
class NavMeshPuppetAlly;
class ParticleBurst;
class PuppetLocomotion;
class RagdollRig;
class Shield;
class VirtualCamera;

class PlayerTrigger : public Component {
 public:
  float movementSpeed = 4.0f;
  Ref<Animator> anim;
  Ref<BalanceBehaviour> puppet;
  Ref<RagdollRig> ownPupMaster;
  Ref<PuppetLocomotion> motion;
  Ref<ParticleBurst> hitFX;
  Ref<Shield> shield;
  Ref<Transform> activeHand;
  Ref<Animator> directorAnimatorCtrl;
  Ref<CameraDirector> stateDrivenCam;
  Ref<Transform> finishLine;
  std::vector<Ref<ConfigurableJoint>> configurableJoints;
  std::vector<Ref<HitEnforceGroup>> hitEnforceGroups;
  std::vector<Ref<RagdollRig>> allPuppets;
  std::vector<Ref<RagdollRig>> allAllyPuppets;
  std::vector<Ref<RagdollRig>> connectedPuppets;
  static Ref<PlayerTrigger> instance;
  Ref<NavMeshPuppetAlly> nextPlayer;
  Ref<GameObject> hardCamTarget;
  Ref<VirtualCamera> kickVcam;
  Ref<HitEnforceGroup> hitGroup;
  bool isThrowing = false;
  bool disableThrow = false;
  // Scene bindings run when a loss ends in the knock-out screen (no revive to
  // come): the runner lets go of the ball there.
  std::vector<RigEvent> onKnockedOut;

  void Explode(bool isFinish, bool applyForce);
  void ExplodeFinish();
  void BoostPlayer();
  void DelayedDisableShield();
  void OnLoseBalance();
  void PlayerLost();
  void PlayerDefenseLost();
  void Revive();
  void ReenablePlayerPM();
  void ResetAnimatorLayerWeight();
  void JumpOnEnemy();
  void Unpin();
  void SetNextPlayer(NavMeshPuppetAlly* _next);
  // The pass: jump now, throw 0.5 s later; the camera rides the ball; at
  // arrival the carrier's ragdoll takes the receiver's place.
  void DelayedBallThrow();
  void Throw();  // scheduled by DelayedBallThrow only
  void SetCamTarget();
  void ReplaceAllyWithPlayer();
  // The kick: player back at his start pose with the ball on the spot, then
  // the kick for `_multiplier` times the score (2 to 5).
  void SetForKick();
  void KickBall(int _multiplier);
  void ResetAfterKick();

  // The last value sent to the progress bar (unclamped).
  float progress() const { return progress_; }
  bool finished() const { return isFinished; }
  // The loss is called (its popup is up) and not revived: the play is over,
  // and chasers and hazards leave the downed runner alone.
  bool lost() const { return lost_; }
  // How often the locomotion asked for a pass (for tools and tests).
  int ballThrowRequests() const { return ballThrowRequests_; }

 protected:
  void Awake() override;
  void Start() override;
  void FixedUpdate() override;
  void OnTriggerEnter(Collider* other) override;

 private:
  void TakeSkinOf(Transform* receiverBody);
  void FindSpine();
  void ReportMissionFailed();
  void CallThePlayOver();
  bool WinPending() const;
  bool StickShown() const;

  bool isFinished = false;
  bool isBoosted = false;
  Vector3 startPos;
  Vector3 finishPos;
  Quaternion initRot;
  Vector3 initPos;
  bool hasFinish_ = false;
  float progress_ = 0.0f;
  int ballThrowRequests_ = 0;
  bool lost_ = false;
};

}  // namespace endzone
