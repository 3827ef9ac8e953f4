// Physics: rigid bodies, colliders, joints, contact and trigger events and
// ray casts, over Bullet (single precision).
//
// Owns: the Bullet world (PhysicsWorld, one per engine), every Bullet object
// made for a component. Components own nothing of Bullet's directly; they
// mark themselves dirty and the world builds what they need before its step.
// Units: metres, kilograms, seconds, newtons; angles in degrees at the API.
// Poses: a static or kinematic body follows its Transform (read before the
// step); a dynamic body writes its pose to its Transform after the step, and
// a Transform moved by game code teleports its dynamic body.
// Called by: the engine's fixed step (PhysicsWorld::FixedStep, 0.02 s, in
// substeps), game components (forces, joints, ray casts), the ragdoll kind.
// Events: OnTriggerEnter/Exit and OnCollisionEnter/Exit go to every enabled
// component of both objects involved and of a child collider's body object,
// once per touch, after the step. OnJointBreak goes to the joint's object.
// Never: allocate in a steady-state step, or call game code mid-step.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine.h"

class btCollisionObject;
class btCollisionShape;
class btRigidBody;
class btTypedConstraint;
class btTriangleIndexVertexArray;
struct btJointFeedback;

namespace endzone {

class Collider;
class Rigidbody;
class ConfigurableJoint;
class PhysicsWorld;
class PhysicsCallbacks;

enum class ForceMode { Force, Impulse, VelocityChange, Acceleration };

// Rigidbody::constraints bits.
namespace RigidbodyConstraints {
inline constexpr int None = 0;
inline constexpr int FreezePositionX = 1 << 1, FreezePositionY = 1 << 2, FreezePositionZ = 1 << 3;
inline constexpr int FreezeRotationX = 1 << 4, FreezeRotationY = 1 << 5, FreezeRotationZ = 1 << 6;
inline constexpr int FreezePosition = FreezePositionX | FreezePositionY | FreezePositionZ;
inline constexpr int FreezeRotation = FreezeRotationX | FreezeRotationY | FreezeRotationZ;
inline constexpr int FreezeAll = FreezePosition | FreezeRotation;
}  // namespace RigidbodyConstraints

struct ContactPoint {
  Vector3 point;
  Vector3 normal;  // points from the other collider towards the receiver
  float separation = 0;
};

// What a component is told about a touch. Valid during the callback only.
struct Collision {
  static constexpr int kMaxContacts = 4;
  Collider* collider = nullptr;  // the other collider
  GameObject* gameObject = nullptr;
  Rigidbody* rigidbody = nullptr;  // the other collider's body; null if static
  Transform* transform = nullptr;
  Vector3 relativeVelocity;  // other's minus own velocity, before the step
  Vector3 impulse;           // total contact impulse of the last substep, on the receiver
  int contactCount = 0;
  std::array<ContactPoint, kMaxContacts> contacts{};
  const ContactPoint& GetContact(int i) const { return contacts[size_t(i)]; }
};

struct RaycastHit {
  Vector3 point;
  Vector3 normal;
  float distance = 0;
  Collider* collider = nullptr;
  Rigidbody* rigidbody = nullptr;
  Transform* transform = nullptr;
};

// ---------------------------------------------------------------------------

class Rigidbody : public Component {
 public:
  Rigidbody();
  ~Rigidbody() override;

  float mass() const { return mass_; }
  void SetMass(float m);
  bool isKinematic() const { return isKinematic_; }
  void SetIsKinematic(bool on);
  bool useGravity() const { return useGravity_; }
  void SetUseGravity(bool on);
  float drag() const { return drag_; }
  void SetDrag(float d);
  float angularDrag() const { return angularDrag_; }
  void SetAngularDrag(float d);
  int constraints() const { return constraints_; }
  void SetConstraints(int bits);

  Vector3 velocity() const;
  void SetVelocity(Vector3 v);
  Vector3 angularVelocity() const;  // radians per second
  void SetAngularVelocity(Vector3 w);
  // The body's pose (its object's pose; the Transform until the body exists).
  Vector3 position() const;
  Quaternion rotation() const;
  Vector3 worldCenterOfMass() const;
  // The velocity of a point fixed to the body.
  Vector3 GetPointVelocity(Vector3 worldPoint) const;

  void AddForce(Vector3 force, ForceMode mode = ForceMode::Force);
  void AddForceAtPosition(Vector3 force, Vector3 position, ForceMode mode = ForceMode::Force);
  void AddTorque(Vector3 torque, ForceMode mode = ForceMode::Force);
  // Kinematic bodies get there through the step with a matching velocity;
  // dynamic ones are placed at once.
  void MovePosition(Vector3 p);
  void MoveRotation(Quaternion q);
  void Sleep();
  void WakeUp();
  bool IsSleeping() const;

  // Bodies in the same non-zero group never collide (a ragdoll's own parts).
  void SetCollisionGroup(int group);
  int collisionGroup() const { return collisionGroup_; }
  // Raises each principal inertia to at least this (kg m^2): thin limbs
  // under strong drives stay stable.
  void SetInertiaFloor(float f);
  // A step that would move the body more than `minMotion` metres sweeps a
  // sphere of `radius` about its centre of mass along it first, and the body
  // stops where the sphere meets a collider: a thin, fast limb does not pass
  // into the ground or through a wall between two steps. 0 switches it off.
  void SetContinuousCollision(float radius, float minMotion);

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class PhysicsWorld;
  friend class PhysicsCallbacks;
  friend class PhysicsInternals;
  friend class Collider;
  friend class ConfigurableJoint;
  friend struct PhysicsRegistration;

  void ApplyFlags();
  void ApplyMass();

  float mass_ = 1.0f;
  bool isKinematic_ = false;
  bool useGravity_ = true;
  float drag_ = 0.0f;
  float angularDrag_ = 0.05f;
  int constraints_ = 0;
  int collisionGroup_ = 0;
  float inertiaFloor_ = 0.0f;
  float sweptRadius_ = 0.0f;
  float sweepMotion_ = 0.0f;

  // Built by the world.
  std::unique_ptr<btRigidBody> body_;
  std::unique_ptr<btCollisionShape> compound_;
  std::vector<Collider*> colliders_;
  Vector3 comLocalPos_;  // body frame relative to the object
  Quaternion comLocalRot_;
  Vector3 writtenPos_;  // last pose written to / read from the Transform
  Quaternion writtenRot_;
  Vector3 preStepVelocity_;  // for relativeVelocity: the velocity before the touch
  int depth_ = 0;
  int layer_ = -1;
  bool inWorld_ = false;
  bool shapeDirty_ = true;
  bool registered_ = false;
  bool stepped_ = false;  // has been through a step since it was built
};

class Collider : public Component {
 public:
  Collider();
  ~Collider() override;

  bool isTrigger = false;
  Vector3 center;

  bool isTriggerNow() const { return isTrigger; }
  void SetIsTrigger(bool on);
  void SetCenter(Vector3 c);
  Rigidbody* attachedRigidbody() const { return attached_; }
  // World-space bounds, from Bullet once built.
  Vector3 ClosestPoint(Vector3 p) const;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  // The Bullet shape about its own centre, scaled; the world places it at
  // `center`, turned by shapeRotation().
  virtual std::unique_ptr<btCollisionShape> MakeShape(Vector3 scale) const = 0;
  // Local rotation of the shape (a capsule's direction); identity otherwise.
  virtual Quaternion shapeRotation() const { return Quaternion::identity(); }
  void MarkShapeDirty();

 private:
  friend class PhysicsWorld;
  friend class Rigidbody;
  friend class PhysicsCallbacks;
  friend struct PhysicsRegistration;

  std::unique_ptr<btCollisionShape> shape_;
  std::unique_ptr<btCollisionObject> staticObject_;  // when no body carries it
  Rigidbody* attached_ = nullptr;
  Vector3 writtenPos_;
  Quaternion writtenRot_;
  Vector3 builtScale_ = Vector3::one();
  int layer_ = -1;
  bool inWorld_ = false;
  bool registered_ = false;
  bool shapeDirty_ = true;
  bool triggerApplied_ = false;
  bool syncSeen_ = false;  // already handled in this Sync
};

class BoxCollider final : public Collider {
 public:
  BoxCollider();
  ~BoxCollider() override;
  Vector3 size = Vector3::one();
  void SetSize(Vector3 s);

 protected:
  std::unique_ptr<btCollisionShape> MakeShape(Vector3 scale) const override;
};

class SphereCollider final : public Collider {
 public:
  SphereCollider();
  ~SphereCollider() override;
  float radius = 0.5f;
  void SetRadius(float r);

 protected:
  std::unique_ptr<btCollisionShape> MakeShape(Vector3 scale) const override;
};

class CapsuleCollider final : public Collider {
 public:
  CapsuleCollider();
  ~CapsuleCollider() override;
  float radius = 0.5f;
  float height = 2.0f;  // end to end, caps included
  int direction = 1;    // 0 = X, 1 = Y, 2 = Z
  void SetRadius(float r);
  void SetHeight(float h);
  void SetDirection(int axis);

 protected:
  std::unique_ptr<btCollisionShape> MakeShape(Vector3 scale) const override;
  Quaternion shapeRotation() const override;
};

// A triangle mesh, for static scenery only (a body carrying one is
// treated as static by Bullet's rules: it collides with nothing moving).
class MeshCollider final : public Collider {
 public:
  MeshCollider();
  ~MeshCollider() override;
  std::vector<Vector3> vertices;
  std::vector<int> triangles;  // three indices per triangle
  void SetMesh(std::vector<Vector3> v, std::vector<int> tris);

 protected:
  std::unique_ptr<btCollisionShape> MakeShape(Vector3 scale) const override;

 private:
  mutable std::unique_ptr<btTriangleIndexVertexArray> mesh_;
  mutable std::vector<Vector3> scaled_;
};

enum class ConfigurableJointMotion { Locked, Limited, Free };
enum class JointProjectionMode { None, PositionAndRotation };

// Binds this object's Rigidbody to `connectedBody` (or to the world when
// null). Anchors are in each body object's local space. The motions are in
// the joint's frame (the object's axes); limits in metres and degrees.
class ConfigurableJoint final : public Component {
 public:
  ConfigurableJoint();
  ~ConfigurableJoint() override;

  Ref<Rigidbody> connectedBody;
  Vector3 anchor;
  Vector3 connectedAnchor;
  bool autoConfigureConnectedAnchor = true;
  ConfigurableJointMotion xMotion = ConfigurableJointMotion::Free;
  ConfigurableJointMotion yMotion = ConfigurableJointMotion::Free;
  ConfigurableJointMotion zMotion = ConfigurableJointMotion::Free;
  ConfigurableJointMotion angularXMotion = ConfigurableJointMotion::Free;
  ConfigurableJointMotion angularYMotion = ConfigurableJointMotion::Free;
  ConfigurableJointMotion angularZMotion = ConfigurableJointMotion::Free;
  float linearLimit = 0.0f;         // metres either way, for Limited linear motions
  float lowAngularXLimit = -45.0f;  // degrees
  float highAngularXLimit = 45.0f;
  float angularYLimit = 45.0f;  // either way
  float angularZLimit = 45.0f;
  JointProjectionMode projectionMode = JointProjectionMode::None;
  float projectionDistance = 0.1f;
  float projectionAngle = 180.0f;
  bool enablePreprocessing = true;  // kept for scene files; Bullet needs no such pass
  bool enableCollision = false;
  float breakForce = INFINITY;   // newtons; 0 breaks at the next step
  float breakTorque = INFINITY;  // newton metres

  void SetBreakForce(float f) { breakForce = f; }
  void SetBreakTorque(float t) { breakTorque = t; }
  Rigidbody* body() const;
  // Force and torque the joint applied in the last step (world space).
  Vector3 currentForce() const { return lastForce_; }
  Vector3 currentTorque() const { return lastTorque_; }
  // Rebuilds the Bullet joint from the fields at the next step.
  void Reconfigure() { dirty_ = true; }

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class PhysicsWorld;
  std::unique_ptr<btTypedConstraint> constraint_;
  std::unique_ptr<btJointFeedback> feedback_;
  btRigidBody* builtA_ = nullptr;
  btRigidBody* builtB_ = nullptr;
  Vector3 lastForce_, lastTorque_;
  bool dirty_ = true;
  bool broken_ = false;
  bool registered_ = false;
  bool anchorConfigured_ = false;
};

// ---------------------------------------------------------------------------

// Someone who drives bodies from inside the step (the ragdoll rigs).
class PhysicsStepListener {
 public:
  virtual ~PhysicsStepListener() = default;
  // Before the world reads kinematic poses: pose kinematic bones here.
  virtual void PrePhysicsStep(float /*dt*/) {}
  // Before each internal substep of length h: apply impulses here.
  virtual void PhysicsSubstep(float /*h*/) {}
  // After the pose write-back, before events are delivered.
  virtual void PostPhysicsStep(float /*dt*/) {}
  // Two colliders started touching (at least one dynamic), as `self` sees it;
  // once a pair, before the components hear of it (sounds, effects).
  virtual void ContactEntered(Collider* /*self*/, const Collision& /*collision*/) {}
};

class PhysicsWorld final : public System {
 public:
  PhysicsWorld();
  ~PhysicsWorld() override;

  void FixedStep(float dt) override;
  void SceneLoaded(const Scene& scene) override;

  // Past this many overlapping collider pairs a scene is refused as broken
  // content: Bullet tests each pair every step, a cost that grows with the
  // square of a crowd (the shipped levels stay far below).
  static constexpr int kMaxOverlappingPairs = 10000;
  // Bodies a scene may hold when it loads: the largest level has about 250,
  // its characters' included, and 160 characters make about 2100. Past the
  // pair limit the narrow phase is not run at all, so even all of them in
  // one place cost only the broad phase's pairs.
  static constexpr int kMaxBodies = 2500;

  // Internal substeps per fixed step (1..8; default 1: the ragdolls are
  // tuned for one 20 ms step).
  int substeps() const { return substeps_; }
  void SetSubsteps(int n);
  Vector3 gravity() const { return gravity_; }
  void SetGravity(Vector3 g);
  int solverIterations() const;
  void SetSolverIterations(int n);
  // Threads that solve the step (1 or 2; default 2 when the process may
  // run on two cores or more). The step is the same to the bit with either.
  int threads() const;
  void SetThreads(int n);
  // Steps whose solve a second thread shared: a small world solves alone,
  // handing over would cost it more than it saves.
  uint64_t sharedSolves() const;

  // Writes {"step": n, "time": t, "bodies": [{"name", "p", "v"}]} per fixed
  // step. False with `error` ("FILE: cannot open for writing") on failure.
  bool OpenDump(const std::string& path, std::string* error);
  void CloseDump();

  void AddListener(PhysicsStepListener* l);
  void RemoveListener(PhysicsStepListener* l);
  // Builds whatever components asked for since the last step.
  void Sync();

  // Layer matrix and per-collider ignores, see Physics::.
  bool LayersCollide(int a, int b) const { return (layerMask_[a & 31] >> (b & 31)) & 1u; }
  void SetLayerCollision(int a, int b, bool collide);
  void SetIgnore(Collider* a, Collider* b, bool ignore);
  bool Raycast(Vector3 origin, Vector3 dir, RaycastHit& hit, float maxDistance, int layerMask, bool hitTriggers);
  bool SphereCast(Vector3 origin, float radius, Vector3 dir, RaycastHit& hit, float maxDistance, int layerMask,
                  bool hitTriggers);

  int bodyCount() const { return int(bodies_.size()); }
  uint64_t stepCount() const { return steps_; }

  struct Impl;

 private:
  friend class Rigidbody;
  friend class Collider;
  friend class ConfigurableJoint;
  friend class PhysicsCallbacks;
  friend class PhysicsInternals;

  // A joint between two built bodies that the caller owns (ragdoll joints).
  void AddConstraint(btTypedConstraint* c, bool disableCollisionsBetweenLinked);
  void RemoveConstraint(btTypedConstraint* c);
  // Asks the pair filter again about an object whose flags or groups changed.
  void RefreshPairs(btCollisionObject* obj);
  void Register(Rigidbody* rb);
  void Unregister(Rigidbody* rb);
  void ReportCrowding();
  void Register(Collider* c);
  void Unregister(Collider* c);
  void Register(ConfigurableJoint* j);
  void Unregister(ConfigurableJoint* j);
  void RebuildBody(Rigidbody* rb);
  void AddStatic(Collider* c);
  void RemoveStatic(Collider* c);
  void RemoveBodyFromWorld(Rigidbody* rb);
  void BuildJoint(ConfigurableJoint* j);
  void DropJoint(ConfigurableJoint* j);
  void BreakReleasedJoints();
  void DropPairsOf(const btCollisionObject* obj);
  void ReadPoses();
  void WritePoses();
  void OnSubstep(float h, bool pre);
  void DeliverEvents();
  void DumpStep();
  static Collider* HitCollider(const btCollisionObject* o, int child);

  std::unique_ptr<Impl> impl_;
  std::vector<Rigidbody*> bodies_;  // parents before children
  std::vector<Collider*> statics_;
  std::vector<ConfigurableJoint*> joints_;
  std::vector<PhysicsStepListener*> listeners_;
  std::vector<Collider*> dirtyColliders_;
  std::vector<Rigidbody*> dirtyBodies_;
  uint32_t layerMask_[32];
  Vector3 gravity_{0, -9.81f, 0};
  int substeps_ = 1;
  uint64_t steps_ = 0;
  bool structureDirty_ = false;
  bool orderDirty_ = false;
  bool stepping_ = false;
};

// ---------------------------------------------------------------------------

namespace Physics {
inline constexpr int DefaultRaycastLayers = ~(1 << 2);  // everything but "Ignore Raycast"
inline constexpr int AllLayers = ~0;
// Closest hit along `direction` within `maxDistance`, on the layers in
// `layerMask`. Triggers are hit unless `hitTriggers` is false.
bool Raycast(Vector3 origin, Vector3 direction, RaycastHit& hit, float maxDistance = INFINITY,
             int layerMask = DefaultRaycastLayers, bool hitTriggers = true);
bool Raycast(Vector3 origin, Vector3 direction, float maxDistance = INFINITY, int layerMask = DefaultRaycastLayers);
// A sphere of `radius` swept from `origin` along `direction`: the first
// collider it touches within `maxDistance`. `hit.distance` is how far the
// centre got, `hit.point` the touch and `hit.normal` the surface's there. A
// sphere that starts touching or inside a collider reports it at distance 0.
bool SphereCast(Vector3 origin, float radius, Vector3 direction, RaycastHit& hit, float maxDistance = INFINITY,
                int layerMask = DefaultRaycastLayers, bool hitTriggers = true);
void IgnoreCollision(Collider* a, Collider* b, bool ignore = true);
void IgnoreLayerCollision(int layer1, int layer2, bool ignore = true);
bool GetIgnoreLayerCollision(int layer1, int layer2);
Vector3 gravity();
void SetGravity(Vector3 g);
}  // namespace Physics

}  // namespace endzone
