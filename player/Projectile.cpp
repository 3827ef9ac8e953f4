/*
 * Flies the ball for passes and kicks by moving its transform along an arc rather than by physics.
 * A launch fixes start, target, distance and duration, then a repeating step advances the shared
 * flight clock until the duration is used up and the landing code runs. A pass ends by handing
 * over to the player controller; a kick ends in the win screen or, with raw auto kick on, in a
 * freed ball that knocks an opponent. Both flights use the same fields, so one has to land before
 * another starts, and the target must be set before a kick launches.
 */
#include "player/Projectile.h"

#include <cmath>

#include "characters/HitEnforceGroup.h"
#include "characters/NavMeshPuppetAlly.h"
#include "flow/DataContainer.h"
#include "flow/GroupSetupController.h"
#include "flow/IOSNative.h"
#include "platform/camera.h"
#include "platform/navigation.h"
#include "platform/physics.h"
#include "platform/ragdoll.h"
#include "platform/registration.h"
#include "player/MathParabola.h"
#include "player/PlayerTrigger.h"
#include "player/PuppetLocomotion.h"
#include "props/Rotator.h"
#include "ui/GameplayUI.h"

namespace endzone {

Ref<Projectile> Projectile::inst;

namespace {
// Rounds to two decimals for the log lines, so 1.237 prints as 1.24.
float Cents(float v) {
  return std::round(v * 100.0f) / 100.0f;
}
// Without a group controller this is false, so the kick takes the ordinary win landing.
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
  // Replaces the goal only when the lookup succeeds; otherwise a goal already assigned stays.
  if (GameObject* gate = GameObject::Find("gate")) gates = gate->transform();
  rgbd = GetComponentInChildren<Rigidbody>(true);
  coll = GetComponentInChildren<CapsuleCollider>(true);
  // Carried, not flying: the spin waits for a flight.
  if (Rotator* r = rotatorBall.get()) r->SetEnabled(false);
}

void Projectile::Throw(NavMeshPuppetAlly* _nextPlayer) {
  if (!_nextPlayer) return;
  nextPlayer = _nextPlayer;
  Transform* t = transform();
  t->SetParent(nullptr, true);
  t->SetRotation(Quaternion::identity());

  startPos = t->position();
  Transform* receiver = _nextPlayer->transform();
  targetPos = receiver->position();
  PlayerTrigger* player = PlayerTrigger::instance;
  const GroupSetupController* groups = GroupSetupController::inst;
  // A receiver more than 5 units from the player is led: the ball aims 3 units along his forward
  // direction and his agent is sent to the same spot, so both meet there.
  if (player && groups && groups->B && Vector3::Distance(player->transform()->position(), targetPos) > 5.0f) {
    const Vector3 lead = receiver->forward() * 3.0f;
    targetPos += lead;
    if (NavMeshAgent* nav = _nextPlayer->agent.get()) nav->SetDestination(receiver->position() + lead);
  }
  // Set before the distance is measured, because duration and arc height both derive from it.
  targetPos.y = 1.0f;
  distance = Vector3::Distance(startPos, targetPos);
  // This is 0.14 s per unit: 10 units take 1.4 s. Passes under about 4.3 units are held at 0.6 s
  // and those over about 14.3 at 2 s. The lower bound also keeps the later divisions by flightTime
  // away from zero.
  flightTime = Mathf::Clamp(distance * 0.2f * 0.7f, 0.6f, 2.0f);
  // The locomotion multiplies its own step by moveSpeed, so zero stops that movement even if the
  // stick is still held.
  if (player)
    if (PuppetLocomotion* m = player->motion.get()) m->moveSpeed = 0.0f;
  InvokeRepeating("ThrowIteration", 0.0f, Time::fixedDeltaTime());
  if (Rotator* r = rotatorBall.get()) {
    initRot = r->transform()->rotation();
    r->SetEnabled(true);
  }
  Debug::Log("Pass: ball thrown to '", _nextPlayer->transform()->root()->gameObject()->name, "' over ", Cents(distance),
             " units, flight ", Cents(flightTime), " s");
}

void Projectile::ThrowIteration() {
  parabolaPathTime += Time::fixedDeltaTime();
  // The arc height is half the average speed: 10 units in 1.4 s give about 3.6, and 20 units in
  // the capped 2 s give 5.
  transform()->SetPosition(
      MathParabola::Parabola(startPos, targetPos, distance / flightTime * 0.5f, parabolaPathTime / flightTime));
  if (parabolaPathTime >= flightTime) Arrived();
}

void Projectile::Arrived() {
  CancelInvoke("ThrowIteration");
  // The next flight adds to this clock without resetting it, so it must be back at zero here.
  parabolaPathTime = 0.0f;
  const Vector3 at = transform()->position();
  Debug::Log("Pass: ball arrived at (", Cents(at.x), ", ", Cents(at.y), ", ", Cents(at.z), ")");
  if (PlayerTrigger* player = PlayerTrigger::instance) player->ReplaceAllyWithPlayer();
  if (Rotator* r = rotatorBall.get()) {
    r->SetEnabled(false);
    r->transform()->SetRotation(initRot);
  }
}

void Projectile::SetUpGoal() {
  // An opponent's body part takes precedence over the goal. A gate at z 50 gives a target at z 56,
  // beyond it and near the ground, while a body part is aimed at 0.5 short on z. With neither set,
  // the previous target stays.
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
  t->SetParent(nullptr);
  t->SetRotation(Quaternion::identity());
  // Straightened before the spinner's rotation is saved below, so a spinner on this child returns
  // to this pose on landing.
  if (t->childCount() > 0) t->GetChild(0)->SetRotation(Quaternion::identity());

  startPos = t->position();
  distance = Vector3::Distance(startPos, targetPos);
  // A kick takes 0.2 s per unit: 10 units last 2 s, with limits reached at 1.5 and 15 units.
  flightTime = Mathf::Clamp(distance * 0.2f, 0.3f, 3.0f);
  InvokeRepeating("KickIteration", 0.0f, Time::fixedDeltaTime());

  if (Rotator* r = rotatorBall.get()) {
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
  // The height equals the average speed, capped at 10. Kicks of 1.5 to 15 units give 5, 24 units
  // give 8, and the cap applies from 30.
  const float height = Mathf::Clamp(distance / flightTime, 0.0f, 10.0f);
  const float t = parabolaPathTime / flightTime;
  transform()->SetPosition(MathParabola::Parabola(startPos, targetPos, height, t));
  // The view turns to the goal in the last tenth, from 1.8 s of a 2 s flight. With raw auto kick
  // the cameras stay on the ball.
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
  // An ordinary kick settles at a fixed ground height; a raw one keeps its position, from which
  // the hit below is made.
  if (!raw) {
    const Vector3 p = transform()->position();
    transform()->SetPosition({p.x, 0.07f, p.z});
  }
  CancelInvoke("KickIteration");
  parabolaPathTime = 0.0f;
  if (Rotator* r = rotatorBall.get()) {
    r->SetEnabled(false);
    r->transform()->SetRotation(initRot);
  }
  if (raw) {
    // The ball is freed before the hit is dealt, and the return skips the win screen, score
    // animation and landing haptic.
    AddBallPhysics();
    if (HitEnforceGroup* group = hit.get())
      group->HitWithDirection(transform()->position(), enemyHitBone.get(), pupbeh.get());
    return;
  }
  if (GameplayUI* ui = GameplayUI::inst) ui->ShowWin();
  if (DataContainer* store = DataContainer::inst) store->InvokeScoreAnimation(2.0f);
  IOSNative::StartHapticFeedback(HapticFeedbackTypes::LIGHT);
}

void Projectile::AddBallPhysics() {
  transform()->SetParent(nullptr);
  Rigidbody* body = rgbd.get();
  // Must precede the impulse, since a kinematic body does not respond to forces.
  if (body) body->SetIsKinematic(false);
  if (CapsuleCollider* c = coll.get()) c->SetIsTrigger(false);
  if (!body) return;
  PlayerTrigger* player = PlayerTrigger::instance;
  // The push is the full offset, so it grows with distance: a ball 10 units away gets an impulse
  // of 10. Without a player the offset is zero and the ball simply drops.
  const Vector3 from = player ? player->transform()->position() : transform()->position();
  body->AddForce(transform()->position() - from, ForceMode::Impulse);
}

}  // namespace endzone

using endzone::Projectile;
ENDZONE_REGISTER(Projectile, t) {
  t.Field("targetPos", &Projectile::targetPos,
          "where the flight in progress lands, world metres; set by the pass or the kick");
  t.Field("parabolaPathTime", &Projectile::parabolaPathTime,
          "seconds into the flight in progress; 0 whenever the ball is not flying");
  t.Field("flightTime", &Projectile::flightTime, "seconds the flight in progress takes, from its distance");
  t.Field("rotatorBall", &Projectile::rotatorBall, "the spinner of the ball's visual, on only while it flies");
  t.Field("gates", &Projectile::gates, "the kick's goal; the object named `gate` on awake");
  t.Field("enemyHitBone", &Projectile::enemyHitBone,
          "in a defence kick, the opponent's body part the ball flies at instead of the goal");
  t.Field("hit", &Projectile::hit, "the opponent's hit group the ball knocks on landing at `enemyHitBone`");
  t.Field("pm", &Projectile::pm, "the opponent's rig; kept for scene files, unused by the logic");
  t.Field("pupbeh", &Projectile::pupbeh, "the opponent's balance behaviour, handed to the hit");
  // The flight steps are scheduled and cancelled by these same names as strings, so a rename has
  // to change them all together.
  t.Op("ThrowIteration", &Projectile::ThrowIteration);
  t.Op("SetUpGoal", &Projectile::SetUpGoal);
  t.Op("Kick", &Projectile::Kick);
  t.Op("KickIteration", &Projectile::KickIteration);
  t.Op("SwitchCamTarget", &Projectile::SwitchCamTarget);
  t.Op("KickArrived", &Projectile::KickArrived);
  t.Op("AddBallPhysics", &Projectile::AddBallPhysics);
}
