#include <algorithm>
#include <cmath>

#include "platform/animation.h"
#include "platform/physics/bullet_convert.h"
#include "platform/physics/internals.h"
#include "platform/ragdoll.h"
#include "platform/registration.h"

namespace endzone {

namespace {

// What Bullet's solver gives a rig's joints of its solver iteration count.
// Bullet solves every row of a batch as often as the most-iterated row in it
// asks, so a grab's ten-fold count (60, 256 for two hands) made every contact
// and joint near the grabber run that often: 3-11x the step of 16 grabbing
// rigs. Measured there (bench/ragdolls GrabbingStep), the hands held their
// ball no closer with more: 8.9 mm mean at 6, 14 mm at 60 and 10.4 mm at 256
// for two hands. So the count is kept as set and reaches Bullet up to this.
constexpr int kBulletJointIterations = 6;
int BulletIterations(int count) {
  return std::min(count, kBulletJointIterations);
}

PhysicsWorld* World() {
  Engine* e = Engine::Current();
  return e ? e->GetSystem<PhysicsWorld>() : nullptr;
}

struct BoneBody {
  float mass;      // share of a 68 kg body
  Vector3 lo, hi;  // joint limits to the parent, degrees about X, Y, Z
};
// Indexed by Bone. Limits are wide: muscles shape the pose, limits only stop
// the impossible.
constexpr BoneBody kBodies[kBoneCount] = {
    {11.0f, {0, 0, 0}, {0, 0, 0}},           {11.0f, {-30, -30, -30}, {40, 30, 30}},
    {5.0f, {-40, -60, -30}, {40, 60, 30}},   {3.5f, {-80, -80, -100}, {80, 80, 100}},
    {2.5f, {-60, -85, -10}, {60, 85, 10}},   {1.5f, {-40, -60, -60}, {40, 60, 60}},
    {3.5f, {-80, -80, -100}, {80, 80, 100}}, {2.5f, {-60, -85, -10}, {60, 85, 10}},
    {1.5f, {-40, -60, -60}, {40, 60, 60}},   {8.0f, {-110, -30, -50}, {50, 30, 50}},
    {5.0f, {-5, -5, -5}, {150, 5, 5}},       {8.0f, {-110, -30, -50}, {50, 30, 50}},
    {5.0f, {-5, -5, -5}, {150, 5, 5}},
};

// Starts at 1 because group 0 is what a rig uses when its own parts may collide.
int g_nextGroup = 1;

// Metres a part moves in one step before it is swept (5 m/s at 50 steps a
// second): slower, its centre cannot get from above the ground to 0.1 m
// below it in one step.
constexpr float kSweptPartMotion = 0.1f;
constexpr float kSweptSphere = 0.02f;  // metres round the part's centre

// Rotation vector (axis times radians) of the shortest turn `q`.
btVector3 RotationVector(btQuaternion q) {
  // A quaternion and its negative are the same turn. At 270 degrees w is -0.707; negated, the same
  // turn reads as 90 degrees the other way, so a muscle does not take the long way round.
  if (q.w() < 0) q = -q;
  btVector3 v(q.x(), q.y(), q.z());
  float s = v.length();
  // For a tiny angle the vector part is half the rotation vector, so doubling it is accurate and
  // avoids dividing by a length near zero.
  if (s < 1e-6f) return v * 2.0f;
  float angle = 2.0f * std::atan2(s, q.w());
  return v * (angle / s);
}

// A spring-damper (kp in 1/s^2, kd in 1/s, per unit mass) solved for the
// state at the end of the substep against a target moving at its velocity,
// as the velocity change it asks for: dv = spring * error + damper * (target
// velocity - velocity), the error taken from the target's pose at the start
// of the substep. Stable for any gains and step, so the gains mean the same
// at any step rate; very stiff gains tend to reaching the target in one substep.
struct StableGains {
  float spring, damper;
};
// With kp 100, kd 20 and h 0.02, den is 1.44, the spring gain 1.39 and the damper gain 0.31. For
// gains of zero or more the damper stays below 1 and the spring below 1 / h, which is what keeps
// stiff settings from overshooting.
StableGains Gains(float kp, float kd, float h) {
  const float den = 1.0f + h * kd + h * h * kp;
  return {h * kp / den, (h * h * kp + h * kd) / den};
}

struct Pose {
  Vector3 p;
  Quaternion q;
};

}  // namespace

// The rig's state: its bones and bodies, the Bullet side of them, and what
// the step keeps between calls.
struct RagdollRig::Impl {
  std::array<Transform*, kBoneCount> bones{};
  std::array<Transform*, kBoneCount> targets{};
  std::array<Rigidbody*, kBoneCount> bodies{};
  std::array<btRigidBody*, kBoneCount> bt{};
  // Slot 0 stays empty, as the root has no parent. MakeJoints fills the others together or not at
  // all, so joints[1] speaks for the whole set.
  std::array<std::unique_ptr<btGeneric6DofSpring2Constraint>, kBoneCount> joints;
  // target holds poses of the body centres, snapshot those of the bone origins; the two differ by
  // comPos and cannot be swapped.
  std::array<Pose, kBoneCount> target{}, targetPrev{}, snapshot{};
  std::array<Vector3, kBoneCount> targetVel{}, targetAngVel{};
  std::array<Vector3, kBoneCount> comPos{};  // body centre in bone space
  // What hits have left of each bone's pin: 1 is full hold, 0 is loose.
  std::array<float, kBoneCount> pinMlp{};
  std::array<std::array<uint8_t, kBoneCount>, kBoneCount> hops{};
  RagdollMode mode = RagdollMode::Active;
  RagdollState state = RagdollState::Alive;
  KillSettings activeKill;
  // Used outside Active mode: 0 shows the snapshot, 1 the target.
  float blend = 1.0f;
  float deadTime = 0.0f;
  float muscleAtKill = 1.0f;
  float maxDistance = 0.0f;
  float deadDamperMlp = 1.0f;
  float stepLeft = 0.0f;  // game time from the current substep's start to the step's end
  bool built = false;
  bool listening = false;
  // While false, the next ReadTargets reports zero velocity instead of comparing with a pose from
  // before a jump.
  bool haveTargetPrev = false;
  bool frozenForGood = false;
  int group = 0;
};

RagdollMode RagdollRig::currentMode() const {
  return impl_->mode;
}
RagdollState RagdollRig::state() const {
  return impl_->state;
}
bool RagdollRig::isAlive() const {
  return impl_->state == RagdollState::Alive;
}
bool RagdollRig::isBlending() const {
  return impl_->blend < 1.0f;
}
Transform* RagdollRig::bone(Bone b) const {
  return impl_->bones[size_t(b)];
}
Transform* RagdollRig::targetBone(Bone b) const {
  return impl_->targets[size_t(b)];
}
Rigidbody* RagdollRig::body(Bone b) const {
  return impl_->bodies[size_t(b)];
}
float RagdollRig::bonePinMultiplier(Bone b) const {
  return impl_->pinMlp[size_t(b)];
}
// Measured in PostPhysicsStep, so it is one step old for a caller in between, and zero after a
// step outside Active mode.
float RagdollRig::maxTargetDistance() const {
  return impl_->maxDistance;
}
bool RagdollRig::built() const {
  return impl_->built;
}

// ---------------------------------------------------------------------------
// Events bound in scene files

void RigEvent::Invoke(const Component* from) const {
  // An event without a living target is skipped silently; a target that lacks the component or
  // operation is logged.
  GameObject* go = target.get();
  if (!go) return;
  for (const auto& c : go->components()) {
    const TypeInfo* t = c->typeInfo();
    if (!t || !t->FindOp(operation)) continue;
    if (!component.empty()) {
      bool match = false;
      // Walking up the base types lets a binding that names a base class find a derived component.
      // The first match takes the call and the rest are not tried.
      for (const TypeInfo* b = t; b && !match; b = b->base()) match = b->name == component;
      if (!match) continue;
    }
    c->CallOperation(operation);
    return;
  }
  Debug::LogError("rig event of '", from ? from->name() : std::string("?"), "': '", go->name, "' has no ",
                  component.empty() ? std::string("component") : component, " with operation '", operation, "'");
}

void InvokeAll(const std::vector<RigEvent>& events, const Component* from) {
  for (size_t i = 0; i < events.size(); ++i) events[i].Invoke(from);
}

// ---------------------------------------------------------------------------

RagdollRig::RagdollRig() : impl_(std::make_unique<Impl>()) {
  impl_->pinMlp.fill(1.0f);
}
RagdollRig::~RagdollRig() {
  // The joints must leave the physics world before the members that own them are freed.
  DropJoints();
}

// Build comes first because the later steps use the bodies and targets it finds.
void RagdollRig::Awake() {
  Build();
  impl_->mode = mode;
  impl_->blend = 1.0f;
  ApplyBodyMode();
  // The bodies start in the pose the first frame shows, whatever the mode:
  // built in the skeleton's rest pose, the first step would snap every hand
  // (and what it carries) into the animation at 30-odd m/s.
  if (Transform* root = targetRoot.get())
    if (Animator* a = root->GetComponent<Animator>()) a->PoseNow();
  CopyTargetToBones(1.0f);
}

void RagdollRig::OnEnable() {
  if (PhysicsWorld* w = World()) w->AddListener(this), impl_->listening = true;
}
void RagdollRig::OnDisable() {
  if (PhysicsWorld* w = World()) w->RemoveListener(this);
  impl_->listening = false;
}
void RagdollRig::OnDestroy() {
  DropJoints();
}

void RagdollRig::Build() {
  Impl& m = *impl_;
  Transform* root = transform();
  if (!targetRoot) {
    Transform* t = root->Find("Target");
    if (!t) {
      GameObject* go = GameObject::Create("Target");
      go->SetLayer(gameObject()->layer());
      go->transform()->SetParent(root, false);
      t = go->transform();
    }
    targetRoot = t;
  }
  BuildSkeleton(targetRoot.get(), m.targets);
  BuildSkeleton(root, m.bones);
  m.group = g_nextGroup++;
  const float massScale = totalMass / 68.0f;
  for (int i = 0; i < kBoneCount; ++i) {
    const BoneDef& def = kBones[size_t(i)];
    GameObject* go = m.bones[size_t(i)]->gameObject();
    if (bodyLayer >= 0) go->SetLayer(bodyLayer);
    // Body parts answer to the character's tag ("Enemy") unless given their own.
    if (go->tag == "Untagged") go->tag = gameObject()->tag;
    auto* rb = go->GetComponent<Rigidbody>();
    if (!rb) rb = go->AddComponent<Rigidbody>();
    rb->SetMass(kBodies[i].mass * massScale);
    rb->SetDrag(0.05f);
    rb->SetAngularDrag(0.5f);
    rb->SetInertiaFloor(0.01f * massScale);
    // A part faster than 5 m/s (a whipped hand, a fall) is swept: its centre
    // stops on the ground instead of ending a step deep in it. The swept
    // sphere is small: one as wide as the part stopped a diving body short of
    // the character it met, so its hands never reached him to grab.
    rb->SetContinuousCollision(kSweptSphere, kSweptPartMotion);
    rb->SetCollisionGroup(internalCollisions ? 0 : m.group);
    if (!go->GetComponent<Collider>()) {
      auto* cap = go->AddComponent<CapsuleCollider>();
      const Vector3 tip = def.tip;
      cap->direction = std::fabs(tip.x) > std::fabs(tip.y) ? (std::fabs(tip.x) > std::fabs(tip.z) ? 0 : 2)
                                                           : (std::fabs(tip.y) > std::fabs(tip.z) ? 1 : 2);
      cap->radius = def.radius;
      cap->height = std::max(tip.magnitude(), 2.0f * def.radius);
      cap->center = tip * 0.5f;
    }
    auto* hit = go->GetComponent<MuscleHitReceiver>();
    if (!hit) hit = go->AddComponent<MuscleHitReceiver>();
    hit->rig = this;
    hit->bone = i;
    m.bodies[size_t(i)] = rb;
  }
  // Bones apart from each other, for spreading a hit.
  for (int a = 0; a < kBoneCount; ++a)
    for (int b = 0; b < kBoneCount; ++b) {
      auto depthOf = [](int x) {
        int d = 0;
        while (x != 0) x = int(kBones[size_t(x)].parent), ++d;
        return d;
      };
      int x = a, y = b, hops = 0;
      while (x != y) {
        if (depthOf(x) >= depthOf(y))
          x = int(kBones[size_t(x)].parent);
        else
          y = int(kBones[size_t(y)].parent);
        ++hops;
      }
      m.hops[size_t(a)][size_t(b)] = uint8_t(hops);
    }
  m.built = true;
}

void RagdollRig::MakeJoints() {
  Impl& m = *impl_;
  PhysicsWorld* w = World();
  if (!w) return;
  w->Sync();
  for (int i = 0; i < kBoneCount; ++i) {
    m.bt[size_t(i)] = PhysicsInternals::BulletBody(*m.bodies[size_t(i)]);
    if (!m.bt[size_t(i)] || !m.bodies[size_t(i)]->enabled()) return;
  }
  // Body centres in bone space, and the joints from the rest pose.
  std::array<btTransform, kBoneCount> comLocal;
  // From the built offsets, not the Bullet pose: a rig woken before its first
  // step still has its bodies where they were built.
  for (int i = 0; i < kBoneCount; ++i) {
    comLocal[size_t(i)] = PhysicsInternals::BodyFrameLocal(*m.bodies[size_t(i)]);
    m.comPos[size_t(i)] = FromBt(comLocal[size_t(i)].getOrigin());
  }
  for (int i = 1; i < kBoneCount; ++i) {
    const BoneDef& def = kBones[size_t(i)];
    const int p = int(def.parent);
    btTransform inParentBone(btQuaternion::getIdentity(), ToBt(def.restLocal));
    btTransform frameA = comLocal[size_t(p)].inverse() * inParentBone;
    btTransform frameB = comLocal[size_t(i)].inverse();
    auto c =
        std::make_unique<btGeneric6DofSpring2Constraint>(*m.bt[size_t(p)], *m.bt[size_t(i)], frameA, frameB, RO_XYZ);
    for (int a = 0; a < 3; ++a) c->setLimit(a, 0, 0);
    for (int a = 0; a < 3; ++a) {
      if (angularLimits || (m.state == RagdollState::Dead && m.activeKill.enableAngularLimitsOnKill))
        c->setLimit(3 + a, kBodies[i].lo[a] * Mathf::Deg2Rad, kBodies[i].hi[a] * Mathf::Deg2Rad);
      else
        c->setLimit(3 + a, 1, -1);
    }
    c->setOverrideNumSolverIterations(BulletIterations(solverIterationCount));
    PhysicsInternals::AddConstraint(*w, c.get(), true);
    m.joints[size_t(i)] = std::move(c);
  }
  // A living rig never sleeps: its target may move at any time.
  if (m.state == RagdollState::Alive)
    for (btRigidBody* b : m.bt) b->forceActivationState(DISABLE_DEACTIVATION);
}

void RagdollRig::DropJoints() {
  PhysicsWorld* w = World();
  for (auto& j : impl_->joints) {
    // The world keeps a bare pointer to the constraint, so it has to be removed there before it is
    // freed. Emptied slots make a second call harmless.
    if (j && w) PhysicsInternals::RemoveConstraint(*w, j.get());
    j.reset();
  }
}

void RagdollRig::SetSolverIterationCount(int n) {
  solverIterationCount = std::clamp(n, 1, kMaxSolverIterations);
  for (auto& j : impl_->joints)
    if (j) j->setOverrideNumSolverIterations(BulletIterations(solverIterationCount));
}

// Does not touch the internalCollisions setting, so Resurrect can use that to undo what Kill
// turned on.
void RagdollRig::SetInternalCollisions(bool on) {
  for (Rigidbody* rb : impl_->bodies)
    if (rb) rb->SetCollisionGroup(on ? 0 : impl_->group);
}

// Gives three outcomes: dynamic bodies in Active mode, kinematic ones in Kinematic mode or when
// frozen, and bodies and colliders off in Disabled mode. It reads mode and state from impl_, so
// both must be set before the call.
void RagdollRig::ApplyBodyMode() {
  const bool simulate = impl_->mode == RagdollMode::Active && impl_->state != RagdollState::Frozen;
  for (int i = 0; i < kBoneCount; ++i) {
    Rigidbody* rb = impl_->bodies[size_t(i)];
    GameObject* go = rb->gameObject();
    const bool on = impl_->mode != RagdollMode::Disabled;
    // The joints go before the first body is switched off, so none is left tied to a disabled
    // body.
    if (!on) DropJoints();
    rb->SetEnabled(on);
    std::vector<Collider*> cols;
    go->GetComponents<Collider>(cols);
    for (Collider* c : cols) c->SetEnabled(on);
    rb->SetIsKinematic(!simulate);
  }
  if (!simulate) DropJoints();
}

void RagdollRig::SetMode(RagdollMode m) {
  if (!impl_->built || m == impl_->mode) return;
  SnapshotBones();  // what is shown now, whichever mode showed it
  impl_->mode = m;
  // Active mode shows the bodies at once. The others start from the snapshot; with blendTime 0.25
  // and dt 0.02 the target is reached on the 13th step.
  impl_->blend = (m == RagdollMode::Active || blendTime <= 0) ? 1.0f : 0.0f;
  ApplyBodyMode();
  if (m == RagdollMode::Active) {
    // Carry on at the target's pace: no jump, no stop.
    PhysicsWorld* w = World();
    if (w) w->Sync();
    for (int i = 0; i < kBoneCount; ++i) {
      impl_->bodies[size_t(i)]->SetVelocity(impl_->targetVel[size_t(i)]);
      impl_->bodies[size_t(i)]->SetAngularVelocity(impl_->targetAngVel[size_t(i)]);
    }
  }
}

void RagdollRig::DisableImmediately() {
  SetMode(RagdollMode::Disabled);
  // SetMode has just restarted the blend, or returned early with one still running if the rig was
  // already disabled. Both are cut short here.
  impl_->blend = 1.0f;
  CopyTargetToBones(1.0f);
}

void RagdollRig::Kill() {
  Kill(killSettings);
}

void RagdollRig::Kill(const KillSettings& s) {
  if (impl_->state != RagdollState::Alive) return;
  // A dead body has to be simulated. The switch comes while the rig is still alive, and hands over
  // the target's velocities so that the fall carries on its motion.
  if (impl_->mode != RagdollMode::Active) SetMode(RagdollMode::Active);
  impl_->state = RagdollState::Dead;
  impl_->activeKill = s;
  impl_->deadTime = 0.0f;
  // Freezes the strength at the moment of death, so later changes to the multipliers do not
  // disturb the fade.
  impl_->muscleAtKill = muscleWeight * balanceMuscleMlp;
  impl_->deadDamperMlp = s.deadMuscleDamper;
  if (s.enableInternalCollisionsOnKill) SetInternalCollisions(true);
  // Lifts the ban on sleeping that a living rig has, and restarts the idle clock so the bodies do
  // not doze off at once.
  for (Rigidbody* rb : impl_->bodies)
    if (btRigidBody* b = PhysicsInternals::BulletBody(*rb))
      b->forceActivationState(ACTIVE_TAG), b->setDeactivationTime(0);
  // The state is already Dead here, so MakeJoints picks the limits when the next step finds the
  // slots empty.
  if (s.enableAngularLimitsOnKill && !angularLimits) DropJoints();  // remade with limits
}

void RagdollRig::Resurrect() {
  if (impl_->state == RagdollState::Alive || impl_->frozenForGood) return;
  const bool wasFrozen = impl_->state == RagdollState::Frozen;
  impl_->state = RagdollState::Alive;
  impl_->deadDamperMlp = 1.0f;
  SetInternalCollisions(internalCollisions);
  // Frozen bodies are kinematic and must be made dynamic again; a rig that is merely dead still
  // is.
  if (wasFrozen) ApplyBodyMode();
  for (btRigidBody* b : impl_->bt)
    if (b && impl_->mode == RagdollMode::Active) b->forceActivationState(DISABLE_DEACTIVATION);
}

void RagdollRig::Teleport(Vector3 position, Quaternion rotation, bool moveToTarget) {
  Impl& m = *impl_;
  Transform* root = targetRoot.get();
  if (!m.built || !root) return;
  // Taken before the root moves, since the offsets of the bones are measured from it.
  const Vector3 oldPos = root->position();
  const Quaternion turn = (rotation * Quaternion::Inverse(root->rotation())).normalized();
  root->SetPositionAndRotation(position, rotation);
  // New poses from the old ones first: moving a bone moves the bones below it.
  std::array<Pose, kBoneCount> to;
  const bool snap = moveToTarget || m.mode != RagdollMode::Active;
  for (int i = 0; i < kBoneCount; ++i) {
    Transform* b = m.bones[size_t(i)];
    // Without a snap the body keeps its pose around the root. If the root goes from the origin to
    // (10, 0, 0) with a half turn about Y, a bone at (1, 1, 0) lands at (9, 1, 0).
    to[size_t(i)] = snap ? Pose{m.targets[size_t(i)]->position(), m.targets[size_t(i)]->rotation()}
                         : Pose{position + turn * (b->position() - oldPos), (turn * b->rotation()).normalized()};
  }
  for (int i = 0; i < kBoneCount; ++i) {
    m.bones[size_t(i)]->SetPositionAndRotation(to[size_t(i)].p, to[size_t(i)].q);
    Rigidbody* rb = m.bodies[size_t(i)];
    // A carried body keeps its motion, turned along with it; a snapped one starts at rest.
    rb->SetVelocity(snap ? Vector3::zero() : turn * rb->velocity());
    rb->SetAngularVelocity(snap ? Vector3::zero() : turn * rb->angularVelocity());
  }
  m.haveTargetPrev = false;  // no target velocity spike from the jump
}

void RagdollRig::Hit(Bone b, float unpin, Vector3 force, Vector3 position) {
  if (!impl_->built) return;
  const int hitBone = int(b);
  for (int i = 0; i < kBoneCount; ++i) {
    // With unpin 0.8 and a falloff of 0.5 the hit bone loses 0.8, its neighbours 0.4 and those two
    // hops away 0.2. The hit bone takes the full amount for any falloff, as the power of zero is
    // 1.
    float share = unpin * std::pow(unpinNeighbourFalloff, float(impl_->hops[size_t(hitBone)][size_t(i)]));
    impl_->pinMlp[size_t(i)] = std::max(0.0f, impl_->pinMlp[size_t(i)] - share);
  }
  impl_->bodies[size_t(hitBone)]->AddForceAtPosition(force, position, ForceMode::Force);
  // Behaviours are told after the pins have dropped, so what they read includes this hit.
  for (RigBehaviour* beh : behaviours_) beh->OnRigHit(hitBone, unpin);
}

float RagdollRig::averagePinMultiplier() const {
  float s = 0;
  for (float m : impl_->pinMlp) s += m;
  return s / float(kBoneCount);
}

// ---------------------------------------------------------------------------
// The step

void RagdollRig::ReadTargets(float dt) {
  Impl& m = *impl_;
  for (int i = 0; i < kBoneCount; ++i) {
    Transform* t = m.targets[size_t(i)];
    const Quaternion q = t->rotation();
    // Bullet drives centres of mass, so the target is the place the body's centre would have in
    // the animated pose.
    Pose now{t->position() + q * m.comPos[size_t(i)], q};
    if (m.haveTargetPrev && dt > 0) {
      m.targetVel[size_t(i)] = (now.p - m.target[size_t(i)].p) / dt;
      // The turn from the last pose to this one, in world space, divided by the time. A quarter
      // turn in 0.5 s gives 3.14 rad/s.
      m.targetAngVel[size_t(i)] = FromBt(RotationVector(ToBt(now.q) * ToBt(m.target[size_t(i)].q).inverse())) / dt;
    } else {
      m.targetVel[size_t(i)] = m.targetAngVel[size_t(i)] = Vector3::zero();
    }
    m.target[size_t(i)] = now;
  }
  m.haveTargetPrev = true;
}

void RagdollRig::SnapshotBones() {
  for (int i = 0; i < kBoneCount; ++i)
    impl_->snapshot[size_t(i)] = {impl_->bones[size_t(i)]->position(), impl_->bones[size_t(i)]->rotation()};
}

// Poses are set in world space and moving a bone moves those below it, so parents have to come
// before their children in index order.
void RagdollRig::CopyTargetToBones(float t) {
  for (int i = 0; i < kBoneCount; ++i) {
    Transform* tb = impl_->targets[size_t(i)];
    Vector3 p = tb->position();
    Quaternion q = tb->rotation();
    if (t < 1.0f) {
      p = Vector3::Lerp(impl_->snapshot[size_t(i)].p, p, t);
      q = FromBt(ToBt(impl_->snapshot[size_t(i)].q).slerp(ToBt(q), t));
    }
    impl_->bones[size_t(i)]->SetPositionAndRotation(p, q);
  }
}

void RagdollRig::PrePhysicsStep(float dt) {
  if (!impl_->built) return;
  // Comes before ReadTargets because MakeJoints fills the comPos values that the targets are built
  // from.
  if (impl_->mode == RagdollMode::Active && impl_->state != RagdollState::Frozen && !impl_->joints[1]) MakeJoints();
  // Runs in every mode, so that a switch to Active has fresh target velocities to start from.
  ReadTargets(dt);
  impl_->stepLeft = dt;
  if (impl_->mode != RagdollMode::Active) {
    impl_->blend = blendTime > 0 ? std::min(1.0f, impl_->blend + dt / blendTime) : 1.0f;
    CopyTargetToBones(impl_->blend);
  }
}

void RagdollRig::PhysicsSubstep(float h) {
  Impl& m = *impl_;
  // The targets are the poses at the end of the step; the drives aim from
  // where the target was at the start of this substep (see Gains).
  const float lead = m.stepLeft;
  m.stepLeft = std::max(0.0f, m.stepLeft - h);
  if (m.mode != RagdollMode::Active || m.state == RagdollState::Frozen || !m.joints[1]) return;
  const bool alive = m.state == RagdollState::Alive;
  float mw = muscleWeight * balanceMuscleMlp;
  if (!alive) {
    // Fades from the strength at death to deadMuscleWeight: from 1 to 0.2 over 2 s, the weight is
    // 0.8 after half a second. A duration of zero goes straight to the end value.
    const float k = m.activeKill.killDuration > 0 ? Mathf::Clamp01(m.deadTime / m.activeKill.killDuration) : 1.0f;
    mw = Mathf::Lerp(m.muscleAtKill, m.activeKill.deadMuscleWeight, k);
  }
  const float pw = alive ? pinWeight * balancePinMlp : 0.0f;
  const float falloff = ignoreFalloff_ ? 0.0f : pinDistanceFalloff;
  if (pw > 0) {
    const float maxDv = maxPinAcceleration * h;
    const StableGains g = Gains(pinSpring, pinDamper, h);
    // Pins carry their share of the weight, so a held body does not sag.
    const btVector3 gravityStep = ToBt(Physics::gravity()) * h;
    for (int i = 0; i < kBoneCount; ++i) {
      btRigidBody* b = m.bt[size_t(i)];
      const btVector3 x = b->getCenterOfMassPosition();
      const btVector3 v = b->getLinearVelocity();
      const btVector3 vT = ToBt(m.targetVel[size_t(i)]);
      const btVector3 d = ToBt(m.target[size_t(i)].p) - x;
      // The further a body is from its target, the weaker its pin, so a blocked body is not
      // dragged through things at full force. With falloff 5 and a distance of 0.4 the weight is
      // divided by 1.8.
      const float w = pw * m.pinMlp[size_t(i)] / (1.0f + falloff * d.length2());
      if (w <= 0) continue;
      btVector3 dv = ((d - vT * lead) * g.spring + (vT - v) * g.damper - gravityStep) * std::min(1.0f, w);
      const float m = dv.length();
      // Shortens the change but keeps its direction, so a far target cannot fling the body.
      if (m > maxDv) dv *= maxDv / m;
      b->setLinearVelocity(v + dv);
    }
  }
  if (mw > 0) {
    // Torque over time is an impulse, so the cap allows the same torque at any substep length.
    const float maxImpulse = mw * maxMuscleTorque * h;
    // Let go of the animation: neither its pose nor its motion is asked for.
    const float follow = alive ? 1.0f - Mathf::Clamp01(balanceMuscleRelax) : 1.0f;
    // Fully relaxed, the spring is zero and the wanted relative spin is too; only damping is left,
    // which slows the joints without shaping a pose.
    const StableGains g = Gains(muscleSpring * follow, muscleDamper * m.deadDamperMlp, h);
    for (int i = 1; i < kBoneCount; ++i) {
      const int p = int(kBones[size_t(i)].parent);
      btRigidBody* bi = m.bt[size_t(i)];
      btRigidBody* bp = m.bt[size_t(p)];
      const btQuaternion qi = bi->getOrientation(), qp = bp->getOrientation();
      // The target's turn of the child relative to its parent, applied below to the parent as it
      // really lies. Muscles therefore shape the joints but do not try to set a fallen body
      // upright.
      const btQuaternion rel = ToBt(m.target[size_t(p)].q).inverse() * ToBt(m.target[size_t(i)].q);
      const btVector3 e = RotationVector((qp * rel) * qi.inverse());
      const btVector3 wRel = bi->getAngularVelocity() - bp->getAngularVelocity();
      const btVector3 wRelTarget = ToBt(m.targetAngVel[size_t(i)] - m.targetAngVel[size_t(p)]) * follow;
      const btVector3 dw = ((e - wRelTarget * lead) * g.spring + (wRelTarget - wRel) * g.damper) * mw;
      // Equal and opposite impulses change the relative spin by the sum of both inverse inertias.
      // With 10 and 30 about one axis, a wanted change of 4 needs an impulse of 0.1: the child
      // gains 1 and the parent loses 3.
      btMatrix3x3 k = bi->getInvInertiaTensorWorld();
      k += bp->getInvInertiaTensorWorld();
      btVector3 j = k.inverse() * dw;
      const float m = j.length();
      if (m > maxImpulse) j *= maxImpulse / m;
      // The opposite pair leaves the total angular momentum unchanged, so muscles alone cannot
      // spin the whole body.
      bi->applyTorqueImpulse(j);
      bp->applyTorqueImpulse(-j);
    }
  }
}

void RagdollRig::PostPhysicsStep(float dt) {
  Impl& m = *impl_;
  if (!m.built) return;
  float maxD = 0;
  for (int i = 0; i < kBoneCount; ++i) {
    // Outside Active mode the target is compared with itself, which gives zero distance.
    Vector3 c = m.bt[size_t(i)] && m.mode == RagdollMode::Active ? FromBt(m.bt[size_t(i)]->getCenterOfMassPosition())
                                                                 : m.target[size_t(i)].p;
    maxD = std::max(maxD, Vector3::Distance(c, m.target[size_t(i)].p));
  }
  m.maxDistance = maxD;
  // Runs once the distances are known and before the pins recover, so a behaviour sees the pins at
  // their lowest for this step.
  for (size_t i = 0; i < behaviours_.size(); ++i)
    if (behaviours_[i]->isActiveAndEnabled()) behaviours_[i]->OnRigStep(dt);
  for (float& m : m.pinMlp) m = std::min(1.0f, m + regainPinSpeed * dt);
  if (m.state == RagdollState::Dead) {
    m.deadTime += dt;
    // A body that sleeps or is slow enough counts as still. One that moves only postpones the
    // freeze, as the test is repeated each step.
    if (m.deadTime >= m.activeKill.killDuration) {
      bool still = true;
      for (int i = 0; i < kBoneCount && still; ++i) {
        btRigidBody* b = m.bt[size_t(i)];
        still = !b || !b->isActive() || b->getLinearVelocity().length2() <= m.activeKill.maxFreezeSqrVelocity;
      }
      if (still) {
        // Set before ApplyBodyMode, which makes the bodies kinematic because of it.
        m.state = RagdollState::Frozen;
        m.frozenForGood = m.activeKill.freezePermanently;
        ApplyBodyMode();  // bodies hold still as kinematic
      }
    }
  }
}

void RagdollRig::LateUpdate() {
  // The visible body follows animation that ran after the fixed steps.
  if (impl_->built && impl_->mode != RagdollMode::Active) CopyTargetToBones(impl_->blend);
}

void RagdollRig::MoveTargetRoot(Vector3 delta) {
  if (Transform* r = targetRoot.get()) r->SetPosition(r->position() + delta);
  // Otherwise a move of 1 m in a 0.02 s step would read as a target speed of 50 m/s and throw the
  // body.
  impl_->haveTargetPrev = false;
}

void RagdollRig::ResetPins() {
  impl_->pinMlp.fill(1.0f);
}

// ---------------------------------------------------------------------------

void MuscleHitReceiver::Hit(float unpin, Vector3 force, Vector3 position) {
  // The bone number can be set from outside through its registered field, so it is clamped before
  // it is used as an index.
  if (RagdollRig* r = rig.get()) r->Hit(Bone(std::clamp(bone, 0, kBoneCount - 1)), unpin, force, position);
}

void RigBehaviour::Awake() {
  RagdollRig* r = GetComponent<RagdollRig>();
  if (!r) {
    Debug::LogError(typeInfo() ? typeInfo()->name : std::string("rig behaviour"), " on '", name(),
                    "': no RagdollRig on the object");
    return;
  }
  rig_ = r;
  auto& list = r->behaviours_;
  // Waking twice must not list the behaviour twice, or its step would run twice.
  if (std::find(list.begin(), list.end(), this) == list.end()) list.push_back(this);
  // The balance behaviour runs first.
  std::stable_partition(list.begin(), list.end(),
                        [](RigBehaviour* b) { return dynamic_cast<BalanceBehaviour*>(b) != nullptr; });
}

// The rig keeps plain pointers and would call a destroyed behaviour on its next step. If the rig
// went first there is no list to clean.
void RigBehaviour::OnDestroy() {
  if (RagdollRig* r = rig_.get())
    r->behaviours_.erase(std::remove(r->behaviours_.begin(), r->behaviours_.end(), this), r->behaviours_.end());
}

// ---------------------------------------------------------------------------

ENDZONE_ENUM(RagdollMode, {{"Active", 0}, {"Kinematic", 1}, {"Disabled", 2}})
ENDZONE_ENUM(RagdollState, {{"Alive", 0}, {"Dead", 1}, {"Frozen", 2}})
ENDZONE_ENUM(BalanceState, {{"Puppet", 0}, {"Unpinned", 1}, {"GetUp", 2}})

ENDZONE_REGISTER(RagdollRig, t) {
  // Each is a dozen bodies and their joints; the largest level has 20, and a
  // crowd of 128 beside a level's own must still load.
  t.MaxPerScene(160, "characters");
  t.Field("targetRoot", &RagdollRig::targetRoot,
          "root of the animated target skeleton the bodies follow; the child `Target` (made if missing) when unset");
  t.Field("mode", &RagdollRig::mode,
          "starting mode: Active (bodies simulated, pinned to the target), Kinematic (bodies moved onto the target) or "
          "Disabled (no bodies)");
  t.Field("pinWeight", &RagdollRig::pinWeight,
          "0-1 strength of the pins that hold each body on its target bone's position");
  t.Field("muscleWeight", &RagdollRig::muscleWeight,
          "0-1 strength of the muscles that turn each joint towards the target's rotation");
  t.Field("pinSpring", &RagdollRig::pinSpring, "a pin's spring per unit mass at pin weight 1, in 1/s^2");
  t.Field("pinDamper", &RagdollRig::pinDamper, "a pin's damping per unit mass at pin weight 1, in 1/s");
  t.Field("muscleSpring", &RagdollRig::muscleSpring, "a muscle's spring per unit inertia at muscle weight 1, in 1/s^2");
  t.Field("muscleDamper", &RagdollRig::muscleDamper, "a muscle's damping per unit inertia at muscle weight 1, in 1/s");
  t.Field("pinDistanceFalloff", &RagdollRig::pinDistanceFalloff,
          "pins weaken as 1 / (1 + falloff x distance^2), distance from body to target in metres");
  t.Field("maxPinAcceleration", &RagdollRig::maxPinAcceleration,
          "most a pin can accelerate a body, in metres per second squared (what lets collisions push it off)");
  t.Field("maxMuscleTorque", &RagdollRig::maxMuscleTorque,
          "most torque a muscle gives, in newton metres at muscle weight 1");
  t.Field("regainPinSpeed", &RagdollRig::regainPinSpeed,
          "how fast a hit bone's pinning returns, in pin multiplier (0-1) per second");
  t.Field("unpinNeighbourFalloff", &RagdollRig::unpinNeighbourFalloff,
          "a hit's unpin amount is multiplied by this per bone away from the struck one");
  t.Field("solverIterationCount", &RagdollRig::solverIterationCount,
          "solver iterations of the rig's joints, 1-256 kept; Bullet is given at most 6");
  t.Field("blendTime", &RagdollRig::blendTime, "seconds a mode switch blends the pose over");
  t.Field("internalCollisions", &RagdollRig::internalCollisions, "the rig's own body parts collide with each other");
  t.Field("angularLimits", &RagdollRig::angularLimits, "joints keep to the body's angle limits");
  t.Field("totalMass", &RagdollRig::totalMass, "the whole body's mass in kilograms, shared over the parts");
  t.Field("bodyLayer", &RagdollRig::bodyLayer, "physics layer number of every body part; below 0 they keep their own");
  t.Op("SwitchToActiveMode", &RagdollRig::SwitchToActiveMode,
       "bodies simulated and pinned to the target, blended over `blendTime`");
  t.Op("SwitchToKinematicMode", &RagdollRig::SwitchToKinematicMode, "bodies moved onto the target, not simulated");
  t.Op("SwitchToDisabledMode", &RagdollRig::SwitchToDisabledMode, "no bodies; the bones follow the animation");
  t.Op("DisableImmediately", &RagdollRig::DisableImmediately,
       "disabled mode with no blend: the bones snap to the target at once");
  t.Op("Kill", static_cast<void (RagdollRig::*)()>(&RagdollRig::Kill),
       "dead: the muscles fade to the dead weight over the kill settings' duration");
  t.Op("Resurrect", &RagdollRig::Resurrect, "alive again, unless frozen for good");
  t.Op("SetPinWeight", &RagdollRig::SetPinWeight, "sets `pinWeight`, clamped to 0-1");
  t.Op("SetMuscleWeight", &RagdollRig::SetMuscleWeight, "sets `muscleWeight`, clamped to 0-1");
}

ENDZONE_REGISTER(MuscleHitReceiver, t) {
  t.Field("rig", &MuscleHitReceiver::rig, "the rig hits on this body part go to");
  t.Field("bone", &MuscleHitReceiver::bone,
          "the skeleton bone this body part is, by number (0 hips, as skeleton.h orders them)");
}

}  // namespace endzone
