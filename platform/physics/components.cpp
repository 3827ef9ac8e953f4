/*
 * Ties scene components to a Bullet simulation: bodies, colliders and joints keep their settings
 * in fields, register with the current engine's PhysicsWorld when enabled and withdraw when
 * disabled. Body settings reach Bullet through ApplyMass and ApplyFlags, which return early while
 * there is no Bullet body, so a setting made early waits in its field. Collider setters go through
 * MarkShapeDirty, which re-registers a live collider so that MakeShape's result can replace the
 * old shape. The Physics functions forward to the same world and have a fallback when there is
 * none. The registrations at the end expose the fields to scene files by member pointer, past the
 * setters, so some limits are applied again where the values are used.
 */
#include <algorithm>
#include <cmath>

#include "platform/physics.h"
#include "platform/physics/bullet_convert.h"
#include "platform/registration.h"

namespace endzone {

// Looks the world up afresh on each call, so no component keeps a pointer to it. The result is
// null when no engine is current, and callers must test for that.
static PhysicsWorld* World() {
  Engine* e = Engine::Current();
  return e ? e->GetSystem<PhysicsWorld>() : nullptr;
}

// Drag as a per-second, unbounded rate, turned into Bullet's damping fraction.
static float DampingOf(float drag) {
  // Bullet multiplies velocity by (1 - damping)^dt, so this fraction makes the decay exp(-drag *
  // dt) whatever the step length. Drag 2 gives 0.865; over half a second the speed falls to
  // 0.135^0.5 = 0.37, which is exp(-1). Zero or negative drag gives no damping.
  return drag > 0 ? 1.0f - std::exp(-drag) : 0.0f;
}

// ---------------------------------------------------------------------------
// Rigidbody

Rigidbody::Rigidbody() = default;

// Covers a component destroyed while still registered, so the world is told before the object goes
// away.
Rigidbody::~Rigidbody() {
  if (registered_)
    if (PhysicsWorld* w = World()) w->Unregister(this);
}

void Rigidbody::OnEnable() {
  if (PhysicsWorld* w = World()) w->Register(this);
}
void Rigidbody::OnDisable() {
  if (PhysicsWorld* w = World()) w->Unregister(this);
}

// Pushes mass and inertia to Bullet from the fields. A kinematic body gets mass 0, which to Bullet
// means that forces and contacts cannot move it; mass_ keeps its value for when the body turns
// dynamic again.
void Rigidbody::ApplyMass() {
  if (!body_) return;
  if (isKinematic_) {
    body_->setMassProps(0, btVector3(0, 0, 0));
  } else {
    btVector3 inertia(0.1f * mass_, 0.1f * mass_, 0.1f * mass_);
    btCollisionShape* shape = body_->getCollisionShape();
    if (shape && shape->getShapeType() != EMPTY_SHAPE_PROXYTYPE) shape->calculateLocalInertia(mass_, inertia);
    // Raises each axis separately: (0.001, 0.2, 0.2) with a floor of 0.05 becomes (0.05, 0.2,
    // 0.2), so a thin body resists spin about its long axis more.
    inertia.setMax(btVector3(inertiaFloor_, inertiaFloor_, inertiaFloor_));
    // The lower bound is repeated here because a mass read from a scene file has not been through
    // SetMass, and Bullet would treat a mass of 0 as static.
    body_->setMassProps(std::max(mass_, 1e-4f), inertia);
  }
  // setMassProps changes only the local inertia; the world-space tensor that torques use,
  // AddTorque included, is derived from it here.
  body_->updateInertiaTensor();
}

// Rebuilds the body's flags, damping, axis factors, sweep settings and gravity from the fields in
// one go, so a setter need only store its value and call this.
void Rigidbody::ApplyFlags() {
  if (!body_) return;
  // Static is cleared along with kinematic because setMassProps with mass 0 marks the body static.
  int flags =
      body_->getCollisionFlags() & ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT);
  if (isKinematic_) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
  body_->setCollisionFlags(flags);
  if (isKinematic_) {
    // A kinematic body must stay awake to keep following its Transform. Its velocities are cleared
    // so that motion from its dynamic time does not linger.
    body_->setActivationState(DISABLE_DEACTIVATION);
    body_->setLinearVelocity(btVector3(0, 0, 0));
    body_->setAngularVelocity(btVector3(0, 0, 0));
  } else if (body_->getActivationState() == DISABLE_DEACTIVATION) {
    // Plain setActivationState refuses to leave DISABLE_DEACTIVATION, so the change has to be
    // forced; otherwise a body that was once kinematic could never sleep again.
    body_->forceActivationState(ACTIVE_TAG);
  }
  body_->setDamping(DampingOf(drag_), DampingOf(angularDrag_));
  // Bullet scales motion on each axis by these factors, so a frozen axis gets 0 and a free one 1.
  // Freezing only position Y gives a linear factor of (1, 0, 1).
  auto bit = [this](int b) { return (constraints_ & b) ? 0.0f : 1.0f; };
  body_->setLinearFactor(btVector3(bit(RigidbodyConstraints::FreezePositionX),
                                   bit(RigidbodyConstraints::FreezePositionY),
                                   bit(RigidbodyConstraints::FreezePositionZ)));
  body_->setAngularFactor(btVector3(bit(RigidbodyConstraints::FreezeRotationX),
                                    bit(RigidbodyConstraints::FreezeRotationY),
                                    bit(RigidbodyConstraints::FreezeRotationZ)));
  // A threshold of 0 switches Bullet's swept test off, so radius 0 means no continuous collision.
  // Otherwise a step that moves the body further than sweepMotion_ is swept with a sphere of this
  // radius.
  body_->setCcdMotionThreshold(sweptRadius_ > 0 ? sweepMotion_ : 0.0f);
  body_->setCcdSweptSphereRadius(sweptRadius_);
  int f = body_->getFlags();
  // Turning gravity off takes both this flag and the zero vector below: the flag stops the world
  // from assigning its gravity to the body, and the vector removes what the body already has.
  body_->setFlags(useGravity_ ? (f & ~BT_DISABLE_WORLD_GRAVITY) : (f | BT_DISABLE_WORLD_GRAVITY));
  if (PhysicsWorld* w = World()) body_->setGravity(useGravity_ ? ToBt(w->gravity()) : btVector3(0, 0, 0));
}

void Rigidbody::SetMass(float m) {
  mass_ = std::max(m, 1e-4f);
  ApplyMass();
}

void Rigidbody::SetIsKinematic(bool on) {
  if (on == isKinematic_) return;
  isKinematic_ = on;
  if (!body_) return;
  // Mass goes first: going kinematic, it makes Bullet mark the body static, and ApplyFlags then
  // replaces that mark with kinematic. Going dynamic, the gravity set in ApplyFlags needs the real
  // mass.
  ApplyMass();
  ApplyFlags();
  body_->activate(true);
  // Pairs with static things appear or vanish with the flag.
  if (inWorld_)
    if (PhysicsWorld* w = World()) w->RefreshPairs(body_.get());
}

void Rigidbody::SetUseGravity(bool on) {
  useGravity_ = on;
  ApplyFlags();
}
void Rigidbody::SetDrag(float d) {
  drag_ = std::max(0.0f, d);
  ApplyFlags();
}
void Rigidbody::SetAngularDrag(float d) {
  angularDrag_ = std::max(0.0f, d);
  ApplyFlags();
}
// Replaces the whole set of bits, so freezing one more axis means passing the old bits as well.
void Rigidbody::SetConstraints(int bits) {
  constraints_ = bits;
  ApplyFlags();
}

// The group is stored on the Bullet object as user index 2. Pairs formed under the old group are
// refreshed, since the change can alter which of them should exist.
void Rigidbody::SetCollisionGroup(int group) {
  collisionGroup_ = group;
  if (!body_) return;
  body_->setUserIndex2(group);
  if (inWorld_)
    if (PhysicsWorld* w = World()) w->RefreshPairs(body_.get());
}

// Radius 0 turns sweeping off. The motion limit is kept above zero because Bullet reads a zero
// threshold as disabled.
void Rigidbody::SetContinuousCollision(float radius, float minMotion) {
  sweptRadius_ = std::max(0.0f, radius);
  sweepMotion_ = std::max(1e-4f, minMotion);
  ApplyFlags();
}

void Rigidbody::SetInertiaFloor(float f) {
  inertiaFloor_ = std::max(0.0f, f);
  ApplyMass();
}

Vector3 Rigidbody::velocity() const {
  return body_ ? FromBt(body_->getLinearVelocity()) : Vector3::zero();
}
// Without a Bullet body, or on a kinematic one, the value is dropped, not kept for later. Waking
// is needed because a sleeping body would not move with its new velocity.
void Rigidbody::SetVelocity(Vector3 v) {
  if (!body_ || isKinematic_) return;
  body_->setLinearVelocity(ToBt(v));
  body_->activate(true);
}
Vector3 Rigidbody::angularVelocity() const {
  return body_ ? FromBt(body_->getAngularVelocity()) : Vector3::zero();
}
void Rigidbody::SetAngularVelocity(Vector3 w) {
  if (!body_ || isKinematic_) return;
  body_->setAngularVelocity(ToBt(w));
  body_->activate(true);
}

Vector3 Rigidbody::position() const {
  return transform()->position();
}
Quaternion Rigidbody::rotation() const {
  return transform()->rotation();
}
// Reads Bullet's body, whereas position() reads the Transform; the Transform is used here only
// when there is no body.
Vector3 Rigidbody::worldCenterOfMass() const {
  return body_ ? FromBt(body_->getCenterOfMassPosition()) : transform()->position();
}
// Despite its name, the Bullet call wants an offset from the centre of mass along world axes, and
// returns v + w x offset. A body spinning at (0, 0, 2) moves at (0, 2, 0) at a point 1 m along x.
Vector3 Rigidbody::GetPointVelocity(Vector3 p) const {
  if (!body_) return Vector3::zero();
  return FromBt(body_->getVelocityInLocalPoint(ToBt(p) - body_->getCenterOfMassPosition()));
}

// Forces accumulate until the next step, while impulses change velocity at once. Bullet divides
// both by mass, so the two mass-free modes multiply by it first: VelocityChange of 3 on 4 kg
// becomes an impulse of 12, and 12 / 4 gives 3 back.
void Rigidbody::AddForce(Vector3 f, ForceMode mode) {
  if (!body_ || isKinematic_) return;
  btVector3 v = ToBt(f);
  switch (mode) {
    case ForceMode::Force:
      body_->applyCentralForce(v);
      break;
    case ForceMode::Acceleration:
      body_->applyCentralForce(v * mass_);
      break;
    case ForceMode::Impulse:
      body_->applyCentralImpulse(v);
      break;
    case ForceMode::VelocityChange:
      body_->applyCentralImpulse(v * mass_);
      break;
  }
  body_->activate(true);
}

// As AddForce, but a push away from the centre of mass also turns the body. The mass factor frees
// only the linear part from mass; the turn still depends on the inertia.
void Rigidbody::AddForceAtPosition(Vector3 f, Vector3 p, ForceMode mode) {
  if (!body_ || isKinematic_) return;
  btVector3 v = ToBt(f);
  btVector3 rel = ToBt(p) - body_->getCenterOfMassPosition();
  switch (mode) {
    case ForceMode::Force:
      body_->applyForce(v, rel);
      break;
    case ForceMode::Acceleration:
      body_->applyForce(v * mass_, rel);
      break;
    case ForceMode::Impulse:
      body_->applyImpulse(v, rel);
      break;
    case ForceMode::VelocityChange:
      body_->applyImpulse(v * mass_, rel);
      break;
  }
  body_->activate(true);
}

// The mass-free modes multiply by the world inertia, which cancels the inverse that Bullet
// applies: with inertia 0.5 about an axis, VelocityChange of 3 becomes 1.5, and 1.5 / 0.5 is 3.
// The early return for kinematic bodies matters here too, as their inverse inertia is zero and
// cannot be inverted.
void Rigidbody::AddTorque(Vector3 t, ForceMode mode) {
  if (!body_ || isKinematic_) return;
  btVector3 v = ToBt(t);
  switch (mode) {
    case ForceMode::Force:
      body_->applyTorque(v);
      break;
    case ForceMode::Acceleration:
      body_->applyTorque(body_->getInvInertiaTensorWorld().inverse() * v);
      break;
    case ForceMode::Impulse:
      body_->applyTorqueImpulse(v);
      break;
    case ForceMode::VelocityChange:
      body_->applyTorqueImpulse(body_->getInvInertiaTensorWorld().inverse() * v);
      break;
  }
  body_->activate(true);
}

// Goes through the Transform and gives the body no velocity, so unlike SetVelocity and AddForce it
// also accepts kinematic bodies.
void Rigidbody::MovePosition(Vector3 p) {
  transform()->SetPosition(p);
}
void Rigidbody::MoveRotation(Quaternion q) {
  transform()->SetRotation(q);
}
// Velocities are zeroed before sleeping so that the body does not resume its old motion when
// woken. Kinematic bodies are left alone, since they have to stay awake.
void Rigidbody::Sleep() {
  if (body_ && !isKinematic_) {
    body_->setLinearVelocity(btVector3(0, 0, 0));
    body_->setAngularVelocity(btVector3(0, 0, 0));
    body_->setActivationState(ISLAND_SLEEPING);
  }
}
void Rigidbody::WakeUp() {
  if (body_) body_->activate(true);
}
// False without a body. A body that Bullet has merely marked as wanting to sleep still counts as
// awake.
bool Rigidbody::IsSleeping() const {
  return body_ && !body_->isActive();
}

// ---------------------------------------------------------------------------
// Colliders

Collider::Collider() = default;
BoxCollider::BoxCollider() = default;
BoxCollider::~BoxCollider() = default;
SphereCollider::SphereCollider() = default;
SphereCollider::~SphereCollider() = default;
CapsuleCollider::CapsuleCollider() = default;
CapsuleCollider::~CapsuleCollider() = default;

Collider::~Collider() {
  if (registered_)
    if (PhysicsWorld* w = World()) w->Unregister(this);
}
void Collider::OnEnable() {
  if (PhysicsWorld* w = World()) w->Register(this);
}
void Collider::OnDisable() {
  if (PhysicsWorld* w = World()) w->Unregister(this);
}

// An unregistered collider only notes the change. A registered one is rebuilt at once, so several
// setters in a row on a live collider cost one rebuild each.
void Collider::MarkShapeDirty() {
  if (!registered_) {
    shapeDirty_ = true;
    return;
  }
  // Rebuilt through a fresh registration: the body drops the old shape first.
  if (PhysicsWorld* w = World()) {
    w->Unregister(this);
    // Raised between the two calls so that the collider is already marked when it registers again.
    shapeDirty_ = true;
    w->Register(this);
  }
}

void Collider::SetIsTrigger(bool on) {
  if (on == isTrigger) return;
  isTrigger = on;
  MarkShapeDirty();
}
void Collider::SetCenter(Vector3 c) {
  center = c;
  MarkShapeDirty();
}

// Clamps the point to a world-aligned bounding box, not to the shape's surface. For a box from (0,
// 0, 0) to (2, 2, 2), the point (5, 1, -1) gives (2, 1, 0), and a point inside comes back
// unchanged. A solid collider on a body uses the box of that body's whole shape; with no collision
// object the point itself is returned.
Vector3 Collider::ClosestPoint(Vector3 p) const {
  const btCollisionObject* o =
      attached_ && !isTrigger ? static_cast<btCollisionObject*>(attached_->body_.get()) : staticObject_.get();
  if (!o) return p;
  btVector3 lo, hi;
  o->getCollisionShape()->getAabb(o->getWorldTransform(), lo, hi);
  return Vector3::Max(FromBt(lo), Vector3::Min(FromBt(hi), p));
}

void BoxCollider::SetSize(Vector3 s) {
  size = s;
  MarkShapeDirty();
}
// Bullet takes half extents. Size (2, 1, 0) at scale (1, 3, 1) gives (1, 1.5, 0.001): the lower
// bound keeps a flat box from having no thickness.
std::unique_ptr<btCollisionShape> BoxCollider::MakeShape(Vector3 scale) const {
  Vector3 half = Vector3::Scale(size, scale) * 0.5f;
  half = Vector3::Max(half, Vector3(0.001f, 0.001f, 0.001f));
  return std::make_unique<btBoxShape>(ToBt(half));
}

void SphereCollider::SetRadius(float r) {
  radius = r;
  MarkShapeDirty();
}
// A Bullet sphere cannot be stretched, so the largest scale axis wins: radius 0.5 at scale (1, 2,
// 0.5) becomes 1.
std::unique_ptr<btCollisionShape> SphereCollider::MakeShape(Vector3 scale) const {
  float s = std::max(scale.x, std::max(scale.y, scale.z));
  return std::make_unique<btSphereShape>(std::max(radius * s, 0.001f));
}

void CapsuleCollider::SetRadius(float r) {
  radius = r;
  MarkShapeDirty();
}
void CapsuleCollider::SetHeight(float h) {
  height = h;
  MarkShapeDirty();
}
void CapsuleCollider::SetDirection(int axis) {
  direction = std::clamp(axis, 0, 2);
  MarkShapeDirty();
}
// Bullet's capsule runs along its Y axis; turn it onto `direction`.
Quaternion CapsuleCollider::shapeRotation() const {
  // Turning -90 degrees about z takes +Y to +X, and 90 about x takes +Y to +Z. Both ends of a
  // capsule are alike, so which way it points does not matter.
  if (direction == 0) return Quaternion::AngleAxis(-90.0f, Vector3::forward());
  if (direction == 2) return Quaternion::AngleAxis(90.0f, Vector3::right());
  return Quaternion::identity();
}
std::unique_ptr<btCollisionShape> CapsuleCollider::MakeShape(Vector3 scale) const {
  // Clamped again because a scene file can fill `direction` without SetDirection, and the value
  // indexes `scale`.
  const int axis = std::clamp(direction, 0, 2);
  float along = scale[axis];
  float across = std::max(scale[(axis + 1) % 3], scale[(axis + 2) % 3]);
  float r = std::max(radius * across, 0.001f);
  // Bullet's height is the straight part between the cap centres. Along y with radius 0.5, height
  // 2 and scale (1, 2, 3), r is 1.5 and h is 4 - 3 = 1. A height shorter than both caps gives 0,
  // which is a sphere.
  float h = std::max(height * along - 2.0f * r, 0.0f);
  return std::make_unique<btCapsuleShape>(r, h);
}

MeshCollider::MeshCollider() = default;
// Defined here, where Bullet's types are complete, as deleting what mesh_ owns requires.
MeshCollider::~MeshCollider() = default;
void MeshCollider::SetMesh(std::vector<Vector3> v, std::vector<int> tris) {
  vertices = std::move(v);
  triangles = std::move(tris);
  MarkShapeDirty();
}
// Builds a triangle mesh with the scale baked into its vertices. Each successful call replaces
// mesh_ and scaled_, so a shape from an earlier call must no longer be in use.
std::unique_ptr<btCollisionShape> MeshCollider::MakeShape(Vector3 scale) const {
  const int n = int(vertices.size());
  const size_t triCount = triangles.size() / 3;
  bool valid = triCount > 0;
  // Checks whole triangles only: of 8 indices, 6 are used and the last two ignored. One index
  // outside 0 to n - 1 rejects the mesh, as Bullet would read beyond the vertices. Passing also
  // proves there is at least one vertex, which &scaled_[0] relies on.
  for (size_t i = 0; valid && i < triCount * 3; ++i) valid = triangles[i] >= 0 && triangles[i] < n;
  if (!valid) {
    Debug::LogError("MeshCollider on '", name(), "': no triangles or an index out of range; using an empty shape");
    return std::make_unique<btEmptyShape>();
  }
  scaled_.resize(vertices.size());
  for (size_t i = 0; i < vertices.size(); ++i) scaled_[i] = Vector3::Scale(vertices[i], scale);
  // Bullet reads `triangles` and scaled_ in place without copying them, hence the scaled vertices
  // sit in a member and not in a local. The strides are in bytes, and x, y and z must lie next to
  // each other as floats.
  mesh_ = std::make_unique<btTriangleIndexVertexArray>(int(triCount), const_cast<int*>(triangles.data()),
                                                       3 * int(sizeof(int)), n, const_cast<float*>(&scaled_[0].x),
                                                       int(sizeof(Vector3)));
  return std::make_unique<btBvhTriangleMeshShape>(mesh_.get(), true);
}

// ---------------------------------------------------------------------------
// Joints

ConfigurableJoint::ConfigurableJoint() = default;
ConfigurableJoint::~ConfigurableJoint() {
  if (registered_)
    if (PhysicsWorld* w = World()) w->Unregister(this);
}
// A broken joint stays broken: enabling it again does not register it.
void ConfigurableJoint::OnEnable() {
  if (!broken_)
    if (PhysicsWorld* w = World()) w->Register(this);
}
void ConfigurableJoint::OnDisable() {
  if (PhysicsWorld* w = World()) w->Unregister(this);
}
Rigidbody* ConfigurableJoint::body() const {
  return GetComponent<Rigidbody>();
}

// ---------------------------------------------------------------------------
// Physics::

namespace Physics {
bool Raycast(Vector3 origin, Vector3 direction, RaycastHit& hit, float maxDistance, int layerMask, bool hitTriggers) {
  PhysicsWorld* w = World();
  return w && w->Raycast(origin, direction, hit, maxDistance, layerMask, hitTriggers);
}
// Discards the hit details and counts triggers as hits; use the longer form to leave them out.
bool Raycast(Vector3 origin, Vector3 direction, float maxDistance, int layerMask) {
  RaycastHit hit;
  return Raycast(origin, direction, hit, maxDistance, layerMask, true);
}
bool SphereCast(Vector3 origin, float radius, Vector3 direction, RaycastHit& hit, float maxDistance, int layerMask,
                bool hitTriggers) {
  PhysicsWorld* w = World();
  return w && w->SphereCast(origin, radius, direction, hit, maxDistance, layerMask, hitTriggers);
}
void IgnoreCollision(Collider* a, Collider* b, bool ignore) {
  if (PhysicsWorld* w = World()) w->SetIgnore(a, b, ignore);
}
// The world stores whether layers collide, the opposite of ignoring, hence the negation here and
// in GetIgnoreLayerCollision.
void IgnoreLayerCollision(int l1, int l2, bool ignore) {
  if (PhysicsWorld* w = World()) w->SetLayerCollision(l1, l2, !ignore);
}
bool GetIgnoreLayerCollision(int l1, int l2) {
  PhysicsWorld* w = World();
  return w && !w->LayersCollide(l1, l2);
}
// Without a world this reports the default. SetGravity has no effect then, so a value set too
// early is not remembered.
Vector3 gravity() {
  PhysicsWorld* w = World();
  return w ? w->gravity() : Vector3(0, -9.81f, 0);
}
void SetGravity(Vector3 g) {
  if (PhysicsWorld* w = World()) w->SetGravity(g);
}
}  // namespace Physics

// ---------------------------------------------------------------------------
// Scene files. Setters run after the fields are read (OnEnable builds).

ENDZONE_ENUM(ConfigurableJointMotion, {{"Locked", 0}, {"Limited", 1}, {"Free", 2}})
ENDZONE_ENUM(JointProjectionMode, {{"None", 0}, {"PositionAndRotation", 1}})
ENDZONE_ENUM(ForceMode, {{"Force", 0}, {"Impulse", 1}, {"VelocityChange", 2}, {"Acceleration", 3}})

struct PhysicsRegistration {
  // Values arrive here without the setters' limits; ApplyMass bounds the mass again and DampingOf
  // treats negative drag as none.
  static void Describe(TypeBuilder<Rigidbody>& t) {
    t.Field("mass", &Rigidbody::mass_, "mass in kilograms");
    t.Field("isKinematic", &Rigidbody::isKinematic_,
            "moved by its Transform (game code), not by forces; others still collide with it");
    t.Field("useGravity", &Rigidbody::useGravity_, "falls under the world's gravity (9.81 m/s^2 down by default)");
    t.Field("drag", &Rigidbody::drag_, "linear drag per second: velocity decays as exp(-drag x seconds); 0 none");
    t.Field("angularDrag", &Rigidbody::angularDrag_,
            "angular drag per second: spin decays as exp(-angularDrag x seconds)");
    // For example, 112 = 16 + 32 + 64 stops all rotation and leaves movement free.
    t.Field("constraints", &Rigidbody::constraints_,
            "frozen axes, a sum of bits: position x 2, y 4, z 8; rotation x 16, y 32, z 64 (126 all)");
    t.Op("WakeUp", &Rigidbody::WakeUp, "wakes a sleeping body");
    t.Op("Sleep", &Rigidbody::Sleep, "stops the body and puts it to sleep until something wakes it");
  }
};

ENDZONE_REGISTER(Rigidbody, t) {
  PhysicsRegistration::Describe(t);
}
// Fields shared by the four shapes, which name Collider as their base below and list only their
// own.
ENDZONE_REGISTER(Collider, t) {
  t.Field("isTrigger", &Collider::isTrigger, "reports touches (OnTriggerEnter/Exit) without colliding");
  t.Field("center", &Collider::center,
          "the shape's centre in the object's local space, in metres before the object's scale");
}
ENDZONE_REGISTER_DERIVED(BoxCollider, Collider, t) {
  t.Field("size", &BoxCollider::size, "edge lengths along the object's local axes, in metres before its scale");
}
ENDZONE_REGISTER_DERIVED(SphereCollider, Collider, t) {
  t.Field("radius", &SphereCollider::radius, "radius in metres, before the object's scale (its largest axis)");
}
ENDZONE_REGISTER_DERIVED(CapsuleCollider, Collider, t) {
  t.Field("radius", &CapsuleCollider::radius, "radius in metres, before the object's scale");
  t.Field("height", &CapsuleCollider::height, "length end to end, caps included, in metres before the object's scale");
  t.Field("direction", &CapsuleCollider::direction, "the local axis the capsule runs along: 0 x, 1 y, 2 z");
}
ENDZONE_REGISTER_DERIVED(MeshCollider, Collider, t) {
  t.Field("vertices", &MeshCollider::vertices,
          "the mesh's corners in the object's local space, in metres; static scenery only");
  // Indices count from 0. A single bad one makes MakeShape log an error and use an empty shape for
  // the whole mesh.
  t.Field("triangles", &MeshCollider::triangles, "indices into `vertices`, three per triangle");
}
ENDZONE_REGISTER(ConfigurableJoint, t) {
  t.Field("connectedBody", &ConfigurableJoint::connectedBody,
          "the body this object's body is bound to; null binds it to the world");
  t.Field("anchor", &ConfigurableJoint::anchor, "the joint's point in this object's local space, in metres");
  t.Field("connectedAnchor", &ConfigurableJoint::connectedAnchor,
          "the joint's point in the connected body's local space (world space with none), in metres");
  t.Field("autoConfigureConnectedAnchor", &ConfigurableJoint::autoConfigureConnectedAnchor,
          "work out `connectedAnchor` from `anchor` and the bodies' poses when the joint is built");
  t.Field("xMotion", &ConfigurableJoint::xMotion,
          "motion along the joint's x axis (the object's): Locked, Limited (to `linearLimit`) or Free");
  t.Field("yMotion", &ConfigurableJoint::yMotion,
          "motion along the joint's y axis: Locked, Limited (to `linearLimit`) or Free");
  t.Field("zMotion", &ConfigurableJoint::zMotion,
          "motion along the joint's z axis: Locked, Limited (to `linearLimit`) or Free");
  t.Field("angularXMotion", &ConfigurableJoint::angularXMotion,
          "turning about the joint's x axis: Locked, Limited (low and high x limits) or Free");
  t.Field("angularYMotion", &ConfigurableJoint::angularYMotion,
          "turning about the joint's y axis: Locked, Limited (`angularYLimit`) or Free");
  t.Field("angularZMotion", &ConfigurableJoint::angularZMotion,
          "turning about the joint's z axis: Locked, Limited (`angularZLimit`) or Free");
  // One reach serves x, y and z alike. Of the turns, only x has separate ends, such as -10 to 45;
  // a y or z limit of 30 means -30 to 30.
  t.Field("linearLimit", &ConfigurableJoint::linearLimit, "reach of a Limited linear motion, in metres either way");
  t.Field("lowAngularXLimit", &ConfigurableJoint::lowAngularXLimit,
          "lower limit of a Limited turn about x, in degrees");
  t.Field("highAngularXLimit", &ConfigurableJoint::highAngularXLimit,
          "upper limit of a Limited turn about x, in degrees");
  t.Field("angularYLimit", &ConfigurableJoint::angularYLimit, "limit of a Limited turn about y, in degrees either way");
  t.Field("angularZLimit", &ConfigurableJoint::angularZLimit, "limit of a Limited turn about z, in degrees either way");
  t.Field("projectionMode", &ConfigurableJoint::projectionMode,
          "PositionAndRotation pulls a stretched joint's body back onto its anchor after each step; None leaves it");
  t.Field("projectionDistance", &ConfigurableJoint::projectionDistance,
          "stretch beyond which projection pulls the body back, in metres");
  t.Field("projectionAngle", &ConfigurableJoint::projectionAngle,
          "kept for scene files, in degrees; projection corrects position only, so it is unused");
  t.Field("enablePreprocessing", &ConfigurableJoint::enablePreprocessing,
          "kept for scene files; Bullet needs no such pass, so it is unused");
  t.Field("enableCollision", &ConfigurableJoint::enableCollision, "the two joined bodies collide with each other");
  t.Field("breakForce", &ConfigurableJoint::breakForce,
          "force beyond which the joint breaks, in newtons; 0 or less breaks it at the next step; inf never");
  t.Field("breakTorque", &ConfigurableJoint::breakTorque,
          "torque beyond which the joint breaks, in newton metres; inf never");
}

}  // namespace endzone
