/*
 * Flies the ball from its current place to a goal or an enemy bone and settles what happens on
 * landing. SetUpGoal picks the target and calls Kick, which starts KickIteration repeating at the
 * physics interval until KickArrived cancels it. The flight shares startPos, distance, flightTime
 * and parabolaPathTime, so the target must be set before Kick. With rawAutoKick the landing
 * becomes a physical hit instead of a win.
 */
#include "player/Projectile.h"

#include "characters/HitEnforceGroup.h"
#include "flow/DataContainer.h"
#include "flow/GroupSetupController.h"
#include "flow/IOSNative.h"
#include "platform/camera.h"
#include "platform/physics.h"
#include "platform/ragdoll.h"
#include "platform/registration.h"
#include "player/MathParabola.h"
#include "player/PlayerTrigger.h"
#include "props/Rotator.h"
#include "ui/GameplayUI.h"

namespace endzone {

Ref<Projectile> Projectile::inst;

namespace {
bool RawAutoKick() {
  GroupSetupController* groups = GroupSetupController::inst;
  return groups && groups->rawAutoKick;
}
CameraDirector* Director() {
  PlayerTrigger* player = PlayerTrigger::instance;
  return player ? player->stateDrivenCam.get() : nullptr;
}
VirtualCamera* KickCamera() {
  PlayerTrigger* player = PlayerTrigger::instance;
  return player ? player->kickVcam.get() : nullptr;
}
}  // namespace

void Projectile::Awake() {
  inst = this;
  if (GameObject* gate = GameObject::Find("gate")) gates = gate->transform();
  rgbd = GetComponentInChildren<Rigidbody>(true);
  coll = GetComponentInChildren<CapsuleCollider>(true);
  // Carried, not flying: the spin waits for a flight.
  if (Rotator* r = rotatorBall.get()) r->SetEnabled(false);
}

void Projectile::SetUpGoal() {
  // An enemy bone takes priority over the goal. A goal at z = 50 gives a target at z = 56, a bone
  // at z = 50 gives 49.5, and with neither targetPos keeps its earlier value.
  if (Transform* goal = gates.get(); goal && !enemyHitBone) {
    const Vector3 g = goal->position();
    targetPos = {g.x, 0.15f, g.z + 6.0f};
  } else if (Transform* bone = enemyHitBone.get()) {
    const Vector3 b = bone->position();
    targetPos = {b.x, b.y, b.z - 0.5f};
  }
  Kick();
}

void Projectile::Kick() {
  Transform* t = transform();
  // Detached first, so that the hand no longer moves the ball during the flight.
  t->SetParent(nullptr);
  t->SetRotation(Quaternion::identity());
  if (t->childCount() > 0) t->GetChild(0)->SetRotation(Quaternion::identity());

  startPos = t->position();
  distance = Vector3::Distance(startPos, targetPos);
  // Flight takes 0.2 s per unit within limits: 10 units take 2 s, 1 unit takes 0.3 s and 20 units
  // take 3 s.
  flightTime = Mathf::Clamp(distance * 0.2f, 0.3f, 3.0f);
  InvokeRepeating("KickIteration", 0.0f, Time::fixedDeltaTime());

  if (Rotator* r = rotatorBall.get()) {
    // Saved before the spin starts, because KickArrived restores it.
    initRot = r->transform()->rotation();
    r->SetEnabled(true);
  }
  if (CameraDirector* director = Director()) {
    director->follow = t;
    director->lookAt = t;
  }
  if (VirtualCamera* cam = KickCamera()) {
    cam->follow = t;
    cam->lookAt = t;
  }
  IOSNative::StartHapticFeedback(HapticFeedbackTypes::HEAVY);
}

void Projectile::KickIteration() {
  parabolaPathTime += Time::fixedDeltaTime();
  // The arc height equals the average speed, capped at 10: 10 units in 2 s rise 5, and 60 units in
  // 3 s would rise 20 but get 10.
  const float height = Mathf::Clamp(distance / flightTime, 0.0f, 10.0f);
  const float t = parabolaPathTime / flightTime;
  transform()->SetPosition(MathParabola::Parabola(startPos, targetPos, height, t));
  // For the last tenth of the flight the camera stops following and looks at the goal.
  if (t >= 0.9f && !RawAutoKick()) {
    CameraDirector* director = Director();
    if (director && director->lookAt.get() != gates.get()) SwitchCamTarget();
  }
  if (parabolaPathTime >= flightTime) KickArrived();
}

void Projectile::SwitchCamTarget() {
  VirtualCamera* cam = KickCamera();
  if (cam) cam->follow = nullptr;
  if (CameraDirector* director = Director()) director->follow = nullptr;
  if (cam) cam->lookAt = gates;
}

void Projectile::KickArrived() {
  const bool raw = RawAutoKick();
  if (!raw) {
    const Vector3 p = transform()->position();
    transform()->SetPosition({p.x, 0.07f, p.z});
  }
  CancelInvoke("KickIteration");
  // The next flight adds to this value, so it has to start from zero.
  parabolaPathTime = 0.0f;
  if (Rotator* r = rotatorBall.get()) {
    r->SetEnabled(false);
    r->transform()->SetRotation(initRot);
  }
  if (raw) {
    AddBallPhysics();
    if (HitEnforceGroup* group = hit.get())
      group->HitWithDirection(transform()->position(), enemyHitBone.get(), pupbeh.get());
    // A raw kick ends with the hit, without win screen or score animation.
    return;
  }
  if (GameplayUI* ui = GameplayUI::inst) ui->ShowWin();
  if (DataContainer* store = DataContainer::inst) store->InvokeScoreAnimation(2.0f);
  IOSNative::StartHapticFeedback(HapticFeedbackTypes::LIGHT);
}

void Projectile::AddBallPhysics() {
  transform()->SetParent(nullptr);
  Rigidbody* body = rgbd.get();
  // A kinematic body ignores forces, so this must come before AddForce.
  if (body) body->SetIsKinematic(false);
  if (CapsuleCollider* c = coll.get()) c->SetIsTrigger(false);
  if (!body) return;
  PlayerTrigger* player = PlayerTrigger::instance;
  const Vector3 from = player ? player->transform()->position() : transform()->position();
  // The impulse grows with the distance from the player: 2 units away gives strength 2, and with
  // no player it is zero.
  body->AddForce(transform()->position() - from, ForceMode::Impulse);
}

}  // namespace endzone

using endzone::Projectile;
ENDZONE_REGISTER(Projectile, t) {
  t.Field("targetPos", &Projectile::targetPos);
  t.Field("parabolaPathTime", &Projectile::parabolaPathTime);
  t.Field("flightTime", &Projectile::flightTime);
  t.Field("rotatorBall", &Projectile::rotatorBall);
  t.Field("gates", &Projectile::gates);
  t.Field("enemyHitBone", &Projectile::enemyHitBone);
  t.Field("hit", &Projectile::hit);
  t.Field("pm", &Projectile::pm);
  t.Field("pupbeh", &Projectile::pupbeh);
  t.Op("SetUpGoal", &Projectile::SetUpGoal);
  t.Op("Kick", &Projectile::Kick);
  t.Op("KickIteration", &Projectile::KickIteration);
  t.Op("SwitchCamTarget", &Projectile::SwitchCamTarget);
  t.Op("KickArrived", &Projectile::KickArrived);
  t.Op("AddBallPhysics", &Projectile::AddBallPhysics);
}
