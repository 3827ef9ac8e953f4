#include <algorithm>
#include <cmath>

#include "platform/physics/bullet_convert.h"
#include "platform/ragdoll.h"
#include "platform/registration.h"

namespace endzone {

namespace {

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

int g_nextGroup = 1;

// Rotation vector (axis times radians) of the shortest turn `q`.
btVector3 RotationVector(btQuaternion q) {
  if (q.w() < 0) q = -q;
  btVector3 v(q.x(), q.y(), q.z());
  float s = v.length();
  if (s < 1e-6f) return v * 2.0f;
  float angle = 2.0f * std::atan2(s, q.w());
  return v * (angle / s);
}

}  // namespace

// ---------------------------------------------------------------------------
// Events bound in scene files

void RigEvent::Invoke(const Component* from) const {
  GameObject* go = target.get();
  if (!go) return;
  for (const auto& c : go->components()) {
    const TypeInfo* t = c->typeInfo();
    if (!t || !t->FindOp(operation)) continue;
    if (!component.empty()) {
      bool match = false;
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

RagdollRig::RagdollRig() {
  pinMlp_.fill(1.0f);
}
RagdollRig::~RagdollRig() {
  DropJoints();
}

void RagdollRig::Awake() {
  Build();
  mode_ = mode;
  blend_ = 1.0f;
  ApplyBodyMode();
  if (mode_ != RagdollMode::Active) CopyTargetToBones(1.0f);
}

void RagdollRig::OnEnable() {
  if (PhysicsWorld* w = World()) w->AddListener(this), listening_ = true;
}
void RagdollRig::OnDisable() {
  if (PhysicsWorld* w = World()) w->RemoveListener(this);
  listening_ = false;
}
void RagdollRig::OnDestroy() {
  DropJoints();
}

void RagdollRig::Build() {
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
  BuildSkeleton(targetRoot.get(), targets_);
  BuildSkeleton(root, bones_);
  group_ = g_nextGroup++;
  const float massScale = totalMass / 68.0f;
  for (int i = 0; i < kBoneCount; ++i) {
    const BoneDef& def = kBones[size_t(i)];
    GameObject* go = bones_[size_t(i)]->gameObject();
    auto* rb = go->GetComponent<Rigidbody>();
    if (!rb) rb = go->AddComponent<Rigidbody>();
    rb->SetMass(kBodies[i].mass * massScale);
    rb->SetDrag(0.05f);
    rb->SetAngularDrag(0.5f);
    rb->SetInertiaFloor(0.01f * massScale);
    rb->SetCollisionGroup(internalCollisions ? 0 : group_);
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
    bodies_[size_t(i)] = rb;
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
      hops_[size_t(a)][size_t(b)] = uint8_t(hops);
    }
  built_ = true;
}

void RagdollRig::MakeJoints() {
  PhysicsWorld* w = World();
  if (!w) return;
  w->Sync();
  for (int i = 0; i < kBoneCount; ++i) {
    bt_[size_t(i)] = bodies_[size_t(i)]->bulletBody();
    if (!bt_[size_t(i)] || !bodies_[size_t(i)]->enabled()) return;
  }
  // Body centres in bone space, and the joints from the rest pose.
  std::array<btTransform, kBoneCount> comLocal;
  for (int i = 0; i < kBoneCount; ++i) {
    Transform* t = bones_[size_t(i)];
    comLocal[size_t(i)] = ToBt(t->position(), t->rotation()).inverse() * bt_[size_t(i)]->getWorldTransform();
    comPos_[size_t(i)] = FromBt(comLocal[size_t(i)].getOrigin());
  }
  for (int i = 1; i < kBoneCount; ++i) {
    const BoneDef& def = kBones[size_t(i)];
    const int p = int(def.parent);
    btTransform inParentBone(btQuaternion::getIdentity(), ToBt(def.restLocal));
    btTransform frameA = comLocal[size_t(p)].inverse() * inParentBone;
    btTransform frameB = comLocal[size_t(i)].inverse();
    auto c = std::make_unique<btGeneric6DofSpring2Constraint>(*bt_[size_t(p)], *bt_[size_t(i)], frameA, frameB, RO_XYZ);
    for (int a = 0; a < 3; ++a) c->setLimit(a, 0, 0);
    for (int a = 0; a < 3; ++a) {
      if (angularLimits || (state_ == RagdollState::Dead && activeKill_.enableAngularLimitsOnKill))
        c->setLimit(3 + a, kBodies[i].lo[a] * Mathf::Deg2Rad, kBodies[i].hi[a] * Mathf::Deg2Rad);
      else
        c->setLimit(3 + a, 1, -1);
    }
    c->setOverrideNumSolverIterations(solverIterationCount);
    w->AddConstraint(c.get(), true);
    joints_[size_t(i)] = std::move(c);
  }
  // A living rig never sleeps: its target may move at any time.
  if (state_ == RagdollState::Alive)
    for (btRigidBody* b : bt_) b->forceActivationState(DISABLE_DEACTIVATION);
}

void RagdollRig::DropJoints() {
  PhysicsWorld* w = World();
  for (auto& j : joints_) {
    if (j && w) w->RemoveConstraint(j.get());
    j.reset();
  }
}

void RagdollRig::SetSolverIterationCount(int n) {
  solverIterationCount = std::max(1, n);
  for (auto& j : joints_)
    if (j) j->setOverrideNumSolverIterations(solverIterationCount);
}

void RagdollRig::SetInternalCollisions(bool on) {
  for (Rigidbody* rb : bodies_)
    if (rb) rb->SetCollisionGroup(on ? 0 : group_);
}

void RagdollRig::ApplyBodyMode() {
  const bool simulate = mode_ == RagdollMode::Active && state_ != RagdollState::Frozen;
  for (int i = 0; i < kBoneCount; ++i) {
    Rigidbody* rb = bodies_[size_t(i)];
    GameObject* go = rb->gameObject();
    const bool on = mode_ != RagdollMode::Disabled;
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
  if (!built_ || m == mode_) return;
  SnapshotBones();  // what is shown now, whichever mode showed it
  mode_ = m;
  blend_ = (m == RagdollMode::Active || blendTime <= 0) ? 1.0f : 0.0f;
  ApplyBodyMode();
  if (m == RagdollMode::Active) {
    // Carry on at the target's pace: no jump, no stop.
    PhysicsWorld* w = World();
    if (w) w->Sync();
    for (int i = 0; i < kBoneCount; ++i) {
      bodies_[size_t(i)]->SetVelocity(targetVel_[size_t(i)]);
      bodies_[size_t(i)]->SetAngularVelocity(targetAngVel_[size_t(i)]);
    }
  }
}

void RagdollRig::DisableImmediately() {
  SetMode(RagdollMode::Disabled);
  blend_ = 1.0f;
  CopyTargetToBones(1.0f);
}

void RagdollRig::Kill() {
  Kill(killSettings);
}

void RagdollRig::Kill(const KillSettings& s) {
  if (state_ != RagdollState::Alive) return;
  if (mode_ != RagdollMode::Active) SetMode(RagdollMode::Active);
  state_ = RagdollState::Dead;
  activeKill_ = s;
  deadTime_ = 0.0f;
  muscleAtKill_ = muscleWeight * balanceMuscleMlp;
  deadDamperMlp_ = s.deadMuscleDamper;
  if (s.enableInternalCollisionsOnKill) SetInternalCollisions(true);
  for (Rigidbody* rb : bodies_)
    if (btRigidBody* b = rb->bulletBody()) b->forceActivationState(ACTIVE_TAG), b->setDeactivationTime(0);
  if (s.enableAngularLimitsOnKill && !angularLimits) DropJoints();  // remade with limits
}

void RagdollRig::Resurrect() {
  if (state_ == RagdollState::Alive || frozenForGood_) return;
  const bool wasFrozen = state_ == RagdollState::Frozen;
  state_ = RagdollState::Alive;
  deadDamperMlp_ = 1.0f;
  SetInternalCollisions(internalCollisions);
  if (wasFrozen) ApplyBodyMode();
  for (btRigidBody* b : bt_)
    if (b && mode_ == RagdollMode::Active) b->forceActivationState(DISABLE_DEACTIVATION);
}

void RagdollRig::Teleport(Vector3 position, Quaternion rotation, bool moveToTarget) {
  Transform* root = targetRoot.get();
  if (!built_ || !root) return;
  const Vector3 oldPos = root->position();
  const Quaternion turn = (rotation * Quaternion::Inverse(root->rotation())).normalized();
  root->SetPositionAndRotation(position, rotation);
  // New poses from the old ones first: moving a bone moves the bones below it.
  std::array<Pose, kBoneCount> to;
  const bool snap = moveToTarget || mode_ != RagdollMode::Active;
  for (int i = 0; i < kBoneCount; ++i) {
    Transform* b = bones_[size_t(i)];
    to[size_t(i)] = snap ? Pose{targets_[size_t(i)]->position(), targets_[size_t(i)]->rotation()}
                         : Pose{position + turn * (b->position() - oldPos), (turn * b->rotation()).normalized()};
  }
  for (int i = 0; i < kBoneCount; ++i) {
    bones_[size_t(i)]->SetPositionAndRotation(to[size_t(i)].p, to[size_t(i)].q);
    Rigidbody* rb = bodies_[size_t(i)];
    rb->SetVelocity(snap ? Vector3::zero() : turn * rb->velocity());
    rb->SetAngularVelocity(snap ? Vector3::zero() : turn * rb->angularVelocity());
  }
  haveTargetPrev_ = false;  // no target velocity spike from the jump
}

void RagdollRig::Hit(Bone b, float unpin, Vector3 force, Vector3 position) {
  if (!built_) return;
  const int hitBone = int(b);
  for (int i = 0; i < kBoneCount; ++i) {
    float share = unpin * std::pow(unpinNeighbourFalloff, float(hops_[size_t(hitBone)][size_t(i)]));
    pinMlp_[size_t(i)] = std::max(0.0f, pinMlp_[size_t(i)] - share);
  }
  bodies_[size_t(hitBone)]->AddForceAtPosition(force, position, ForceMode::Force);
  for (RigBehaviour* beh : behaviours_) beh->OnRigHit(hitBone, unpin);
}

float RagdollRig::averagePinMultiplier() const {
  float s = 0;
  for (float m : pinMlp_) s += m;
  return s / float(kBoneCount);
}

// ---------------------------------------------------------------------------
// The step

void RagdollRig::ReadTargets(float dt) {
  for (int i = 0; i < kBoneCount; ++i) {
    Transform* t = targets_[size_t(i)];
    const Quaternion q = t->rotation();
    Pose now{t->position() + q * comPos_[size_t(i)], q};
    if (haveTargetPrev_ && dt > 0) {
      targetVel_[size_t(i)] = (now.p - target_[size_t(i)].p) / dt;
      targetAngVel_[size_t(i)] = FromBt(RotationVector(ToBt(now.q) * ToBt(target_[size_t(i)].q).inverse())) / dt;
    } else {
      targetVel_[size_t(i)] = targetAngVel_[size_t(i)] = Vector3::zero();
    }
    target_[size_t(i)] = now;
  }
  haveTargetPrev_ = true;
}

void RagdollRig::SnapshotBones() {
  for (int i = 0; i < kBoneCount; ++i)
    snapshot_[size_t(i)] = {bones_[size_t(i)]->position(), bones_[size_t(i)]->rotation()};
}

void RagdollRig::CopyTargetToBones(float t) {
  for (int i = 0; i < kBoneCount; ++i) {
    Transform* tb = targets_[size_t(i)];
    Vector3 p = tb->position();
    Quaternion q = tb->rotation();
    if (t < 1.0f) {
      p = Vector3::Lerp(snapshot_[size_t(i)].p, p, t);
      q = FromBt(ToBt(snapshot_[size_t(i)].q).slerp(ToBt(q), t));
    }
    bones_[size_t(i)]->SetPositionAndRotation(p, q);
  }
}

void RagdollRig::PrePhysicsStep(float dt) {
  if (!built_) return;
  if (mode_ == RagdollMode::Active && state_ != RagdollState::Frozen && !joints_[1]) MakeJoints();
  ReadTargets(dt);
  if (mode_ != RagdollMode::Active) {
    blend_ = blendTime > 0 ? std::min(1.0f, blend_ + dt / blendTime) : 1.0f;
    CopyTargetToBones(blend_);
  }
}

void RagdollRig::PhysicsSubstep(float h) {
  if (mode_ != RagdollMode::Active || state_ == RagdollState::Frozen || !joints_[1]) return;
  const bool alive = state_ == RagdollState::Alive;
  float mw = muscleWeight * balanceMuscleMlp;
  if (!alive) {
    const float k = activeKill_.killDuration > 0 ? Mathf::Clamp01(deadTime_ / activeKill_.killDuration) : 1.0f;
    mw = Mathf::Lerp(muscleAtKill_, activeKill_.deadMuscleWeight, k);
  }
  const float pw = alive ? pinWeight * balancePinMlp : 0.0f;
  const float pks = Mathf::Clamp01(pinSpring * h), pkd = Mathf::Clamp01(pinDamper * h);
  const float mks = Mathf::Clamp01(muscleSpring * h), mkd = Mathf::Clamp01(muscleDamper * h * deadDamperMlp_);
  const float falloff = ignoreFalloff_ ? 0.0f : pinDistanceFalloff;
  if (pw > 0) {
    for (int i = 0; i < kBoneCount; ++i) {
      btRigidBody* b = bt_[size_t(i)];
      const btVector3 x = b->getCenterOfMassPosition();
      const btVector3 v = b->getLinearVelocity();
      const btVector3 d = ToBt(target_[size_t(i)].p) - x;
      const float w = pw * pinMlp_[size_t(i)] / (1.0f + falloff * d.length2());
      if (w <= 0) continue;
      btVector3 dv = (d * (pks / h) + (ToBt(targetVel_[size_t(i)]) - v) * pkd) * w;
      const float m = dv.length();
      if (m > maxPinSpeed) dv *= maxPinSpeed / m;
      b->setLinearVelocity(v + dv);
    }
  }
  if (mw > 0) {
    const float maxImpulse = mw * maxMuscleTorque * h;
    for (int i = 1; i < kBoneCount; ++i) {
      const int p = int(kBones[size_t(i)].parent);
      btRigidBody* bi = bt_[size_t(i)];
      btRigidBody* bp = bt_[size_t(p)];
      const btQuaternion qi = bi->getOrientation(), qp = bp->getOrientation();
      const btQuaternion rel = ToBt(target_[size_t(p)].q).inverse() * ToBt(target_[size_t(i)].q);
      const btVector3 e = RotationVector((qp * rel) * qi.inverse());
      const btVector3 wRel = bi->getAngularVelocity() - bp->getAngularVelocity();
      const btVector3 wRelTarget = ToBt(targetAngVel_[size_t(i)] - targetAngVel_[size_t(p)]);
      const btVector3 dw = (e * (mks / h) + (wRelTarget - wRel) * mkd) * mw;
      btMatrix3x3 k = bi->getInvInertiaTensorWorld();
      k += bp->getInvInertiaTensorWorld();
      btVector3 j = k.inverse() * dw;
      const float m = j.length();
      if (m > maxImpulse) j *= maxImpulse / m;
      bi->applyTorqueImpulse(j);
      bp->applyTorqueImpulse(-j);
    }
  }
}

void RagdollRig::PostPhysicsStep(float dt) {
  if (!built_) return;
  float maxD = 0;
  for (int i = 0; i < kBoneCount; ++i) {
    Vector3 c = bt_[size_t(i)] && mode_ == RagdollMode::Active ? FromBt(bt_[size_t(i)]->getCenterOfMassPosition())
                                                               : target_[size_t(i)].p;
    maxD = std::max(maxD, Vector3::Distance(c, target_[size_t(i)].p));
  }
  maxDistance_ = maxD;
  for (size_t i = 0; i < behaviours_.size(); ++i)
    if (behaviours_[i]->isActiveAndEnabled()) behaviours_[i]->OnRigStep(dt);
  for (float& m : pinMlp_) m = std::min(1.0f, m + regainPinSpeed * dt);
  if (state_ == RagdollState::Dead) {
    deadTime_ += dt;
    if (deadTime_ >= activeKill_.killDuration) {
      bool still = true;
      for (int i = 0; i < kBoneCount && still; ++i) {
        btRigidBody* b = bt_[size_t(i)];
        still = !b || !b->isActive() || b->getLinearVelocity().length2() <= activeKill_.maxFreezeSqrVelocity;
      }
      if (still) {
        state_ = RagdollState::Frozen;
        frozenForGood_ = activeKill_.freezePermanently;
        ApplyBodyMode();  // bodies hold still as kinematic
      }
    }
  }
}

void RagdollRig::LateUpdate() {
  // The visible body follows animation that ran after the fixed steps.
  if (built_ && mode_ != RagdollMode::Active) CopyTargetToBones(blend_);
}

void RagdollRig::MoveTargetRoot(Vector3 delta) {
  if (Transform* r = targetRoot.get()) r->SetPosition(r->position() + delta);
  haveTargetPrev_ = false;
}

void RagdollRig::ResetPins() {
  pinMlp_.fill(1.0f);
}

// ---------------------------------------------------------------------------

void MuscleHitReceiver::Hit(float unpin, Vector3 force, Vector3 position) {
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
  if (std::find(list.begin(), list.end(), this) == list.end()) list.push_back(this);
  // The balance behaviour runs first.
  std::stable_partition(list.begin(), list.end(),
                        [](RigBehaviour* b) { return dynamic_cast<BalanceBehaviour*>(b) != nullptr; });
}

void RigBehaviour::OnDestroy() {
  if (RagdollRig* r = rig_.get())
    r->behaviours_.erase(std::remove(r->behaviours_.begin(), r->behaviours_.end(), this), r->behaviours_.end());
}

// ---------------------------------------------------------------------------

ENDZONE_ENUM(RagdollMode, {{"Active", 0}, {"Kinematic", 1}, {"Disabled", 2}})
ENDZONE_ENUM(RagdollState, {{"Alive", 0}, {"Dead", 1}, {"Frozen", 2}})
ENDZONE_ENUM(BalanceState, {{"Puppet", 0}, {"Unpinned", 1}, {"GetUp", 2}})

ENDZONE_REGISTER(RagdollRig, t) {
  t.Field("targetRoot", &RagdollRig::targetRoot);
  t.Field("mode", &RagdollRig::mode);
  t.Field("pinWeight", &RagdollRig::pinWeight);
  t.Field("muscleWeight", &RagdollRig::muscleWeight);
  t.Field("pinSpring", &RagdollRig::pinSpring);
  t.Field("pinDamper", &RagdollRig::pinDamper);
  t.Field("muscleSpring", &RagdollRig::muscleSpring);
  t.Field("muscleDamper", &RagdollRig::muscleDamper);
  t.Field("pinDistanceFalloff", &RagdollRig::pinDistanceFalloff);
  t.Field("maxPinSpeed", &RagdollRig::maxPinSpeed);
  t.Field("maxMuscleTorque", &RagdollRig::maxMuscleTorque);
  t.Field("regainPinSpeed", &RagdollRig::regainPinSpeed);
  t.Field("unpinNeighbourFalloff", &RagdollRig::unpinNeighbourFalloff);
  t.Field("solverIterationCount", &RagdollRig::solverIterationCount);
  t.Field("blendTime", &RagdollRig::blendTime);
  t.Field("internalCollisions", &RagdollRig::internalCollisions);
  t.Field("angularLimits", &RagdollRig::angularLimits);
  t.Field("totalMass", &RagdollRig::totalMass);
  t.Op("SwitchToActiveMode", &RagdollRig::SwitchToActiveMode);
  t.Op("SwitchToKinematicMode", &RagdollRig::SwitchToKinematicMode);
  t.Op("SwitchToDisabledMode", &RagdollRig::SwitchToDisabledMode);
  t.Op("DisableImmediately", &RagdollRig::DisableImmediately);
  t.Op("Kill", static_cast<void (RagdollRig::*)()>(&RagdollRig::Kill));
  t.Op("Resurrect", &RagdollRig::Resurrect);
  t.Op("SetPinWeight", &RagdollRig::SetPinWeight);
  t.Op("SetMuscleWeight", &RagdollRig::SetMuscleWeight);
}

ENDZONE_REGISTER(MuscleHitReceiver, t) {
  t.Field("rig", &MuscleHitReceiver::rig);
  t.Field("bone", &MuscleHitReceiver::bone);
}

}  // namespace endzone
