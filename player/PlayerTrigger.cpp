/*
 * Runs the carrier's attempt: progress to the finish, boosts, losses, revives, passes and the
 * kick. Triggers, the balance behaviour and registered operations start each step, and Invoke with
 * a method name schedules the later ones, so conditions are tested again when a delayed step runs.
 * A pass goes DelayedBallThrow, Throw, ReplaceAllyWithPlayer, ReenablePlayerPM, with isThrowing
 * set from the first to the last. A loss goes OnLoseBalance, PlayerLost, CallThePlayOver, and
 * Revive undoes it. The references are looked up at each use, and an empty one skips its own step.
 */
#include "player/PlayerTrigger.h"

#include <cmath>

#include "characters/HitEnforceGroup.h"
#include "characters/NavMeshPuppetAlly.h"
#include "flow/ContainerData.h"
#include "flow/DataContainer.h"
#include "flow/GroupSetupController.h"
#include "flow/IOSNative.h"
#include "flow/SceneContract.h"
#include "platform/ads.h"
#include "platform/analytics.h"
#include "platform/animation.h"
#include "platform/camera.h"
#include "platform/joystick.h"
#include "platform/navigation.h"
#include "platform/physics.h"
#include "platform/ragdoll.h"
#include "platform/registration.h"
#include "platform/rendering.h"
#include "player/Projectile.h"
#include "player/PuppetLocomotion.h"
#include "player/Shield.h"
#include "ui/GameplayUI.h"
#include "ui/ReplaceMeWith.h"

namespace endzone {

// Holds the runner that woke last. PlayClock reads it on each fixed step and does nothing while it
// is empty.
Ref<PlayerTrigger> PlayerTrigger::instance;

namespace {
// The path is relative to the rig's transform, so renaming either bone in the model breaks the
// lookup in FindSpine.
constexpr const char* kSpinePath = "character_Hips_W/mixamorig1:Spine1";

void Haptic(HapticFeedbackTypes type) {
  IOSNative::StartHapticFeedback(type);
}

// One burst object serves several effects, so the count is set before each Play; otherwise the
// previous caller's number would remain.
void Burst(const Ref<ParticleBurst>& fx, int count) {
  if (ParticleBurst* p = fx.get()) {
    p->count = count;
    p->Play();
  }
}

void PlayDirector(const Ref<Animator>& director, std::string_view state) {
  if (Animator* a = director.get()) a->Play(state);
}
}  // namespace

// The order matters: startPos is read before the finish block, which copies its x, and the camera
// director is found before its child cameras are searched.
void PlayerTrigger::Awake() {
  instance = this;

  std::vector<RagdollRig*> rigs;
  Object::FindObjectsOfType(rigs);
  allPuppets.assign(rigs.begin(), rigs.end());
  allAllyPuppets.clear();
  // The allies are a subset of allPuppets, picked by layer. SetNextPlayer later takes the marked
  // receiver out of this list, while allPuppets keeps him.
  for (RagdollRig* r : rigs)
    if (r->gameObject()->layer() == kAllyRigLayer) allAllyPuppets.emplace_back(r);

  startPos = transform()->position();

  if (GameObject* finish = GameObject::FindWithTag("Finish")) {
    finishLine = finish->transform();
    const Vector3 f = finish->transform()->position();
    // Progress is measured to a point 3 short of the finish object along z: a finish at z = 100
    // gives 97. The x comes from the runner, so a finish placed off to one side adds no distance.
    finishPos = {f.x, f.y, f.z - 3.0f};
    finishPos.x = startPos.x;
    hasFinish_ = true;
  } else {
    Debug::LogWarning("PlayerTrigger: no object tagged \"Finish\"; the progress bar stays still");
  }

  if (CameraDirector* director = Object::FindObjectOfType<CameraDirector>()) {
    stateDrivenCam = director;
    directorAnimatorCtrl = director->GetComponent<Animator>();
  }

  initRot = transform()->rotation();
  initPos = transform()->position();

  // A still object at the start pose gives the kick camera something to aim at that does not move
  // with the runner.
  GameObject* target = GameObject::Create("HardCamTarget");
  target->transform()->SetPositionAndRotation(initPos, initRot);
  hardCamTarget = target;

  if (CameraDirector* director = stateDrivenCam.get()) {
    for (VirtualCamera* cam : director->ChildCameras()) {
      // The camera is found by its object name, so renaming it in the scene leaves kickVcam empty
      // and its aim unset.
      if (cam->gameObject()->name != "CM vcam4") continue;
      kickVcam = cam;
      cam->follow = target->transform();
      cam->lookAt = target->transform();
      break;
    }
  }

  HitEnforceGroup* group = gameObject()->AddComponent<HitEnforceGroup>();
  hitGroup = group;
  group->layers = 9;  // a mask as the design gives it: layers 0 and 3, not kCarrierBodyLayer
  group->unpin = 10000.0f;
  FindSpine();
}

void PlayerTrigger::Start() {
  // The rig may build its bones after this controller woke up.
  if (HitEnforceGroup* group = hitGroup.get())
    if (!group->ownSpine) FindSpine();
}

// Needs both the hit group, which Awake adds, and the rig. With either missing it changes nothing,
// so Start can simply try again.
void PlayerTrigger::FindSpine() {
  HitEnforceGroup* group = hitGroup.get();
  RagdollRig* rig = ownPupMaster.get();
  if (group && rig) group->ownSpine = rig->transform()->Find(kSpinePath);
}

void PlayerTrigger::FixedUpdate() {
  if (!hasFinish_) return;
  const Vector3 pos = transform()->position();
  // The reference point slides sideways with the runner, so d counts only the distance along z and
  // in height; weaving across the field does not lower the progress.
  finishPos.x = pos.x;
  const float d = Vector3::Distance(pos, finishPos);
  const float D = Vector3::Distance(startPos, finishPos);
  // A start on the reference point would divide by zero.
  if (D < 1e-5f) return;
  // With the start at z = 0, the reference point at 97 and the runner straight ahead at 48.5, d is
  // 48.5 and D is 97, which gives 0.5.
  progress_ = 1.0f - d / D;
  if (GameplayUI* ui = GameplayUI::inst) ui->ProgressBarFill(progress_);
}

void PlayerTrigger::OnTriggerEnter(Collider* other) {
  // The flag makes the finish count once, even if the runner touches a "Finish" trigger again
  // during the second before ExplodeFinish.
  if (other->CompareTag("Finish") && !isFinished) {
    isFinished = true;
    if (Animator* a = anim.get()) a->SetTrigger("Hit");
    // Steering and balance are switched off before the rig turns kinematic, so neither acts on the
    // runner during the finish scene.
    if (PuppetLocomotion* m = motion.get()) m->SetEnabled(false);
    if (BalanceBehaviour* b = puppet.get()) b->SetEnabled(false);
    if (RagdollRig* rig = ownPupMaster.get()) rig->SwitchToKinematicMode();
    PlayDirector(directorAnimatorCtrl, "Finish");
    Invoke("ExplodeFinish", 1.0f);
  }
  if (other->CompareTag("Boost") && !isBoosted) {
    isBoosted = true;
    // The pickup is deactivated as it is taken, so it cannot be collected twice.
    other->gameObject()->SetActive(false);
    BoostPlayer();
  }
}

// Invoke takes only a method name, so this wrapper supplies the two arguments.
void PlayerTrigger::ExplodeFinish() {
  Explode(true, true);
}

void PlayerTrigger::BoostPlayer() {
  if (Shield* s = shield.get()) s->EnableShield();
  if (PuppetLocomotion* m = motion.get()) m->moveSpeed = 6.0f;
  // A second boost restarts the timer instead of adding another one: boosts at 0 s and 3 s end
  // together at 7 s, where an uncancelled first call would drop the shield at 4 s.
  if (IsInvoking("DelayedDisableShield")) CancelInvoke("DelayedDisableShield");
  Invoke("DelayedDisableShield", 4.0f);
  PlayDirector(directorAnimatorCtrl, "Boost");
  if (BalanceBehaviour* b = puppet.get())
    if (RagdollRig* rig = b->rig()) rig->SwitchToKinematicMode();
  Haptic(HapticFeedbackTypes::LIGHT);
  // Cleared within the same call, so the flag does not block a further boost during the four
  // seconds.
  isBoosted = false;
}

void PlayerTrigger::DelayedDisableShield() {
  if (Shield* s = shield.get()) s->DisableShield();
  if (PuppetLocomotion* m = motion.get()) m->moveSpeed = movementSpeed;
  PlayDirector(directorAnimatorCtrl, "Default");
  if (BalanceBehaviour* b = puppet.get())
    if (RagdollRig* rig = b->rig()) rig->SwitchToKinematicMode();
}

// Frees the runner from every grab and pays for it. The finish passes (true, true), a revive
// (false, true) and a pass hand-over (false, false), which frees him without striking the holders
// or changing his rig's mode.
void PlayerTrigger::Explode(bool isFinish, bool applyForce) {
  // Raises the speed only, which undoes the slowing of a grab and leaves a boost alone: with a
  // movementSpeed of 4, a speed of 2 becomes 4 and a 6 stays 6.
  if (PuppetLocomotion* m = motion.get())
    if (m->moveSpeed < movementSpeed) m->moveSpeed = movementSpeed;
  Burst(hitFX, 20);
  // With a break force of zero a joint no longer holds, so the grabbers let go.
  for (const Ref<ConfigurableJoint>& j : configurableJoints)
    if (ConfigurableJoint* joint = j.get()) joint->SetBreakForce(0.0f);
  if (applyForce) {
    const Vector3 origin = transform()->position();
    for (const Ref<HitEnforceGroup>& g : hitEnforceGroups)
      if (HitEnforceGroup* group = g.get())
        if (group->enabled()) group->HitArtificial(origin);
  }
  // Emptied only after both loops have used them; entries left behind would be struck again by the
  // next Explode.
  configurableJoints.clear();
  hitEnforceGroups.clear();

  DataContainer* store = DataContainer::inst;
  GameplayUI* ui = GameplayUI::inst;
  if (isFinish) {
    for (const Ref<RagdollRig>& r : allPuppets)
      if (RagdollRig* rig = r.get())
        if (rig != ownPupMaster.get()) rig->Kill();
    if (store) store->AddScore(1000);
    if (ui) {
      ui->ShowWorldText("+1000", transform(), true);
      ui->ShowWin();
    }
    Haptic(HapticFeedbackTypes::HEAVY);
    // Returning here keeps the finish at 1000 points, without the 150 for breaking free.
    return;
  }
  if (store) store->AddScore(150);
  if (ui) ui->ShowWorldText("+150", transform(), true);
  if (applyForce) {
    if (RagdollRig* rig = ownPupMaster.get()) rig->SwitchToKinematicMode();
    Haptic(HapticFeedbackTypes::MEDIUM);
  }
}

// True between the scheduling of the win popup and its display. Both loss methods ask this, so a
// runner who has just won cannot lose in that gap.
bool PlayerTrigger::WinPending() const {
  GameplayUI* ui = GameplayUI::inst;
  return ui && ui->IsInvoking("ShowWin");
}

// Also false when the locomotion or the stick is missing, and then neither loss method goes any
// further. The test covers the stick's parents too, so hiding a panel around it counts.
bool PlayerTrigger::StickShown() const {
  const PuppetLocomotion* m = motion.get();
  const VirtualJoystick* s = m ? m->stick.get() : nullptr;
  return s && s->gameObject()->activeInHierarchy();
}

// Only schedules the check. In the second that follows he may get up, win or be in a pass, and
// PlayerLost then drops the loss. PlayClock calls this directly when time runs out on a runner who
// is already down.
void PlayerTrigger::OnLoseBalance() {
  Invoke("PlayerLost", 1.0f);
}

// Sent even when the stores are absent: without ContainerData the type is "new", the progress 0
// and the throw option false, and without DataContainer the level is 0.
void PlayerTrigger::ReportMissionFailed() {
  const DataContainer* store = DataContainer::inst;
  const ContainerData* ctx = ContainerData::inst;
  AnalyticsParams p;
  p.Add("missionStartedType", std::string(ctx ? ctx->IsNewLevel() : std::string_view("new")));
  p.Add("online", int32_t(AdsServiceHost::Ads().HasInternetConnection() ? 1 : 0));
  p.Add("progressID", int32_t(ctx ? ctx->GetProgressID() : 0));
  p.Add("throwOption", ctx ? ctx->GetThrowOnThisLevel() : false);
  AnalyticsService::Get().ReportMissionFailed(store ? store->GetLevel() : 0, p);
}

void PlayerTrigger::PlayerLost() {
  // Every test that can drop the loss stands before the report, so a dropped loss leaves no
  // analytics, popup or state change. PlayClock asks again every 1.5 s once the play has expired.
  if (WinPending() || !StickShown()) return;
  if (Animator* a = anim.get())
    if (a->GetCurrentStateName(0) == "Jump") return;
  if (isThrowing) return;
  BalanceBehaviour* b = puppet.get();
  // The Puppet state means he has regained his balance within the second, so the fall does not
  // count.
  if (!b || b->state() == BalanceState::Puppet) return;

  ReportMissionFailed();
  GameplayUI* ui = GameplayUI::inst;
  const bool defense = SceneManager::GetActiveScene().name.find("Defense") != std::string::npos;
  // A revive is offered only when a rewarded video is ready and the active scene's name does not
  // contain "Defense".
  if (!AdsServiceHost::Ads().IsRewardedVideoReady() || defense) {
    if (ui) ui->Invoke("ShowKO", 0.0f);
    if (ContainerData* ctx = ContainerData::inst) ctx->condition = ContainerData::Condition::RetryLevelNoRevive;
    // Raised on the knock-out path only; while a revive is on offer, the bound operations do not
    // run.
    InvokeAll(onKnockedOut, this);
  } else {
    // DelayedBallThrow looks for this pending call by name and refuses a pass, which covers the
    // moment before the popup is active.
    if (ui) ui->Invoke("ShowRevive", 0.0f);
    if (DataContainer* store = DataContainer::inst)
      store->SendAnalyticsEvent("rvImpression", "RevivePopup", store->GetLevel());
  }
  if (PuppetLocomotion* m = motion.get()) m->SetEnabled(false);
  CallThePlayOver();
  Haptic(HapticFeedbackTypes::MEDIUM);
}

// Behind the loss popup the downed runner is left to lie: he stays down (a
// knock-out that gets up behind "K.O." reads wrong), whoever holds him lets
// go, and chasers and hazards see lost() and leave him alone.
void PlayerTrigger::CallThePlayOver() {
  // PlayClock stops counting while this is set, and gives the play extra time once Revive clears
  // it.
  lost_ = true;
  if (BalanceBehaviour* b = puppet.get()) b->canGetUp = false;
  // The grabs are released directly and not through Explode, which would also add points and play
  // the burst.
  for (const Ref<ConfigurableJoint>& j : configurableJoints)
    if (ConfigurableJoint* joint = j.get()) joint->SetBreakForce(0.0f);
  configurableJoints.clear();
  hitEnforceGroups.clear();
}

// Unlike PlayerLost, it does not ask about balance, a jump or a pass: the opponent's touchdown
// ends the level even if the runner is on his feet.
void PlayerTrigger::PlayerDefenseLost() {
  if (WinPending() || !StickShown()) return;
  ReportMissionFailed();
  if (RagdollRig* rig = ownPupMaster.get()) rig->SwitchToDisabledMode();
  // The knock-out popup comes half a second later here, while PlayerLost asks for it with no
  // delay.
  if (GameplayUI* ui = GameplayUI::inst) ui->Invoke("ShowKO", 0.5f);
  if (ContainerData* ctx = ContainerData::inst) ctx->condition = ContainerData::Condition::RetryLevelNoRevive;
  InvokeAll(onKnockedOut, this);
  if (PuppetLocomotion* m = motion.get()) m->SetEnabled(false);
  CallThePlayOver();
  Haptic(HapticFeedbackTypes::MEDIUM);
}

void PlayerTrigger::Revive() {
  // Lifts what CallThePlayOver set. PlayClock also reads canGetUp, to tell that an expired play
  // has been revived.
  lost_ = false;
  if (BalanceBehaviour* b = puppet.get()) b->canGetUp = true;
  Explode(false, true);
  if (BalanceBehaviour* b = puppet.get()) {
    // The rig is brought back to life before the balance state returns to Puppet; ReenablePlayerPM
    // later makes it kinematic again.
    if (RagdollRig* rig = b->rig()) rig->Resurrect();
    b->SetState(BalanceState::Puppet);
  }
  if (RagdollRig* rig = ownPupMaster.get()) rig->DisableImmediately();
  if (Animator* a = anim.get()) {
    // A Jump trigger still waiting could send him from Base straight into another jump.
    a->ResetTrigger("Jump");
    a->Play("Base");
  }
  Invoke("ReenablePlayerPM", 0.0f);
  Haptic(HapticFeedbackTypes::MEDIUM);
  if (PuppetLocomotion* m = motion.get()) {
    m->SetEnabled(true);
    if (VirtualJoystick* s = m->stick.get()) s->ArtificalPointerUpEvent();
  }
  BoostPlayer();
}

// The shared last step of a revive and of a hand-over: ball in hand, normal speed, rig kinematic,
// passes allowed again.
void PlayerTrigger::ReenablePlayerPM() {
  if (Projectile* ball = Projectile::inst)
    if (Transform* hand = activeHand.get()) {
      // The parent is set first because the two local values below are relative to it; together
      // they put the ball exactly at the hand's origin.
      ball->transform()->SetParent(hand);
      ball->transform()->SetLocalRotation(Quaternion::identity());
      ball->transform()->SetLocalPosition(Vector3::zero());
    }
  Burst(hitFX, 40);
  if (PuppetLocomotion* m = motion.get()) m->moveSpeed = movementSpeed;
  if (RagdollRig* rig = ownPupMaster.get()) rig->SwitchToKinematicMode();
  // Ends the pass. Until this line runs, a new pass, PlayerLost and PlayClock's whistle all hold
  // back.
  isThrowing = false;
  GroupSetupController* groups = GroupSetupController::inst;
  if (groups && groups->B) {
    if (Animator* a = anim.get()) {
      // Layer 1 is raised to full weight so that the catch shows over the base animation; two
      // seconds later ResetAnimatorLayerWeight lowers it to zero.
      a->SetLayerWeight(1, 1.0f);
      a->Play("CatchBendDown", 1);
    }
    Invoke("ResetAnimatorLayerWeight", 2.0f);
  }
}

void PlayerTrigger::ResetAnimatorLayerWeight() {
  if (Animator* a = anim.get()) a->SetLayerWeight(1, 0.0f);
}

void PlayerTrigger::JumpOnEnemy() {
  // The rig becomes active before the dive, so physics already drives it when Unpin lets go 0.3 s
  // later.
  if (RagdollRig* rig = ownPupMaster.get()) rig->SwitchToActiveMode();
  if (Animator* a = anim.get()) a->SetTrigger("Catch");
  Invoke("Unpin", 0.3f);
}

void PlayerTrigger::Unpin() {
  if (BalanceBehaviour* b = puppet.get()) b->SetState(BalanceState::Unpinned);
}

// Marks who gets the next pass. Passing null clears the mark and leaves the ally list alone.
void PlayerTrigger::SetNextPlayer(NavMeshPuppetAlly* _next) {
  nextPlayer = _next;
  if (!_next) return;
  const RagdollRig* rig = _next->pm.get();
  for (size_t i = 0; i < allAllyPuppets.size(); ++i)
    if (allAllyPuppets[i].get() == rig) {
      // The search stops right after the erase, because the entries behind it have moved down one
      // place.
      allAllyPuppets.erase(allAllyPuppets.begin() + long(i));
      allAllyPuppets.shrink_to_fit();
      break;
    }
}

void PlayerTrigger::DelayedBallThrow() {
  // Counts each request, including those refused below.
  ++ballThrowRequests_;
  if (disableThrow || !nextPlayer) return;
  if (Animator* a = anim.get())
    if (a->GetCurrentStateName(0) == "Jump") return;
  if (GameplayUI* ui = GameplayUI::inst) {
    // No pass may start while the revive offer is scheduled or showing.
    if (ui->IsInvoking("ShowRevive")) return;
    if (GameObject* pop = ui->revivePopup.get())
      if (pop->activeSelf()) return;
  }
  // One pass at a time: a second lift during the jump or the flight would
  // start another flight and a second hand-over with no receiver left.
  if (isThrowing) return;
  if (Animator* a = anim.get()) a->SetTrigger("Jump");
  Invoke("Throw", 0.5f);
  // Raised at the jump and not at the release, so the half second before Throw is already covered
  // against a second request and against a loss.
  isThrowing = true;
  Debug::Log("Pass: jump, receiver '", nextPlayer->transform()->root()->gameObject()->name, "'");
}

void PlayerTrigger::Throw() {
  // The receiver is read at the release, so a mark changed during the half second of the jump
  // decides who gets the ball.
  NavMeshPuppetAlly* receiver = nextPlayer.get();
  if (Projectile* ball = Projectile::inst) ball->Throw(receiver);
  GroupSetupController* groups = GroupSetupController::inst;
  if (receiver && groups && groups->B) receiver->HideIndicator();
  SetCamTarget();
  Haptic(HapticFeedbackTypes::LIGHT);
  if (ContainerData* ctx = ContainerData::inst) ctx->SetThrowOnThisLevel(true);
}

void PlayerTrigger::SetCamTarget() {
  CameraDirector* director = stateDrivenCam.get();
  Projectile* ball = Projectile::inst;
  if (!director || !ball) return;
  // The camera stays on the ball until ReplaceAllyWithPlayer points it back at the runner and
  // empties keepInView.
  director->follow = ball->transform();
  director->lookAt = ball->transform();
  // The thrower and the receiver stay in the picture while the ball flies.
  director->keepInView.clear();
  director->keepInView.emplace_back(transform());
  if (NavMeshPuppetAlly* receiver = nextPlayer.get()) director->keepInView.emplace_back(receiver->transform());
}

// Completes a pass without changing the controlled character: the carrier is moved to the
// receiver's place and takes his skin, while the receiver's own character is hidden. To the
// viewer, the receiver runs on with the ball.
void PlayerTrigger::ReplaceAllyWithPlayer() {
  Explode(false, false);
  if (CameraDirector* director = stateDrivenCam.get()) {
    director->follow = transform();
    director->lookAt = transform();
    director->keepInView.clear();
  }
  NavMeshPuppetAlly* receiver = nextPlayer.get();
  Transform* receiverBody = receiver ? receiver->transform() : nullptr;
  if (receiverBody)
    if (Transform* character = receiverBody->parent()) character->gameObject()->SetActive(false);
  if (BalanceBehaviour* b = puppet.get()) {
    if (RagdollRig* rig = b->rig()) rig->Resurrect();
    b->SetState(BalanceState::Puppet);
  }
  RagdollRig* rig = ownPupMaster.get();
  // Disabled before the teleport; ReenablePlayerPM, scheduled below, turns the rig kinematic once
  // he stands in the new place.
  if (rig) rig->DisableImmediately();
  if (receiverBody && rig) {
    const NavMeshAgent* nav = receiver->agent.get();
    // The heading comes from the navigation agent when there is one, and otherwise from the body;
    // the position comes from the body in both cases.
    const Quaternion rot = nav ? nav->transform()->rotation() : receiverBody->rotation();
    rig->Teleport(receiverBody->position(), rot, false);
  }
  if (receiver)
    if (GameObject* marker = receiver->indicator.get()) marker->SetActive(false);
  GroupSetupController* groups = GroupSetupController::inst;
  if (receiverBody && !(groups && groups->isTexturedMaterials)) TakeSkinOf(receiverBody);
  // Cleared only now because the steps above read the receiver. DelayedBallThrow refuses further
  // passes until SetNextPlayer marks someone.
  nextPlayer = nullptr;
  if (Animator* a = anim.get()) {
    a->ResetTrigger("Jump");
    a->Play("Base");
  }
  Invoke("ReenablePlayerPM", 0.0f);
  Haptic(HapticFeedbackTypes::MEDIUM);
  // The coordinates are logged to two decimals: 12.3456 becomes 1234.56, rounds to 1235 and prints
  // as 12.35.
  const Vector3 at = transform()->position();
  Debug::Log("Pass: hand-over, the carrier runs on from (", std::round(at.x * 100) / 100, ", ",
             std::round(at.z * 100) / 100, ")");
}

// The carrier's body takes the receiver's skin (slot 0 of each body).
void PlayerTrigger::TakeSkinOf(Transform* receiverBody) {
  const RagdollRig* rig = ownPupMaster.get();
  // ReplaceMeWith is looked up on the root object of each character, not on the rig or the body.
  const ReplaceMeWith* mine = rig ? rig->transform()->root()->gameObject()->GetComponent<ReplaceMeWith>() : nullptr;
  const ReplaceMeWith* theirs = receiverBody->root()->gameObject()->GetComponent<ReplaceMeWith>();
  SkinnedMeshRenderer* from = theirs ? theirs->body.get() : nullptr;
  SkinnedMeshRenderer* to = mine ? mine->body.get() : nullptr;
  // Both bodies need at least one material, since slot 0 is read from one and written to the
  // other; otherwise the carrier keeps his skin.
  if (!from || !to || from->materialCount() == 0 || to->materialCount() == 0) return;
  to->SetMaterial(0, from->sharedMaterials()[0]);
}

void PlayerTrigger::SetForKick() {
  if (BalanceBehaviour* b = puppet.get()) {
    if (RagdollRig* rig = b->rig()) rig->Resurrect();
    b->SetState(BalanceState::Puppet);
  }
  if (RagdollRig* rig = ownPupMaster.get()) {
    rig->DisableImmediately();
    rig->Teleport(initPos, initRot, false);
  }
  if (Projectile* ball = Projectile::inst) {
    Transform* t = ball->transform();
    // Taken out of the hand first, so the ball stays on its spot while the runner moves.
    t->SetParent(nullptr);
    const Vector3 at = transform()->position();
    // The x and z are relative to the runner, but the height is fixed: with him at (2, 0, 10) the
    // ball lies at (1.5, 0.35, 11).
    t->SetPosition({at.x - 0.5f, 0.35f, at.z + 1.0f});
    if (t->childCount() > 0) t->GetChild(0)->SetRotation(Quaternion::identity());
  }
  // Set before the "Kick" state starts, so the view jumps to the kick camera instead of gliding
  // across the field.
  if (CameraDirector* director = stateDrivenCam.get()) director->defaultBlendStyle = CameraBlendStyle::Cut;
  PlayDirector(directorAnimatorCtrl, "Kick");
}

void PlayerTrigger::KickBall(int _multiplier) {
  DataContainer* store = DataContainer::inst;
  // A score of zero would make any multiplier worthless, so it is raised to 1000 before the bonus
  // is worked out below.
  if (store && store->GetScore() == 0) store->SetScore(1000);
  if (Animator* a = anim.get()) a->Play("Kick");
  GroupSetupController* groups = GroupSetupController::inst;
  // In this group the kick camera looks at the runner's first child instead of the still target
  // from Awake.
  if (groups && groups->D && transform()->childCount() > 0)
    if (VirtualCamera* cam = kickVcam.get()) cam->lookAt = transform()->GetChild(0);
  // The bonus is stored apart and the score is not multiplied: a score of 1450 with a multiplier
  // of 3 gives a bonus of 4350.
  if (store) store->m_bonus = _multiplier * store->GetScore();
  if (Projectile* ball = Projectile::inst) ball->Invoke("SetUpGoal", 1.0f);
  Invoke("ResetAfterKick", 1.0f);
}

void PlayerTrigger::ResetAfterKick() {
  // From here on, the animation no longer moves the runner's object by itself.
  if (Animator* a = anim.get()) a->applyRootMotion = false;
  if (PuppetLocomotion* m = motion.get())
    if (VirtualJoystick* s = m->stick.get()) {
      // Besides giving control back, the visible stick makes StickShown true again, without which
      // no loss is called.
      s->gameObject()->SetActive(true);
      s->ArtificalPointerUpEvent();
    }
  if (GameplayUI* ui = GameplayUI::inst) ui->ShowGameplay();
}

}  // namespace endzone

using endzone::PlayerTrigger;
// Each method this class schedules on itself through Invoke is also registered here under the same
// string, so a rename has to cover the method, its Invoke and IsInvoking strings, and this list.
ENDZONE_REGISTER(PlayerTrigger, t) {
  t.Field("movementSpeed", &PlayerTrigger::movementSpeed,
          "the runner's normal run speed in metres per second, restored after a boost (6) or a grab slowed him");
  t.Field("anim", &PlayerTrigger::anim, "the runner's animator (Hit, Jump, Catch, Kick)");
  t.Field("puppet", &PlayerTrigger::puppet,
          "the runner's balance behaviour: a loss counts only once it is off balance");
  t.Field("ownPupMaster", &PlayerTrigger::ownPupMaster, "the runner's rig, the one obstacles and chasers strike");
  t.Field("motion", &PlayerTrigger::motion, "the runner's locomotion, whose speed boosts and grabs change");
  t.Field("hitFX", &PlayerTrigger::hitFX,
          "the burst played when he breaks free (20 particles) and when the ball is back in his hand (40)");
  t.Field("shield", &PlayerTrigger::shield, "the boost's shield bubble, on for 4 s per boost");
  t.Field("activeHand", &PlayerTrigger::activeHand, "the hand the ball rides in");
  t.Field("disableThrow", &PlayerTrigger::disableThrow, "no pass: lifting the finger does not throw");
  t.Field("isThrowing", &PlayerTrigger::isThrowing,
          "a pass is under way (jump, flight, hand-over); set by the pass itself");
  t.Field("onKnockedOut", &PlayerTrigger::onKnockedOut,
          "operations called when a loss ends in the knock-out screen: {target, component, operation}");
  t.Op("ExplodeFinish", &PlayerTrigger::ExplodeFinish,
       "the win burst: breaks every grab, kills every other ragdoll, +1000 and the win popup");
  t.Op("BoostPlayer", &PlayerTrigger::BoostPlayer, "a boost: the shield on and 6 m/s for 4 s");
  t.Op("DelayedDisableShield", &PlayerTrigger::DelayedDisableShield);
  t.Op("OnLoseBalance", &PlayerTrigger::OnLoseBalance,
       "calls `PlayerLost` a second later (bound to the runner's balance behaviour)");
  t.Op("PlayerLost", &PlayerTrigger::PlayerLost,
       "the loss, if he is still down: the revive offer, or the knock-out popup without a video ready");
  t.Op("PlayerDefenseLost", &PlayerTrigger::PlayerDefenseLost, "the defence level's loss: a touchdown by the opponent");
  t.Op("Revive", &PlayerTrigger::Revive,
       "back in play: free of every grab, on his feet, the ball in hand, then a boost");
  t.Op("ReenablePlayerPM", &PlayerTrigger::ReenablePlayerPM);
  t.Op("ResetAnimatorLayerWeight", &PlayerTrigger::ResetAnimatorLayerWeight);
  t.Op("JumpOnEnemy", &PlayerTrigger::JumpOnEnemy, "the defence dive: active ragdoll, Catch, knocked out 0.3 s later");
  t.Op("Unpin", &PlayerTrigger::Unpin);
  t.Op("DelayedBallThrow", &PlayerTrigger::DelayedBallThrow,
       "the pass: jump now, throw 0.5 s later, if a receiver is marked");
  t.Op("Throw", &PlayerTrigger::Throw, "scheduled by `DelayedBallThrow` only");
  t.Op("SetCamTarget", &PlayerTrigger::SetCamTarget);
  t.Op("ReplaceAllyWithPlayer", &PlayerTrigger::ReplaceAllyWithPlayer);
  t.Op("SetForKick", &PlayerTrigger::SetForKick, "the player back at his start pose with the ball on the spot");
  t.Op("KickBall", &PlayerTrigger::KickBall, "the kick, for this multiplier (2 to 5) times the score");
  t.Op("ResetAfterKick", &PlayerTrigger::ResetAfterKick);
}
