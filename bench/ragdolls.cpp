// The fixed step with N running active ragdolls: through our engine (the
// stand-in run cycle, components, transforms, events), and the same bodies,
// joints and drives in plain Bullet, the floor our layer costs above.
#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/engine.h"
#include "platform/physics.h"
#include "platform/ragdoll.h"
#include "platform/skeleton.h"

namespace endzone {
namespace {

constexpr float kSpeed = 5.0f;
constexpr float kStep = 0.02f;
constexpr int kSubsteps = 2;

void OurStep(benchmark::State& state) {
  const int n = int(state.range(0));
  LogSinks::SetVerbose(false);
  Engine engine(Engine::Settings{".", 1, kTicksPerSecond / 50});
  GameObject* floor = GameObject::Create("Field");
  floor->transform()->SetPosition({0, -0.5f, 2000});
  floor->AddComponent<BoxCollider>()->size = {400, 1, 4000};
  for (int i = 0; i < n; ++i) {
    GameObject* go = GameObject::Create("Runner");
    go->transform()->SetPosition({float(i % 8) * 2.0f - 7.0f, 0, float(i / 8) * 3.0f});
    auto* rig = go->AddComponent<RagdollRig>();
    go->AddComponent<BalanceBehaviour>();
    rig->targetRoot->gameObject()->AddComponent<TargetPoseStandIn>()->speed = kSpeed;
  }
  for (int i = 0; i < 100; ++i) engine.RunFrame(kTicksPerSecond / 50);  // up to speed
  for (auto _ : state) engine.RunFrame(kTicksPerSecond / 50);           // one fixed step per frame
  state.counters["bodies"] = double(engine.GetSystem<PhysicsWorld>()->bodyCount());
}

// --- plain Bullet ------------------------------------------------------------

struct PlainFilter final : btOverlapFilterCallback {
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    auto* a = static_cast<const btCollisionObject*>(p0->m_clientObject);
    auto* b = static_cast<const btCollisionObject*>(p1->m_clientObject);
    return a->getUserIndex2() == 0 || a->getUserIndex2() != b->getUserIndex2();
  }
};

struct Plain {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  PlainFilter filter;
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  std::vector<std::unique_ptr<btTypedConstraint>> joints;
  std::vector<std::array<btRigidBody*, kBoneCount>> rigs;
  std::vector<btVector3> origins;
  std::array<btTransform, kBoneCount> rest;
  float time = 0;

  ~Plain() {
    for (auto& j : joints) world.removeConstraint(j.get());
    for (auto& b : bodies) world.removeRigidBody(b.get());
  }
};

btVector3 RotVec(btQuaternion q) {
  if (q.w() < 0) q = -q;
  btVector3 v(q.x(), q.y(), q.z());
  float s = v.length();
  return s < 1e-6f ? v * 2.0f : v * (2.0f * std::atan2(s, q.w()) / s);
}

// The rig's drives, written out against a fixed gliding rest pose.
void PlainDrive(btDynamicsWorld* w, btScalar h) {
  auto* p = static_cast<Plain*>(w->getWorldUserInfo());
  const float pks = 30.0f * h, pkd = 60.0f * h, mks = 30.0f * h, mkd = 60.0f * h;
  const btVector3 vT(0, 0, kSpeed);
  for (size_t r = 0; r < p->rigs.size(); ++r) {
    auto& b = p->rigs[r];
    const btVector3 shift = p->origins[r] + vT * p->time;
    for (int i = 0; i < kBoneCount; ++i) {
      btVector3 d = p->rest[size_t(i)].getOrigin() + shift - b[size_t(i)]->getCenterOfMassPosition();
      btVector3 v = b[size_t(i)]->getLinearVelocity();
      btVector3 dv = (d * (pks / h) + (vT - v) * pkd) / (1.0f + 5.0f * d.length2());
      if (dv.length() > 2.0f) dv *= 2.0f / dv.length();
      b[size_t(i)]->setLinearVelocity(v + dv);
    }
    for (int i = 1; i < kBoneCount; ++i) {
      const int par = int(kBones[size_t(i)].parent);
      btRigidBody* bi = b[size_t(i)];
      btRigidBody* bp = b[size_t(par)];
      btQuaternion rel = p->rest[size_t(par)].getRotation().inverse() * p->rest[size_t(i)].getRotation();
      btVector3 e = RotVec((bp->getOrientation() * rel) * bi->getOrientation().inverse());
      btVector3 dw = e * (mks / h) - (bi->getAngularVelocity() - bp->getAngularVelocity()) * mkd;
      btMatrix3x3 k = bi->getInvInertiaTensorWorld();
      k += bp->getInvInertiaTensorWorld();
      btVector3 j = k.inverse() * dw;
      if (j.length() > 1500.0f * h) j *= 1500.0f * h / j.length();
      bi->applyTorqueImpulse(j);
      bp->applyTorqueImpulse(-j);
    }
  }
  p->time += h;
}

const float kMass[kBoneCount] = {11, 11, 5, 3.5f, 2.5f, 1.5f, 3.5f, 2.5f, 1.5f, 8, 5, 8, 5};

void PlainStep(benchmark::State& state) {
  const int n = int(state.range(0));
  Plain p;
  p.world.getPairCache()->setOverlapFilterCallback(&p.filter);
  p.world.setGravity(btVector3(0, -9.81f, 0));
  p.world.setForceUpdateAllAabbs(false);
  p.world.setInternalTickCallback(PlainDrive, &p, true);
  auto floorShape = std::make_unique<btBoxShape>(btVector3(200, 0.5f, 2000));
  auto floor = std::make_unique<btRigidBody>(btRigidBody::btRigidBodyConstructionInfo(0, nullptr, floorShape.get()));
  floor->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, -0.5f, 2000)));
  p.world.addRigidBody(floor.get());
  p.shapes.push_back(std::move(floorShape));
  p.bodies.push_back(std::move(floor));

  // Rest pose of the bodies: joint positions plus each capsule's middle.
  std::array<btVector3, kBoneCount> joint;
  std::array<std::unique_ptr<btCollisionShape>, kBoneCount> shapeOf;
  for (int i = 0; i < kBoneCount; ++i) {
    const BoneDef& d = kBones[size_t(i)];
    joint[size_t(i)] = (i == 0 ? btVector3(0, 0, 0) : joint[size_t(d.parent)]) +
                       btVector3(d.restLocal.x, d.restLocal.y, d.restLocal.z);
    btVector3 tip(d.tip.x, d.tip.y, d.tip.z);
    btQuaternion q = std::fabs(d.tip.x) > std::fabs(d.tip.y) ? btQuaternion(btVector3(0, 0, 1), -SIMD_HALF_PI)
                                                             : btQuaternion::getIdentity();
    p.rest[size_t(i)] = btTransform(q, joint[size_t(i)] + tip * 0.5f);
  }
  for (int r = 0; r < n; ++r) {
    btVector3 origin(float(r % 8) * 2.0f - 7.0f, 0, float(r / 8) * 3.0f);
    p.origins.push_back(origin);
    std::array<btRigidBody*, kBoneCount> rig{};
    for (int i = 0; i < kBoneCount; ++i) {
      const BoneDef& d = kBones[size_t(i)];
      float len = std::max(std::sqrt(d.tip.x * d.tip.x + d.tip.y * d.tip.y + d.tip.z * d.tip.z), 2 * d.radius);
      auto shape = std::make_unique<btCapsuleShape>(d.radius, len - 2 * d.radius);
      btVector3 inertia;
      shape->calculateLocalInertia(kMass[i], inertia);
      inertia.setMax(btVector3(0.01f, 0.01f, 0.01f));
      btRigidBody::btRigidBodyConstructionInfo info(kMass[i], nullptr, shape.get(), inertia);
      auto body = std::make_unique<btRigidBody>(info);
      btTransform xf = p.rest[size_t(i)];
      xf.setOrigin(xf.getOrigin() + origin);
      body->setWorldTransform(xf);
      body->setDamping(1.0f - std::exp(-0.05f), 1.0f - std::exp(-0.5f));
      body->setActivationState(DISABLE_DEACTIVATION);
      body->setUserIndex2(r + 1);
      p.world.addRigidBody(body.get());
      rig[size_t(i)] = body.get();
      p.shapes.push_back(std::move(shape));
      p.bodies.push_back(std::move(body));
    }
    for (int i = 1; i < kBoneCount; ++i) {
      const int par = int(kBones[size_t(i)].parent);
      btTransform j(btQuaternion::getIdentity(), joint[size_t(i)] + origin);
      auto c = std::make_unique<btGeneric6DofSpring2Constraint>(
          *rig[size_t(par)], *rig[size_t(i)], rig[size_t(par)]->getWorldTransform().inverse() * j,
          rig[size_t(i)]->getWorldTransform().inverse() * j, RO_XYZ);
      for (int a = 0; a < 3; ++a) c->setLimit(a, 0, 0);
      for (int a = 0; a < 3; ++a) c->setLimit(3 + a, -0.7f, 0.7f);
      c->setOverrideNumSolverIterations(12);
      p.world.addConstraint(c.get(), true);
      p.joints.push_back(std::move(c));
    }
    p.rigs.push_back(rig);
  }
  for (int i = 0; i < 100; ++i) p.world.stepSimulation(kStep, kSubsteps + 1, kStep / kSubsteps);
  for (auto _ : state) p.world.stepSimulation(kStep, kSubsteps + 1, kStep / kSubsteps);
  state.counters["bodies"] = double(p.world.getNumCollisionObjects());
}

BENCHMARK(OurStep)->Arg(1)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainStep)->Arg(1)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace endzone

BENCHMARK_MAIN();
