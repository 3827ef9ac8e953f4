#include "player/PuppetLocomotion.h"

#include <algorithm>
#include <cmath>

#include "flow/GroupSetupController.h"
#include "flow/SceneContract.h"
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

// The runner's body as the stadium's walls meet it: a sphere round his
// waist, as wide as his trigger capsule.
constexpr float kBodyRadius = 0.4f;
constexpr float kWaist = 0.9f;
constexpr float kSkin = 0.02f;  // kept between him and a wall, so the next sweep starts clear

// `step` cut short where it meets a wall of the field of play, and what is
// left of it carried on along the wall (two walls at a corner).
Vector3 StepWithinWalls(Vector3 from, Vector3 step) {
  const Vector3 start = from + Vector3::up() * kWaist;
  Vector3 at = start, left{step.x, 0.0f, step.z};
  for (int i = 0; i < 3 && left.sqrMagnitude() > 1e-12f; ++i) {
    const float length = left.magnitude();
    const Vector3 dir = left / length;
    RaycastHit hit;
    if (!Physics::SphereCast(at, kBodyRadius, dir, hit, length + kSkin, 1 << kBoundaryLayer, false)) {
      at += left;
      break;
    }
    const float travel = std::max(0.0f, hit.distance - kSkin);
    at += dir * travel;
    left -= dir * travel;
    const Vector3 n = Vector3{hit.normal.x, 0.0f, hit.normal.z}.normalized();
    left -= n * std::min(0.0f, Vector3::Dot(left, n));  // only the part into the wall goes
  }
  return Vector3{at.x - start.x, step.y, at.z - start.z};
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
  // A sideways push gains a little forward; a straight one stays straight
  // (a pull towards -x on every forward push made the runner drift left).
  return {h, 0.0f, v + 0.05f * std::fabs(h)};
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
  // Pitch and roll are dropped so that a camera looking down cannot tilt the heading. At a yaw of
  // 90 degrees, stick up (0, 0, 1) becomes world +X.
  return Quaternion::Euler(0.0f, cam->transform()->eulerAngles().y, 0.0f);
}

bool PuppetLocomotion::FingerOnStick() const {
  const VirtualJoystick* s = stick.get();
  if (!s || s->transform()->childCount() == 0) return false;
  return s->transform()->GetChild(0)->gameObject()->activeSelf();
}

void PuppetLocomotion::Rotate() {
  const Vector3 in = GetInputVectorJoystick();
  // A centred stick keeps the heading; without this, atan2 of two zeros would swing Smooth mode
  // round to world +Z.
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
      // Stored in world space, so while the raw axes read zero he goes on turning towards the last
      // direction they gave.
      if (raw != Vector3::zero()) linearTargetDirection = SteeringFrame() * raw;
      // With turnTime 0.2 the limit is 5 radians a second, or 0.1 in a step of 0.02 s.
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
    rb->MovePosition(rb->position() + StepWithinWalls(rb->position(), step));
  else
    transform()->SetPosition(transform()->position() + StepWithinWalls(transform()->position(), step));
}

}  // namespace endzone

using endzone::PuppetLocomotion;
using RotationMode = PuppetLocomotion::RotationMode;
// These numbers must match the values of the enum in the header.
ENDZONE_ENUM(RotationMode, {{"Smooth", 0}, {"Linear", 1}})

ENDZONE_REGISTER(PuppetLocomotion, t) {
  t.Field("cameraController", &PuppetLocomotion::cameraController,
          "the camera whose yaw turns the stick into directions on the field; none steers in world axes");
  t.Field("stick", &PuppetLocomotion::stick, "the on-screen joystick read every physics step");
  t.Field("accelerationTime", &PuppetLocomotion::accelerationTime,
          "seconds the smoothed speed takes to reach the stick's pace");
  t.Field("turnTime", &PuppetLocomotion::turnTime, "seconds a turn towards the stick takes");
  t.Field("walkByDefault", &PuppetLocomotion::walkByDefault,
          "half pace unless Left Shift is held; false is full pace unless it is held");
  t.Field("rotationMode", &PuppetLocomotion::rotationMode,
          "Smooth (eased turn) or Linear (even turn) towards the stick");
  t.Field("moveSpeed", &PuppetLocomotion::moveSpeed, "run speed at full stick and pace, in metres per second");
  t.Field("tutorialPop", &PuppetLocomotion::tutorialPop, "the tutorial hint, hidden once the player runs");
  t.Field("startedRun", &PuppetLocomotion::startedRun,
          "the runner has run since the finger went down; lifting it then asks for a pass");
}
