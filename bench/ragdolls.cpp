// N active ragdolls standing on the ground and running a cycle in place, one
// fixed step (20 ms of game time) per iteration: the game's rig at the game's
// step rate, and plain Bullet doing the same job the plain way.
//
// OurStep: the real rig (components, transforms, the stand-in run cycle,
// pins, muscles, balance) in the engine's world, feet on the floor.
// PlainStep: the same 13 capsules and 12 joints in a bare btDiscreteDynamicsWorld
// at 50 Hz, one step, 10 solver iterations, driven towards the same run cycle
// by pin forces F = m (60 (x* - x) + 12 (v* - v)) and joint velocity motors
// (dq* + 10 (q* - q), at most 10 rad/s), as plain Bullet ragdolls are usually
// driven. OurStep / PlainStep is what our layer and its settings cost.
//
// Counters, from an untimed 10 s after the timed steps: fallen (rigs that lost
// their balance or whose hips are below 0.6 m), err_mm (mean distance from a
// body to its target), err_max_mm (the largest such distance of a rig, mean
// over rigs and steps), touching (bodies touching the floor, mean over steps);
// and from the timed steps, allocs_per_step (operator new and Bullet's
// allocator calls; a steady step makes none).
#include <benchmark/benchmark.h>

#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/counted_alloc.h"
#include "characters/HandCatch.h"
#include "platform/engine.h"
#include "platform/physics.h"
#include "platform/ragdoll.h"
#include "platform/skeleton.h"

namespace endzone {
namespace {

// Runs the timed loop and reports the allocations it made per step.
template <class Step>
void Timed(benchmark::State& state, Step&& step) {
  const long before = bench::allocs;
  for (auto _ : state) step();
  state.counters["allocs_per_step"] = double(bench::allocs - before) / double(state.iterations());
}

constexpr float kSpeed = 5.0f;  // the run cycle's pace, in place
constexpr float kStep = 0.02f;
constexpr int kPhases = 4;         // rigs run in four phases, a quarter cycle apart
constexpr float kSoleGap = 0.02f;  // the feet's lowest point above the root, at rest
constexpr float kSink = 0.01f;     // the root this far below the floor's top: the feet carry weight
constexpr int kQualitySteps = 500;

Vector3 Origin(int i) {
  return {float(i % 8) * 3.0f - 10.5f, -kSoleGap - kSink, float(i / 8) * 3.0f - 10.5f};
}

GameObject* AddFloor() {
  GameObject* floor = GameObject::Create("Field");
  floor->transform()->SetPosition({0, -0.5f, 0});
  floor->AddComponent<BoxCollider>()->size = {400, 1, 400};
  return floor;
}

// Counts the bodies touching the floor.
class FloorContacts final : public Component {
 public:
  int touching = 0;

 protected:
  void OnCollisionEnter(const Collision&) override { ++touching; }
  void OnCollisionExit(const Collision&) override { --touching; }
};

struct Quality {
  double err = 0, errMax = 0, touching = 0;
  int fallen = 0;
  void Report(benchmark::State& state, int rigs) const {
    state.counters["fallen"] = fallen;
    state.counters["err_mm"] = 1000.0 * err / (double(kQualitySteps) * rigs * kBoneCount);
    state.counters["err_max_mm"] = 1000.0 * errMax / (double(kQualitySteps) * rigs);
    state.counters["touching"] = touching / kQualitySteps;
  }
};

void StepRigs(benchmark::State& state, int n) {
  LogSinks::SetVerbose(false);
  Engine engine(Engine::Settings{".", 1, kTicksPerSecond / 50});
  auto* contacts = AddFloor()->AddComponent<FloorContacts>();
  std::vector<RagdollRig*> rigs;
  std::vector<BalanceBehaviour*> balance;
  for (int i = 0; i < n; ++i) {
    GameObject* go = GameObject::Create("Runner");
    go->transform()->SetPosition(Origin(i));
    auto* rig = go->AddComponent<RagdollRig>();
    balance.push_back(go->AddComponent<BalanceBehaviour>());
    auto* pose = rig->targetRoot->gameObject()->AddComponent<TargetPoseStandIn>();
    pose->speed = kSpeed;
    pose->moveRoot = false;
    pose->acceleration = kSpeed / (0.5f + 0.25f * float(i % kPhases));  // spreads the phases
    rigs.push_back(rig);
  }
  for (int i = 0; i < 100; ++i) engine.RunFrame(kTicksPerSecond / 50);  // up to speed
  Timed(state, [&engine] { engine.RunFrame(kTicksPerSecond / 50); });   // one fixed step per frame

  Quality q;
  for (int s = 0; s < kQualitySteps; ++s) {
    engine.RunFrame(kTicksPerSecond / 50);
    for (RagdollRig* rig : rigs) {
      for (int b = 0; b < kBoneCount; ++b)
        q.err += Vector3::Distance(rig->bone(Bone(b))->position(), rig->targetBone(Bone(b))->position());
      q.errMax += rig->maxTargetDistance();
    }
    q.touching += contacts->touching;
  }
  for (size_t i = 0; i < rigs.size(); ++i)
    q.fallen += balance[i]->loseBalanceCount() > 0 || rigs[i]->bone(Bone::Hips)->position().y < 0.6f;
  q.Report(state, n);
  state.counters["bodies"] = double(engine.GetSystem<PhysicsWorld>()->bodyCount());
}

// What grabs cost: N rigs running in place, every one holding a 15 kg ball
// the way a chaser holds the carrier (a locked joint on the hand), and each
// hand multiplying its rig's solver iterations as a grab does. `hands` is how
// many hands hold one ball: 1 (a right hand), 2 (both hands of one rig) or 4
// (both hands of two rigs). With `release`, the joints go and the hands let
// the iterations down before the timed steps, as HandCatch does. Counters
// besides the run's: grab_err_mm (how far a hand is from where it holds the
// ball, mean over hands and steps) and hand_max_ms (the fastest a holding
// hand moved in one step, m/s).
void StepGrabs(benchmark::State& state, int n, int hands, bool release) {
  LogSinks::SetVerbose(false);
  Engine engine(Engine::Settings{".", 1, kTicksPerSecond / 50});
  AddFloor();
  struct Hold {
    Transform* hand;
    Transform* ball;
    Vector3 onBall;  // where the hand holds it, in the ball's frame
    Vector3 last;
  };
  std::vector<RagdollRig*> rigs;
  std::vector<Hold> holds;
  std::vector<ConfigurableJoint*> joints;
  const int rigsPerBall = hands == 4 ? 2 : 1;
  for (int i = 0; i < n; ++i) {
    GameObject* go = GameObject::Create("Runner");
    go->transform()->SetPosition(Origin(i));
    auto* rig = go->AddComponent<RagdollRig>();
    go->AddComponent<BalanceBehaviour>();
    auto* pose = rig->targetRoot->gameObject()->AddComponent<TargetPoseStandIn>();
    pose->speed = kSpeed;
    pose->moveRoot = false;
    pose->acceleration = kSpeed / (0.5f + 0.25f * float(i % kPhases));
    rigs.push_back(rig);
  }
  for (int i = 0; i < 100; ++i) engine.RunFrame(kTicksPerSecond / 50);
  for (int i = 0; i + rigsPerBall <= n; i += rigsPerBall) {
    RagdollRig* first = rigs[size_t(i)];
    GameObject* ball = GameObject::Create("Ball");
    ball->transform()->SetPosition(first->bone(Bone::RightHand)->position() + Vector3{0, 0, 0.12f});
    ball->AddComponent<SphereCollider>()->radius = 0.12f;
    ball->AddComponent<Rigidbody>()->SetMass(15.0f);
    for (int k = 0; k < rigsPerBall; ++k) {
      RagdollRig* rig = rigs[size_t(i + k)];
      for (Bone b : {Bone::RightHand, Bone::LeftHand}) {
        if (hands == 1 && b == Bone::LeftHand) continue;
        Transform* hand = rig->bone(b);
        auto* j = hand->gameObject()->AddComponent<ConfigurableJoint>();
        j->connectedBody = ball->GetComponent<Rigidbody>();
        for (ConfigurableJointMotion* m :
             {&j->xMotion, &j->yMotion, &j->zMotion, &j->angularXMotion, &j->angularYMotion, &j->angularZMotion})
          *m = ConfigurableJointMotion::Locked;
        joints.push_back(j);
        holds.push_back(
            {hand, ball->transform(), ball->transform()->InverseTransformPoint(hand->position()), hand->position()});
        rig->SetSolverIterationCount(rig->solverIterationCount * HandCatch::solverIterationMlp);
      }
    }
  }
  for (int i = 0; i < 50; ++i) engine.RunFrame(kTicksPerSecond / 50);
  if (release) {
    for (ConfigurableJoint* j : joints) Object::Destroy(j);
    for (RagdollRig* rig : rigs) rig->SetSolverIterationCount(RagdollRig().solverIterationCount);
    holds.clear();
    for (int i = 0; i < 50; ++i) engine.RunFrame(kTicksPerSecond / 50);
  }
  Timed(state, [&engine] { engine.RunFrame(kTicksPerSecond / 50); });

  double err = 0, handMax = 0;
  for (Hold& h : holds) h.last = h.hand->position();
  for (int s = 0; s < kQualitySteps; ++s) {
    engine.RunFrame(kTicksPerSecond / 50);
    for (Hold& h : holds) {
      err += Vector3::Distance(h.hand->position(), h.ball->TransformPoint(h.onBall));
      handMax = std::max(handMax, double(Vector3::Distance(h.hand->position(), h.last)) / kStep);
      h.last = h.hand->position();
    }
  }
  state.counters["grab_err_mm"] = holds.empty() ? 0 : 1000.0 * err / (double(kQualitySteps) * double(holds.size()));
  state.counters["hand_max_ms"] = handMax;
  state.counters["iterations"] = rigs.empty() ? 0 : rigs[0]->solverIterationCount;
}

// 16 and 64 rigs, every one grabbing with one hand, both, or two rigs' four
// hands on one ball; and 16 after a release.
void GrabbingStep(benchmark::State& state) {
  StepGrabs(state, int(state.range(0)), int(state.range(1)), false);
}
void ReleasedStep(benchmark::State& state) {
  StepGrabs(state, int(state.range(0)), 2, true);
}

// --- plain Bullet ------------------------------------------------------------

// The rig's bodies: masses (of 70 kg), joint limits (degrees) and the motors'
// largest torques (newton metres), indexed by Bone.
struct PlainBody {
  float mass;
  btVector3 lo, hi;
  float torque;
};
const PlainBody kPlain[kBoneCount] = {
    {11.3f, {0, 0, 0}, {0, 0, 0}, 0},
    {11.3f, {-30, -30, -30}, {40, 30, 30}, 300},
    {5.1f, {-40, -60, -30}, {40, 60, 30}, 50},
    {3.6f, {-80, -80, -100}, {80, 80, 100}, 60},
    {2.6f, {-60, -85, -10}, {60, 85, 10}, 30},
    {1.5f, {-40, -60, -60}, {40, 60, 60}, 10},
    {3.6f, {-80, -80, -100}, {80, 80, 100}, 60},
    {2.6f, {-60, -85, -10}, {60, 85, 10}, 30},
    {1.5f, {-40, -60, -60}, {40, 60, 60}, 10},
    {8.2f, {-110, -30, -50}, {50, 30, 50}, 250},
    {5.1f, {-5, -5, -5}, {150, 5, 5}, 200},
    {8.2f, {-110, -30, -50}, {50, 30, 50}, 250},
    {5.1f, {-5, -5, -5}, {150, 5, 5}, 200},
};
constexpr float kPinKp = 60.0f, kPinKd = 12.0f;  // 1/s^2, 1/s
constexpr float kMotorKp = 10.0f, kMotorMax = 10.0f;

// Euler angles of a relative rotation as btGeneric6DofSpring2Constraint
// (RO_XYZ) measures them.
btVector3 EulerXyz(const btMatrix3x3& m) {
  return {std::atan2(-m[2][1], m[2][2]), std::asin(std::clamp(float(m[2][0]), -1.0f, 1.0f)),
          std::atan2(-m[1][0], m[0][0])};
}

// The run cycle the rig follows, one step apart, made by the game's stand-in:
// per step, each body's target position and velocity (relative to the rig's
// root) and each joint's target angles and their rates.
struct Cycle {
  struct Frame {
    std::array<btVector3, kBoneCount> pos, vel, angle, rate;
  };
  std::vector<Frame> frames;
  std::array<btTransform, kBoneCount> rest;  // body poses at rest, relative to the root
};

Cycle RecordCycle() {
  Cycle c;
  Engine engine(Engine::Settings{".", 1, kTicksPerSecond / 50});
  GameObject* root = GameObject::Create("Target");
  auto* pose = root->AddComponent<TargetPoseStandIn>();
  pose->speed = kSpeed;
  pose->moveRoot = false;
  pose->acceleration = 0;  // at full pace from the first step
  std::array<Transform*, kBoneCount> bones{};
  BuildSkeleton(root->transform(), bones);
  for (int i = 0; i < kBoneCount; ++i) {
    const BoneDef& d = kBones[size_t(i)];
    const btQuaternion axis = std::fabs(d.tip.x) > std::fabs(d.tip.y) ? btQuaternion(btVector3(0, 0, 1), SIMD_HALF_PI)
                                                                      : btQuaternion::getIdentity();
    const Vector3 p = bones[size_t(i)]->position() + d.tip * 0.5f;
    c.rest[size_t(i)] = btTransform(axis, btVector3(p.x, p.y, p.z));
  }
  // A whole cycle is a whole number of steps at this pace and stride.
  const int steps = int(std::lround(pose->strideLength / (kSpeed * kStep)));
  std::vector<Cycle::Frame> raw(size_t(steps) + 1);
  engine.RunFrame(kTicksPerSecond / 50);
  for (int s = 0; s <= steps; ++s) {
    engine.RunFrame(kTicksPerSecond / 50);
    for (int i = 0; i < kBoneCount; ++i) {
      Transform* t = bones[size_t(i)];
      const Vector3 p = t->position() + t->rotation() * (kBones[size_t(i)].tip * 0.5f);
      raw[size_t(s)].pos[size_t(i)] = btVector3(p.x, p.y, p.z);
      const Quaternion l = t->localRotation();
      raw[size_t(s)].angle[size_t(i)] = EulerXyz(btMatrix3x3(btQuaternion(l.x, l.y, l.z, l.w)));
    }
  }
  for (int s = 0; s < steps; ++s) {
    Cycle::Frame f = raw[size_t(s) + 1];
    for (int i = 0; i < kBoneCount; ++i) {
      f.vel[size_t(i)] = (raw[size_t(s) + 1].pos[size_t(i)] - raw[size_t(s)].pos[size_t(i)]) / kStep;
      f.rate[size_t(i)] = (raw[size_t(s) + 1].angle[size_t(i)] - raw[size_t(s)].angle[size_t(i)]) / kStep;
    }
    c.frames.push_back(f);
  }
  return c;
}

struct PlainRig {
  std::array<btRigidBody*, kBoneCount> body{};
  std::array<btGeneric6DofSpring2Constraint*, kBoneCount> joint{};
  btVector3 origin;
  int phase = 0;
};

struct Plain {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  std::vector<std::unique_ptr<btTypedConstraint>> joints;
  std::vector<PlainRig> rigs;
  std::array<btMatrix3x3, kBoneCount> restInv;  // body basis to bone basis
  Cycle cycle;
  int step = 0;

  ~Plain() {
    for (auto& j : joints) world.removeConstraint(j.get());
    for (auto& b : bodies) world.removeRigidBody(b.get());
  }

  void Drive() {
    const int frames = int(cycle.frames.size());
    std::array<btMatrix3x3, kBoneCount> w;
    for (PlainRig& r : rigs) {
      const Cycle::Frame& f = cycle.frames[size_t((step + r.phase) % frames)];
      for (int i = 0; i < kBoneCount; ++i) {
        btRigidBody* b = r.body[size_t(i)];
        const btVector3 e = r.origin + f.pos[size_t(i)] - b->getCenterOfMassPosition();
        const btVector3 ev = f.vel[size_t(i)] - b->getLinearVelocity();
        b->applyCentralForce((kPinKp * e + kPinKd * ev) * kPlain[i].mass);
        w[size_t(i)] = b->getWorldTransform().getBasis() * restInv[size_t(i)];
      }
      for (int i = 1; i < kBoneCount; ++i) {
        const btVector3 a = EulerXyz(w[size_t(kBones[size_t(i)].parent)].transposeTimes(w[size_t(i)]));
        for (int k = 0; k < 3; ++k) {
          const float v = f.rate[size_t(i)][k] + kMotorKp * (f.angle[size_t(i)][k] - a[k]);
          r.joint[size_t(i)]->setTargetVelocity(3 + k, std::clamp(v, -kMotorMax, kMotorMax));
        }
      }
    }
    ++step;
  }
};

void PlainStep(benchmark::State& state) {
  const int n = int(state.range(0));
  Plain p;
  p.cycle = RecordCycle();
  p.world.setGravity(btVector3(0, -9.81f, 0));
  p.world.getSolverInfo().m_numIterations = 10;
  auto floorShape = std::make_unique<btBoxShape>(btVector3(200, 0.5f, 200));
  auto floor = std::make_unique<btRigidBody>(btRigidBody::btRigidBodyConstructionInfo(0, nullptr, floorShape.get()));
  floor->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, -0.5f, 0)));
  floor->setFriction(1.0f);
  p.world.addRigidBody(floor.get());
  p.shapes.push_back(std::move(floorShape));
  p.bodies.push_back(std::move(floor));

  std::array<btCollisionShape*, kBoneCount> shapeOf{};
  std::array<btVector3, kBoneCount> inertia;
  for (int i = 0; i < kBoneCount; ++i) {
    const BoneDef& d = kBones[size_t(i)];
    const float len = std::max(d.tip.magnitude(), 2 * d.radius);
    p.shapes.push_back(std::make_unique<btCapsuleShape>(d.radius, len - 2 * d.radius));
    shapeOf[size_t(i)] = p.shapes.back().get();
    shapeOf[size_t(i)]->calculateLocalInertia(kPlain[i].mass, inertia[size_t(i)]);
    p.restInv[size_t(i)] = p.cycle.rest[size_t(i)].getBasis().transpose();
  }
  // The joints' places at rest, relative to the root.
  std::array<btVector3, kBoneCount> pivot;
  for (int i = 0; i < kBoneCount; ++i) {
    const Vector3 l = kBones[size_t(i)].restLocal;
    pivot[size_t(i)] =
        (i == 0 ? btVector3(0, 0, 0) : pivot[size_t(kBones[size_t(i)].parent)]) + btVector3(l.x, l.y, l.z);
  }
  for (int r = 0; r < n; ++r) {
    PlainRig rig;
    const Vector3 o = Origin(r);
    rig.origin = btVector3(o.x, o.y, o.z);
    rig.phase = (r % kPhases) * int(p.cycle.frames.size()) / kPhases;
    for (int i = 0; i < kBoneCount; ++i) {
      btRigidBody::btRigidBodyConstructionInfo info(kPlain[i].mass, nullptr, shapeOf[size_t(i)], inertia[size_t(i)]);
      info.m_friction = 1.0f;
      info.m_linearDamping = 1.0f - std::exp(-0.05f);
      info.m_angularDamping = 1.0f - std::exp(-0.5f);
      auto body = std::make_unique<btRigidBody>(info);
      btTransform xf = p.cycle.rest[size_t(i)];
      xf.setOrigin(xf.getOrigin() + rig.origin);
      body->setWorldTransform(xf);
      body->setActivationState(DISABLE_DEACTIVATION);
      p.world.addRigidBody(body.get());
      rig.body[size_t(i)] = body.get();
      p.bodies.push_back(std::move(body));
    }
    for (int i = 1; i < kBoneCount; ++i) {
      btRigidBody* a = rig.body[size_t(kBones[size_t(i)].parent)];
      btRigidBody* b = rig.body[size_t(i)];
      const btTransform at(btQuaternion::getIdentity(), pivot[size_t(i)] + rig.origin);
      auto c = std::make_unique<btGeneric6DofSpring2Constraint>(*a, *b, a->getWorldTransform().inverse() * at,
                                                                b->getWorldTransform().inverse() * at, RO_XYZ);
      c->setLinearLowerLimit(btVector3(0, 0, 0));
      c->setLinearUpperLimit(btVector3(0, 0, 0));
      c->setAngularLowerLimit(kPlain[i].lo * SIMD_RADS_PER_DEG);
      c->setAngularUpperLimit(kPlain[i].hi * SIMD_RADS_PER_DEG);
      for (int k = 0; k < 3; ++k) {
        c->enableMotor(3 + k, true);
        c->setMaxMotorForce(3 + k, kPlain[i].torque);
        c->setTargetVelocity(3 + k, 0);
      }
      p.world.addConstraint(c.get(), true);
      rig.joint[size_t(i)] = c.get();
      p.joints.push_back(std::move(c));
    }
    p.rigs.push_back(rig);
  }
  auto stepOnce = [&p] {
    p.Drive();
    p.world.stepSimulation(kStep, 1, kStep);
  };
  for (int i = 0; i < 100; ++i) stepOnce();
  Timed(state, stepOnce);

  Quality q;
  const int frames = int(p.cycle.frames.size());
  for (int s = 0; s < kQualitySteps; ++s) {
    stepOnce();
    for (const PlainRig& r : p.rigs) {
      // The targets this step aimed at.
      const Cycle::Frame& f = p.cycle.frames[size_t((p.step - 1 + r.phase) % frames)];
      float worst = 0;
      for (int i = 0; i < kBoneCount; ++i) {
        const float d = (r.origin + f.pos[size_t(i)] - r.body[size_t(i)]->getCenterOfMassPosition()).length();
        q.err += d;
        worst = std::max(worst, d);
      }
      q.errMax += worst;
    }
    int touching = 0;
    for (int i = 0; i < p.dispatcher.getNumManifolds(); ++i) {
      const btPersistentManifold* m = p.dispatcher.getManifoldByIndexInternal(i);
      bool touch = false;
      for (int k = 0; k < m->getNumContacts(); ++k) touch |= m->getContactPoint(k).getDistance() <= 0;
      touching += touch && (m->getBody0() == p.bodies[0].get() || m->getBody1() == p.bodies[0].get());
    }
    q.touching += touching;
  }
  for (const PlainRig& r : p.rigs) q.fallen += r.body[0]->getCenterOfMassPosition().y() < 0.6f;
  q.Report(state, n);
  state.counters["bodies"] = double(p.world.getNumCollisionObjects());
}

void OurStep(benchmark::State& state) {
  StepRigs(state, int(state.range(0)));
}

BENCHMARK(OurStep)->Arg(1)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(GrabbingStep)->Args({16, 1})->Args({16, 2})->Args({16, 4})->Args({64, 2})->Unit(benchmark::kMicrosecond);
BENCHMARK(ReleasedStep)->Arg(16)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainStep)->Arg(1)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace endzone

BENCHMARK_MAIN();
