#include "player/PuppetLocomotion.h"

#include <cmath>

#include "flow/GroupSetupController.h"
#include "platform/animation.h"
#include "platform/joystick.h"
#include "platform/physics.h"
#include "platform/registration.h"
#include "platform/rendering.h"
#include "player/PlayerTrigger.h"
#include "ui/GameplayUI.h"

namespace endzone {

namespace {
// Turns `current` towards `target` by at most `maxRadians`, its length
// changing by at most `maxMagnitude`.
Vector3 RotateTowards(Vector3 current, Vector3 target, float maxRadians, float maxMagnitude) {
  const float cm = current.magnitude(), tm = target.magnitude();
  if (cm < 1e-6f || tm < 1e-6f) return Vector3::MoveTowards(current, target, maxMagnitude);
  const Vector3 cd = current / cm, td = target / tm;
  const float angle = std::acos(Mathf::Clamp(Vector3::Dot(cd, td), -1.0f, 1.0f));
  Vector3 dir = td;
  if (angle > maxRadians) {
    Vector3 axis = Vector3::Cross(cd, td);
    if (axis.sqrMagnitude() < 1e-12f) axis = Vector3::up();  // opposite: turn about up
    dir = Quaternion::AngleAxis(maxRadians * Mathf::Rad2Deg, axis.normalized()) * cd;
  }
  return dir * Mathf::MoveTowards(cm, tm, maxMagnitude);
}
}  // namespace

void PuppetLocomotion::Start() {
  if (GameplayUI* ui = GameplayUI::inst) tutorialPop = ui->tutorialPop;
  // The rendering camera stands in for the orbit controller: it is only
  // read, never switched off.
  cameraController = Camera::main();
  stick = Object::FindObjectOfType<VirtualJoystick>(true);
  animator = GetComponent<Animator>();
  rgbd = GetComponent<Rigidbody>();
}

Vector3 PuppetLocomotion::GetInputVectorJoystick() const {
  const VirtualJoystick* s = stick.get();
  if (!s) return Vector3::zero();
  const float h = s->Horizontal(), v = s->Vertical();
  const float z = v + 0.05f * std::fabs(h);
  const float x = h - 0.05f * std::fabs(z);
  return {x, 0.0f, z};
}

Vector3 PuppetLocomotion::GetInputVectorRaw() const {
  return {Input::GetAxisRaw("Horizontal"), 0.0f, Input::GetAxisRaw("Vertical")};
}

void PuppetLocomotion::FixedUpdate() {
  if (GroupSetupController* groups = GroupSetupController::inst)
    if (groups->rawAutoKick && Input::GetKey("Space"))
      if (GameplayUI* ui = GameplayUI::inst)
        if (ui->typeInfo()->FindOp("ShowKick")) ui->CallOperation("ShowKick");
  Rotate();
  Move();
}

// Switched off (a loss, the finish, the kick), the runner stands; switched on
// again he starts from standing.
Quaternion PuppetLocomotion::SteeringFrame() const {
  const Camera* cam = cameraController.get();
  if (!cam) return Quaternion::identity();
  return Quaternion::Euler(0.0f, cam->transform()->eulerAngles().y, 0.0f);
}

bool PuppetLocomotion::FingerOnStick() const {
  const VirtualJoystick* s = stick.get();
  if (!s || s->transform()->childCount() == 0) return false;
  return s->transform()->GetChild(0)->gameObject()->activeSelf();
}

void PuppetLocomotion::Rotate() {
  const Vector3 in = GetInputVectorJoystick();
  if (in == Vector3::zero()) return;
  Transform* t = transform();
  const Vector3 fwd = t->forward();
  const float dt = Time::deltaTime();
  switch (rotationMode) {
    case RotationMode::Smooth: {
      const Vector3 target = SteeringFrame() * in;
      const float a1 = std::atan2(fwd.x, fwd.z) * Mathf::Rad2Deg;
      const float a2 = std::atan2(target.x, target.z) * Mathf::Rad2Deg;
      const float a = Mathf::SmoothDampAngle(a1, a2, angleVel, turnTime, dt);
      t->SetRotation(Quaternion::AngleAxis(a, Vector3::up()));
      break;
    }
    case RotationMode::Linear: {
      const Vector3 raw = GetInputVectorRaw();
      if (raw != Vector3::zero()) linearTargetDirection = SteeringFrame() * raw;
      const Vector3 f = RotateTowards(fwd, linearTargetDirection, dt * (1.0f / turnTime), 1.0f);
      const Vector3 flat{f.x, 0.0f, f.z};
      if (flat != Vector3::zero()) t->SetRotation(Quaternion::LookRotation(flat));
      break;
    }
  }
}

void PuppetLocomotion::Move() {
  const bool shift = Input::GetKey("Left Shift");
  const float target = walkByDefault ? (shift ? 1.0f : 0.5f) : (shift ? 0.5f : 1.0f);
  const float dt = Time::deltaTime();
  speed = Mathf::SmoothDamp(speed, target, speedVel, accelerationTime, dt);
  const float s = GetInputVectorJoystick().magnitude() * speed;
  drive_ = s;

  if (s == 0.0f) {
    if (startedRun && !FingerOnStick()) {
      startedRun = false;
      if (PlayerTrigger* player = PlayerTrigger::instance) player->DelayedBallThrow();
    }
  } else {
    startedRun = true;
  }
  if (s > 0.0f)
    if (GameObject* hint = tutorialPop.get())
      if (hint->activeSelf()) hint->SetActive(false);

  Animator* a = animator.get();
  if (a) a->SetFloat("Speed", s);
  if (a && a->applyRootMotion) return;
  // No input, no step: a released stick stops the runner where he is.
  const Vector3 step = transform()->forward() * (s * moveSpeed * dt);
  if (Rigidbody* rb = rgbd.get())
    rb->MovePosition(rb->position() + step);
  else
    transform()->SetPosition(transform()->position() + step);
}

}  // namespace endzone

using endzone::PuppetLocomotion;
using RotationMode = PuppetLocomotion::RotationMode;
ENDZONE_ENUM(RotationMode, {{"Smooth", 0}, {"Linear", 1}})

ENDZONE_REGISTER(PuppetLocomotion, t) {
  t.Field("cameraController", &PuppetLocomotion::cameraController);
  t.Field("stick", &PuppetLocomotion::stick);
  t.Field("accelerationTime", &PuppetLocomotion::accelerationTime);
  t.Field("turnTime", &PuppetLocomotion::turnTime);
  t.Field("walkByDefault", &PuppetLocomotion::walkByDefault);
  t.Field("rotationMode", &PuppetLocomotion::rotationMode);
  t.Field("moveSpeed", &PuppetLocomotion::moveSpeed);
  t.Field("tutorialPop", &PuppetLocomotion::tutorialPop);
  t.Field("startedRun", &PuppetLocomotion::startedRun);
}
