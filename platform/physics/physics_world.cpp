#include <BulletCollision/CollisionDispatch/btBoxBoxCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btConvexConvexAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btConvexPlaneCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>
#include <BulletCollision/CollisionDispatch/btSphereBoxCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btSphereSphereCollisionAlgorithm.h>

#ifndef __EMSCRIPTEN__
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <typeinfo>

#include "platform/physics.h"
#include "platform/physics/bullet_convert.h"

namespace endzone {

// Delivers the engine's physics callbacks; a friend of Component.
class PhysicsCallbacks {
 public:
  // The null test comes first, as a component slot can be empty. A component that is disabled,
  // already being destroyed, or on an object inactive anywhere up its hierarchy gets no callback.
  static bool Live(Component* c) { return c && c->enabled_ && !c->destroying_ && c->gameObject_->activeInHierarchy(); }
  // Every enabled component of `go`, then of `extra` when it is another object.
  template <class F>
  static void ForEach(GameObject* go, GameObject* extra, F&& f) {
    // When the collider sits on the body's own object, `extra` equals `go` and becomes null here,
    // so its components are not called twice for one event.
    for (GameObject* g : {go, extra == go ? nullptr : extra}) {
      if (!g) continue;
      // Walks by index and reads the size again each time round, because a callback may add
      // components and move the vector's storage; an iterator would then dangle.
      for (size_t i = 0; i < g->components().size(); ++i) {
        Component* c = g->components()[i].get();
        if (Live(c)) f(c);
      }
    }
  }
  static void TriggerEnter(Component* c, Collider* other) { c->OnTriggerEnter(other); }
  static void TriggerExit(Component* c, Collider* other) { c->OnTriggerExit(other); }
  static void CollisionEnter(Component* c, const Collision& col) { c->OnCollisionEnter(col); }
  static void CollisionExit(Component* c, const Collision& col) { c->OnCollisionExit(col); }
  static void JointBreak(Component* c, float force) { c->OnJointBreak(force); }
  static Collision MakeCollision(Collider* self, Collider* other, const btPersistentManifold* m, bool selfIsBody0);
};

namespace {

// The world starts with 10 solver iterations, set in the constructor; joints override that with
// their own count so they stay stiff while contacts keep the cheaper setting.
constexpr int kJointIterations = 20;

// Finds the body behind a Bullet object. A trigger on a body is a separate Bullet object of the
// collider kind, so its body is reached through the collider; an object of neither kind gives
// null.
const Rigidbody* BodyOf(const btCollisionObject* o) {
  if (o->getUserIndex3() == kKindBody) return static_cast<const Rigidbody*>(o->getUserPointer());
  if (o->getUserIndex3() == kKindCollider)
    return static_cast<const Collider*>(o->getUserPointer())->attachedRigidbody();
  return nullptr;
}

// Layer matrix, ragdoll groups, and no pairs between two things that never move.
struct PairFilter final : btOverlapFilterCallback {
  // The filter reads three tags from each Bullet object: user index is the layer, user index 2 the
  // collision group, user index 3 the kind that tells what the user pointer points to. They must
  // be set before the object enters the world, since adding it can already ask about pairs.
  const PhysicsWorld* world = nullptr;
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    auto* a = static_cast<const btCollisionObject*>(p0->m_clientObject);
    auto* b = static_cast<const btCollisionObject*>(p1->m_clientObject);
    if (!world->LayersCollide(a->getUserIndex(), b->getUserIndex())) return false;
    // Group 0 means no group, so two ungrouped objects still meet; two objects that share a group
    // such as 4 never pair up.
    if (a->getUserIndex2() != 0 && a->getUserIndex2() == b->getUserIndex2()) return false;
    // A trigger is an object without contact response. It is exempt from the next test, because a
    // trigger carried by a kinematic body must still notice things that do not move by simulation.
    const bool triggers = !a->hasContactResponse() || !b->hasContactResponse();
    if (!triggers && a->isStaticOrKinematicObject() && b->isStaticOrKinematicObject()) return false;
    // A body's own trigger always overlaps it and tells nobody anything.
    if (triggers && BodyOf(a) && BodyOf(a) == BodyOf(b)) return false;
    // Two colliders with no body between them hear nothing of each other;
    // without this, N overlapping trigger volumes cost N*N narrow-phase tests.
    if (a->getUserIndex3() == kKindCollider && b->getUserIndex3() == kKindCollider &&
        !static_cast<const Collider*>(a->getUserPointer())->attachedRigidbody() &&
        !static_cast<const Collider*>(b->getUserPointer())->attachedRigidbody())
      return false;
    return true;
  }
};

// Two colliders that touched. In the step's lists the key is the pair key and gives the sort
// order; in DeliverEvents' scratch list the same field holds 0 for an exit and 1 for an enter.
struct Touch {
  uint64_t key;
  Collider* a;
  Collider* b;
  bool operator<(const Touch& o) const { return key < o.key; }
};

// The same pair gives the same key whichever collider comes first, since the smaller slot goes in
// the high half. Slots 7 and 3 give 3 << 32 | 7 = 12884901895 in both orders. Widening to 64 bits
// before the shift keeps the high half from being lost.
uint64_t PairKey(const Collider* a, const Collider* b) {
  uint64_t x = a->slot(), y = b->slot();
  return x < y ? (x << 32 | y) : (y << 32 | x);
}

// A body that something in the scene sent out of the world (a speed or a
// force past reason) would otherwise leave the level broken without a word.
// Once a second, and once per scene.
void ReportStrays(const std::vector<Rigidbody*>& bodies, bool& reported) {
  // Measured along the largest single axis, not as a distance from the origin: a body at (1200, 3,
  // -5) counts as 1200 units out, one at (900, 900, 0) is still inside.
  constexpr float kWorldReach = 1000.0f;
  if (reported) return;
  for (Rigidbody* rb : bodies) {
    const Vector3 p = rb->transform()->position();
    const float m = std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
    if (m <= kWorldReach) continue;  // NaN fails this too
    reported = true;
    std::string path = rb->gameObject()->name;
    if (Transform* parent = rb->transform()->parent()) path = parent->gameObject()->name + "/" + path;
    Debug::LogWarning("Physics: \"", path, "\" in scene \"", SceneManager::GetActiveScene().name, "\" is ", m,
                      " units out, beyond the world (", kWorldReach, "); something in the scene sent it away");
    // One body is enough: the flag set above silences later calls until SceneLoaded clears it, so
    // a scattered pile gives one warning and not hundreds.
    return;
  }
}

// Bullet's own island callback looks for each island's first joint from the
// front of the sorted list and counts its joints to the end of it: with one
// island per ragdoll that is quadratic in the crowd (4 % of the step at 128
// ragdolls). This one walks the sorted list once, handing the solver the same
// bodies, contacts and joints in the same batches, so the step is the same to
// the bit.
int JointIsland(const btTypedConstraint* c) {
  const int a = c->getRigidBodyA().getIslandTag();
  return a >= 0 ? a : c->getRigidBodyB().getIslandTag();
}

// The solver writes its own index into every body it converts and clears
// it when done. Bodies of the batch's islands are the batch's alone; a
// kinematic body is converted by every island that meets it (a hammer,
// team-mates), so batches that meet the same one are solved one after
// another on one thread. Static bodies become the solver's fixed body and
// are only read.
bool SharedWrite(const btCollisionObject* o) {
  const btRigidBody* rb = btRigidBody::upcast(o);
  return rb && rb->getIslandTag() < 0 && (rb->getInvMass() != 0 || rb->isKinematicObject());
}

// One batch: the bodies, contacts and joints the solver gets in one call,
// as ranges into the step's arrays.
struct Batch {
  int body, bodies, manifold, manifolds, constraint, constraints;
  int rows() const { return manifolds + constraints; }
};

// A body that more than one batch may write, and a batch that meets it.
struct SharedBody {
  uintptr_t body;
  int batch;
};

// Collects the batches of a step without solving them: they are solved
// after the islands are built, each on its own, so which thread takes one
// changes nothing in it.
struct IslandBatcher final : btSimulationIslandManager::IslandCallback {
  btContactSolverInfo* info = nullptr;
  btConstraintSolver* solver = nullptr;
  btDispatcher* dispatcher = nullptr;
  btTypedConstraint** sorted = nullptr;
  int count = 0;
  int next = 0;  // the first joint not yet handed out
  btAlignedObjectArray<btCollisionObject*> bodies;
  btAlignedObjectArray<btPersistentManifold*> manifolds;
  btAlignedObjectArray<btTypedConstraint*> constraints;
  btAlignedObjectArray<Batch> batches;
  btAlignedObjectArray<SharedBody> shared;
  Batch open{};

  void Setup(btContactSolverInfo* i, btTypedConstraint** s, int n) {
    info = i;
    sorted = s;
    count = n;
    next = 0;
    bodies.resize(0);
    manifolds.resize(0);
    constraints.resize(0);
    batches.resize(0);
    shared.resize(0);
    open = Batch{};
  }

  void processIsland(btCollisionObject** b, int numBodies, btPersistentManifold** m, int numManifolds,
                     int island) override {
    if (island < 0) {
      solver->solveGroup(b, numBodies, m, numManifolds, sorted, count, *info, nullptr, dispatcher);
      return;
    }
    // Islands come in rising order, as the joints are sorted.
    while (next < count && JointIsland(sorted[next]) < island) ++next;
    int end = next;
    while (end < count && JointIsland(sorted[end]) == island) ++end;
    btTypedConstraint** first = sorted + next;
    const int joints = end - next;
    next = end;
    for (int i = 0; i < numBodies; ++i) bodies.push_back(b[i]);
    for (int i = 0; i < numManifolds; ++i) {
      manifolds.push_back(m[i]);
      Share(m[i]->getBody0());
      Share(m[i]->getBody1());
    }
    for (int i = 0; i < joints; ++i) {
      constraints.push_back(first[i]);
      Share(&first[i]->getRigidBodyA());
      Share(&first[i]->getRigidBodyB());
    }
    // As Bullet's callback batches them, so a step is the same to the bit.
    if (info->m_minimumSolverBatchSize <= 1 ||
        constraints.size() - open.constraint + manifolds.size() - open.manifold > info->m_minimumSolverBatchSize)
      Close();
  }

  // The open batch becomes batches[batches.size()] when it closes.
  void Share(const btCollisionObject* o) {
    if (SharedWrite(o)) shared.push_back(SharedBody{reinterpret_cast<uintptr_t>(o), batches.size()});
  }

  void Close() {
    open.bodies = bodies.size() - open.body;
    open.manifolds = manifolds.size() - open.manifold;
    open.constraints = constraints.size() - open.constraint;
    if (open.bodies + open.manifolds + open.constraints > 0) batches.push_back(open);
    open = Batch{bodies.size(), 0, manifolds.size(), 0, constraints.size(), 0};
  }

  void Solve(btConstraintSolver* s, const Batch& k) const {
    s->solveGroup(k.bodies ? const_cast<btCollisionObject**>(&bodies[k.body]) : nullptr, k.bodies,
                  k.manifolds ? const_cast<btPersistentManifold**>(&manifolds[k.manifold]) : nullptr, k.manifolds,
                  k.constraints ? const_cast<btTypedConstraint**>(&constraints[k.constraint]) : nullptr, k.constraints,
                  *info, nullptr, dispatcher);
  }
};

// A second thread for the step, living as long as the world. A job is a
// count of work items that the main thread and the worker claim one at a
// time; every item's result must not depend on who takes it.
class StepWorker {
 public:
  using Item = void (*)(void* context, int item, bool onWorker);

  ~StepWorker() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

  // Starts the thread the first time; false if the system would not give
  // one, and the step runs on the main thread alone.
  bool Ready() {
    if (thread_.joinable() || failed_) return thread_.joinable();
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error& e) {
      failed_ = true;
      Debug::LogWarning("Physics: no second thread for the step (", e.what(), "); it runs on one");
    }
    return thread_.joinable();
  }

  // Hands out `count` items; the caller takes its share with Help, after
  // whatever it does alone meanwhile.
  void Post(int count, Item item, void* context) {
    item_ = item;
    context_ = context;
    count_ = count;
    done_ = 0;
    finished_.store(0, std::memory_order_relaxed);
    job_ = job_ == 0xffffffffu ? 1 : job_ + 1;
    // The job, its count and the next item in one word: a worker that
    // wakes late claims nothing of a later job.
    claim_.store(uint64_t(job_) << 32 | uint64_t(count) << 16, std::memory_order_release);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      posted_ = job_;
    }
    wake_.notify_one();
  }

  // Takes items until none are left, then waits for those the worker took.
  void Help() {
    for (int i; (i = Claim(job_)) >= 0; ++done_) item_(context_, i, false);
    while (finished_.load(std::memory_order_acquire) + done_ < count_) std::this_thread::yield();
  }

  static constexpr int kMaxItems = 0xffff;
  static constexpr int kSpinMicroseconds = 100;

 private:
  int Claim(uint32_t job) {
    uint64_t v = claim_.load(std::memory_order_acquire);
    for (;;) {
      const int count = int(v >> 16 & 0xffff), next = int(v & 0xffff);
      if (uint32_t(v >> 32) != job || next >= count) return -1;
      if (claim_.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel)) return next;
    }
  }

  void Run() {
    uint32_t seen = 0;
    for (;;) {
      // A step posts twice (the pairs, then the batches) a few tens of
      // microseconds apart: wait for the second awake rather than pay for a
      // sleep and a wake-up.
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(kSpinMicroseconds);
      uint32_t next = seen;
      while ((next = uint32_t(claim_.load(std::memory_order_acquire) >> 32)) == seen &&
             std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
      if (next != seen) {
        seen = next;
      } else {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || posted_ != seen; });
        if (stop_) return;
        seen = posted_;
      }
      // What the main thread wrote before Post is seen through the claim.
      for (int i; (i = Claim(seen)) >= 0;) {
        item_(context_, i, true);
        finished_.fetch_add(1, std::memory_order_release);
      }
    }
  }

  Item item_ = nullptr;
  void* context_ = nullptr;
  int count_ = 0;
  int done_ = 0;  // items the main thread took
  uint32_t job_ = 0;
  std::atomic<uint64_t> claim_{0};
  std::atomic<int> finished_{0};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  uint32_t posted_ = 0;
  bool stop_ = false;
  bool failed_ = false;
};

// Solves a step's batches on the main thread and the worker, each with a
// solver of its own. The batches the worker may take share no body the
// solver writes (see SharedWrite), each contact and joint is in one batch,
// and what else the solver writes in the batch's contacts and joints
// (impulses, joint feedback, a joint switched off past its breaking
// impulse) is that batch's own. Bullet's split-impulse counter
// (gNumSplitImpulseRecoveries) is a global both solvers bump; nothing reads
// it. Debian's Bullet is built without profiling, so BT_PROFILE touches
// nothing shared.
class BatchSolver {
 public:
  void Solve(const IslandBatcher& b, btConstraintSolver* mainSolver, StepWorker* worker) {
    const int n = b.batches.size();
    // Every batch but the last has more rows than Bullet's batch size (128):
    // two are worth the handover (bench/ragdolls: 16 rigs 380 us on one
    // thread, 320 us on two; 8 rigs make one batch).
    // A solver that shuffles its rows draws from a seed of its own: which
    // solver took a batch would show.
    if (!worker || n < 2 || n > StepWorker::kMaxItems || (b.info->m_solverMode & SOLVER_RANDMIZE_ORDER) ||
        !worker->Ready()) {
      for (int i = 0; i < n; ++i) b.Solve(mainSolver, b.batches[i]);
      return;
    }
    Group(b);
    if (groups_.size() < 2) {
      for (int i = 0; i < n; ++i) b.Solve(mainSolver, b.batches[i]);
      return;
    }
    ++shared_;
    batcher_ = &b;
    main_ = mainSolver;
    worker->Post(groups_.size(), &SolveGroup, this);
    worker->Help();
  }

  uint64_t shared() const { return shared_; }

 private:
  struct Span {
    int begin, end, rows;
  };

  // Batches that meet the same kinematic body make one group, solved in
  // order on one thread; groups go largest first, so the threads end close
  // together. Which thread solves a batch changes nothing in it.
  void Group(const IslandBatcher& b) {
    const int n = b.batches.size();
    root_.resize(n);
    for (int i = 0; i < n; ++i) root_[i] = i;
    touches_ = b.shared;
    touches_.quickSort([](const SharedBody& x, const SharedBody& y) { return x.body < y.body; });
    for (int i = 1; i < touches_.size(); ++i)
      if (touches_[i].body == touches_[i - 1].body) {
        const int x = Find(touches_[i].batch), y = Find(touches_[i - 1].batch);
        if (x != y) root_[std::max(x, y)] = std::min(x, y);
      }
    order_.resize(n);
    for (int i = 0; i < n; ++i) order_[i] = i;
    for (int i = 0; i < n; ++i) root_[i] = Find(i);
    order_.quickSort([this](int x, int y) { return root_[x] != root_[y] ? root_[x] < root_[y] : x < y; });
    groups_.resize(0);
    for (int i = 0; i < n; ++i) {
      const int rows = b.batches[order_[i]].rows();
      if (i == 0 || root_[order_[i]] != root_[order_[i - 1]])
        groups_.push_back(Span{i, i + 1, rows});
      else
        groups_[groups_.size() - 1].end = i + 1, groups_[groups_.size() - 1].rows += rows;
    }
    groups_.quickSort(
        [](const Span& x, const Span& y) { return x.rows != y.rows ? x.rows > y.rows : x.begin < y.begin; });
  }

  int Find(int i) {
    while (root_[i] != i) i = root_[i] = root_[root_[i]];
    return i;
  }

  static void SolveGroup(void* self, int g, bool onWorker) {
    auto* s = static_cast<BatchSolver*>(self);
    const Span span = s->groups_[g];
    for (int i = span.begin; i < span.end; ++i)
      s->batcher_->Solve(onWorker ? &s->second_ : s->main_, s->batcher_->batches[s->order_[i]]);
  }

  btSequentialImpulseConstraintSolver second_;
  btConstraintSolver* main_ = nullptr;
  const IslandBatcher* batcher_ = nullptr;
  btAlignedObjectArray<int> root_, order_;
  btAlignedObjectArray<SharedBody> touches_;
  btAlignedObjectArray<Span> groups_;
  uint64_t shared_ = 0;
};

// The narrow phase, shared: a pair whose collision algorithm is made and
// only refreshes its own contact manifold goes to whichever thread claims
// it; a pair that may make or free algorithms or manifolds (a new pair, a
// compound body's children, a mesh's triangles) is done on the main thread
// in the pairs' order, so the dispatcher's manifolds come out in the order
// one thread gives them. GJK's check counters (gNumGjkChecks,
// gNumDeepPenetrationChecks) are globals both threads bump; nothing reads
// them.
class SharingDispatcher final : public btCollisionDispatcher {
 public:
  explicit SharingDispatcher(btCollisionConfiguration* c) : btCollisionDispatcher(c) {}

  StepWorker* worker = nullptr;      // null: all on the main thread
  static constexpr int kChunk = 32;  // pairs to a work item; two or more are shared

  void dispatchAllCollisionPairs(btOverlappingPairCache* cache, const btDispatcherInfo& info,
                                 btDispatcher* dispatcher) override {
    btBroadphasePairArray& pairs = cache->getOverlappingPairArray();
    // The step is refused after this (ReportCrowding); an algorithm and a
    // manifold for each of millions of pairs first would fill the memory.
    if (pairs.size() > PhysicsWorld::kMaxOverlappingPairs) return;
    // Bullet's contact callbacks are the caller's code, not known to be
    // safe on the worker.
    const bool callbacks = gContactAddedCallback || gContactDestroyedCallback || gContactProcessedCallback ||
                           gContactStartedCallback || gContactEndedCallback;
    if (!worker || pairs.size() < 2 * kChunk || dispatcher != this || getNearCallback() != defaultNearCallback ||
        info.m_dispatchFunc != btDispatcherInfo::DISPATCH_DISCRETE || info.m_deterministicOverlappingPairs ||
        callbacks) {
      btCollisionDispatcher::dispatchAllCollisionPairs(cache, info, dispatcher);
      return;
    }
    alone_.resize(0);
    shared_.resize(0);
    for (int i = 0; i < pairs.size(); ++i) {
      btBroadphasePair& p = pairs[i];
      // The near callback does nothing with these (two bodies at rest, say).
      if (!needsCollision(static_cast<btCollisionObject*>(p.m_pProxy0->m_clientObject),
                          static_cast<btCollisionObject*>(p.m_pProxy1->m_clientObject)))
        continue;
      (Refreshes(p) ? shared_ : alone_).push_back(&p);
    }
    const int items = (shared_.size() + kChunk - 1) / kChunk;
    if (items < 2 || items > StepWorker::kMaxItems || !worker->Ready()) {
      btCollisionDispatcher::dispatchAllCollisionPairs(cache, info, dispatcher);
      return;
    }
    info_ = &info;
    worker->Post(items, &CollideChunk, this);
    for (int i = 0; i < alone_.size(); ++i) defaultNearCallback(*alone_[i], *this, info);
    worker->Help();
  }

 private:
  // Whether the near callback would only refresh the pair's own manifold.
  bool Refreshes(const btBroadphasePair& pair) {
    const btCollisionAlgorithm* a = pair.m_algorithm;
    if (!a) return false;
    const std::type_info& t = typeid(*a);
    if (t == typeid(btSphereSphereCollisionAlgorithm) || t == typeid(btSphereBoxCollisionAlgorithm) ||
        t == typeid(btBoxBoxCollisionAlgorithm) || t == typeid(btConvexPlaneCollisionAlgorithm))
      return true;  // each made its manifold with itself, or never collides
    if (t != typeid(btConvexConvexAlgorithm)) return false;
    // Its manifold is made at its first collision.
    manifolds_.resize(0);
    const_cast<btCollisionAlgorithm*>(a)->getAllContactManifolds(manifolds_);
    return manifolds_.size() == 1;
  }

  static void CollideChunk(void* self, int item, bool) {
    auto* d = static_cast<SharingDispatcher*>(self);
    const int end = std::min(d->shared_.size(), (item + 1) * kChunk);
    for (int i = item * kChunk; i < end; ++i) defaultNearCallback(*d->shared_[i], *d, *d->info_);
  }

  const btDispatcherInfo* info_ = nullptr;
  btAlignedObjectArray<btBroadphasePair*> alone_, shared_;
  btManifoldArray manifolds_;
};

struct JointsByIsland {
  bool operator()(const btTypedConstraint* a, const btTypedConstraint* b) const {
    return JointIsland(a) < JointIsland(b);
  }
};

class BatchingWorld final : public btDiscreteDynamicsWorld {
 public:
  BatchingWorld(btDispatcher* d, btBroadphaseInterface* b, btConstraintSolver* s, btCollisionConfiguration* c)
      : btDiscreteDynamicsWorld(d, b, s, c) {
    batcher_.solver = s;
    batcher_.dispatcher = d;
  }

 protected:
  // As Bullet's, but for the callback.
  void solveConstraints(btContactSolverInfo& info) override {
    m_sortedConstraints.resize(m_constraints.size());
    for (int i = 0; i < m_constraints.size(); ++i) m_sortedConstraints[i] = m_constraints[i];
    m_sortedConstraints.quickSort(JointsByIsland());
    batcher_.Setup(&info, m_constraints.size() ? &m_sortedConstraints[0] : nullptr, m_sortedConstraints.size());
    m_constraintSolver->prepareSolve(getNumCollisionObjects(), getDispatcher()->getNumManifolds());
    m_islandManager->buildAndProcessIslands(getDispatcher(), this, &batcher_);
    batcher_.Close();
    pool_.Solve(batcher_, m_constraintSolver, worker);
    m_constraintSolver->allSolved(info, m_debugDrawer);
  }

 public:
  StepWorker* worker = nullptr;  // null: all on the main thread
  uint64_t sharedSolves() const { return pool_.shared(); }

 private:
  IslandBatcher batcher_;
  BatchSolver pool_;
};

}  // namespace

struct PhysicsWorld::Impl {
  StepWorker worker;  // outlives the dispatcher and the world that use it
  int threads = 1;
  btDefaultCollisionConfiguration config;
  SharingDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  BatchingWorld world{&dispatcher, &broadphase, &solver, &config};
  PairFilter filter;
  std::vector<Touch> current, previous, scratch;
  std::vector<ConfigurableJoint*> broken;
  std::vector<btTypedConstraint*> externals;
  std::vector<std::pair<const GameObject*, Rigidbody*>> bodyOf;  // Sync's scratch, sorted
  bool crowdReported = false;                                    // once per scene
  bool refused = false;        // the scene asked for more than a step can afford: no more steps
  bool strayReported = false;  // once per scene
  FILE* dump = nullptr;
  std::string dumpPath;
};

PhysicsWorld::PhysicsWorld() : impl_(std::make_unique<Impl>()) {
  for (auto& m : layerMask_) m = ~0u;
  impl_->filter.world = this;
  impl_->world.getPairCache()->setOverlapFilterCallback(&impl_->filter);
  impl_->world.setGravity(ToBt(gravity_));
  impl_->world.setForceUpdateAllAabbs(false);
  impl_->world.getSolverInfo().m_numIterations = 10;
#ifndef __EMSCRIPTEN__
  // The cores this process may run on, not the machine's: a run pinned to
  // one core gets no worker to share it with.
  cpu_set_t cores;
  SetThreads(sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1);
#endif
  impl_->world.setInternalTickCallback(
      [](btDynamicsWorld* w, btScalar h) { static_cast<PhysicsWorld*>(w->getWorldUserInfo())->OnSubstep(h, true); },
      this, true);
  impl_->world.setInternalTickCallback(
      [](btDynamicsWorld* w, btScalar h) { static_cast<PhysicsWorld*>(w->getWorldUserInfo())->OnSubstep(h, false); },
      this, false);
  impl_->current.reserve(256);
  impl_->previous.reserve(256);
  impl_->scratch.reserve(256);
}

PhysicsWorld::~PhysicsWorld() {
  CloseDump();
  auto& w = impl_->world;
  // Constraints go before the bodies they refer to. Both loops run from the end, as each removal
  // shrinks the array being walked.
  for (int i = w.getNumConstraints() - 1; i >= 0; --i) w.removeConstraint(w.getConstraint(i));
  for (int i = w.getNumCollisionObjects() - 1; i >= 0; --i) w.removeCollisionObject(w.getCollisionObjectArray()[i]);
  // The components may outlive this world. With the flags cleared they count as unregistered and
  // can be registered again from the start.
  for (Rigidbody* rb : bodies_) rb->inWorld_ = false, rb->registered_ = false;
  for (Collider* c : statics_) c->inWorld_ = false, c->registered_ = false;
  for (ConfigurableJoint* j : joints_) j->registered_ = false;
}

void PhysicsWorld::SetSubsteps(int n) {
  substeps_ = std::clamp(n, 1, 8);
}
void PhysicsWorld::SetGravity(Vector3 g) {
  gravity_ = g;
  impl_->world.setGravity(ToBt(g));
  for (Rigidbody* rb : bodies_)
    if (rb->body_ && rb->useGravity_) rb->body_->setGravity(ToBt(g));
}
int PhysicsWorld::solverIterations() const {
  return impl_->world.getSolverInfo().m_numIterations;
}
void PhysicsWorld::SetSolverIterations(int n) {
  impl_->world.getSolverInfo().m_numIterations = std::max(1, n);
}
int PhysicsWorld::threads() const {
  return impl_->threads;
}
uint64_t PhysicsWorld::sharedSolves() const {
  return impl_->world.sharedSolves();
}
void PhysicsWorld::SetThreads(int n) {
#ifdef __EMSCRIPTEN__
  n = 1;  // the page's build has no threads
#endif
  impl_->threads = std::clamp(n, 1, 2);
  StepWorker* worker = impl_->threads > 1 ? &impl_->worker : nullptr;
  impl_->world.worker = worker;
  impl_->dispatcher.worker = worker;
}

void PhysicsWorld::AddListener(PhysicsStepListener* l) {
  // A listener added twice is kept once, otherwise it would be called twice a step and a single
  // removal would have to undo both.
  if (std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end()) listeners_.push_back(l);
}
void PhysicsWorld::RemoveListener(PhysicsStepListener* l) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), l), listeners_.end());
}

void PhysicsWorld::AddConstraint(btTypedConstraint* c, bool disableCollisionsBetweenLinked) {
  impl_->world.addConstraint(c, disableCollisionsBetweenLinked);
  impl_->externals.push_back(c);
}
void PhysicsWorld::RemoveConstraint(btTypedConstraint* c) {
  auto& e = impl_->externals;
  auto it = std::find(e.begin(), e.end(), c);
  if (it == e.end()) return;  // already dropped with one of its bodies
  e.erase(it);
  impl_->world.removeConstraint(c);
}

// ---------------------------------------------------------------------------
// Registration: components only queue work; Sync builds it.

void PhysicsWorld::Register(Rigidbody* rb) {
  if (rb->registered_) return;
  rb->registered_ = true;
  bodies_.push_back(rb);
  orderDirty_ = true;
  // Marks the shape as out of date so Sync runs RebuildBody even if this component kept a Bullet
  // body from an earlier registration.
  rb->shapeDirty_ = true;
  dirtyBodies_.push_back(rb);
  // Colliders below that now belong to this body.
  std::vector<Collider*> below;
  // Only colliders that are already registered need to be queued again to find this body; the
  // others look for their body when they register themselves.
  rb->gameObject()->GetComponentsInChildren<Collider>(below);
  for (Collider* c : below)
    if (c->registered_) dirtyColliders_.push_back(c);
  structureDirty_ = true;
}

void PhysicsWorld::Unregister(Rigidbody* rb) {
  if (!rb->registered_) return;
  rb->registered_ = false;
  bodies_.erase(std::remove(bodies_.begin(), bodies_.end(), rb), bodies_.end());
  // The queue holds raw pointers, so the body must leave it here, or a later Sync would follow a
  // pointer to a component that may be gone.
  dirtyBodies_.erase(std::remove(dirtyBodies_.begin(), dirtyBodies_.end(), rb), dirtyBodies_.end());
  if (rb->body_) {
    btRigidBody* b = rb->body_.get();
    // Joints go before the body, since their constraints hold references to it. Being dirty, a
    // joint is built again by a later Sync if its bodies are in the world then.
    for (ConfigurableJoint* j : joints_)
      if (j->builtA_ == b || j->builtB_ == b) DropJoint(j), j->dirty_ = true;
    auto& e = impl_->externals;
    // Goes backwards because erasing shifts the later entries down; forwards, the entry after an
    // erased one would be skipped.
    for (size_t i = e.size(); i-- > 0;)
      if (&e[i]->getRigidBodyA() == b || &e[i]->getRigidBodyB() == b) {
        impl_->world.removeConstraint(e[i]);
        e.erase(e.begin() + std::ptrdiff_t(i));
      }
    RemoveBodyFromWorld(rb);
  }
  // The body's solid colliders are let go and queued, so the next Sync either gives them to a body
  // further up the hierarchy or makes static objects of them.
  for (Collider* c : rb->colliders_) {
    c->attached_ = nullptr;
    if (c->registered_) dirtyColliders_.push_back(c);
  }
  rb->colliders_.clear();
  // Triggers that named this body as theirs.
  for (Collider* c : statics_)
    if (c->attached_ == rb) c->attached_ = nullptr, dirtyColliders_.push_back(c);
  structureDirty_ = true;
}

void PhysicsWorld::Register(Collider* c) {
  if (c->registered_) return;
  c->registered_ = true;
  dirtyColliders_.push_back(c);
  structureDirty_ = true;
}

// Takes the collider out of every list that can hold its pointer: the queue, its body, the statics
// and the remembered touches. This runs at once and does not wait for Sync, as the collider may be
// destroyed right afterwards.
void PhysicsWorld::Unregister(Collider* c) {
  if (!c->registered_) return;
  c->registered_ = false;
  dirtyColliders_.erase(std::remove(dirtyColliders_.begin(), dirtyColliders_.end(), c), dirtyColliders_.end());
  if (Rigidbody* rb = c->attached_) {
    auto& list = rb->colliders_;
    // Being attached is not enough: a trigger names its body but is not in the body's collider
    // list, and removing one leaves the body's shape as it was.
    if (std::find(list.begin(), list.end(), c) != list.end()) {
      list.erase(std::remove(list.begin(), list.end(), c), list.end());
      // The body may hold this collider's shape: out of the world until rebuilt.
      RemoveBodyFromWorld(rb);
      rb->shapeDirty_ = true;
      dirtyBodies_.push_back(rb);
      DropPairsOf(rb->body_.get());
    }
  }
  RemoveStatic(c);
  c->attached_ = nullptr;
  // No exit events for what is gone.
  auto& prev = impl_->previous;
  // With the touch forgotten, the next comparison finds nothing that ended. If the collider comes
  // back and still touches, that counts as a new enter.
  prev.erase(std::remove_if(prev.begin(), prev.end(), [c](const Touch& t) { return t.a == c || t.b == c; }),
             prev.end());
  structureDirty_ = true;
}

void PhysicsWorld::Register(ConfigurableJoint* j) {
  if (j->registered_) return;
  j->registered_ = true;
  j->dirty_ = true;
  joints_.push_back(j);
  structureDirty_ = true;
}

void PhysicsWorld::Unregister(ConfigurableJoint* j) {
  if (!j->registered_) return;
  j->registered_ = false;
  // The constraint must leave Bullet before the joint goes away, and the joint must also leave the
  // broken list, which would otherwise be walked with a dead pointer.
  DropJoint(j);
  joints_.erase(std::remove(joints_.begin(), joints_.end(), j), joints_.end());
  impl_->broken.erase(std::remove(impl_->broken.begin(), impl_->broken.end(), j), impl_->broken.end());
}

void PhysicsWorld::RemoveBodyFromWorld(Rigidbody* rb) {
  if (!rb->inWorld_) return;
  // Done while the body still has a broadphase handle; removing it from the world clears the
  // handle, and DropPairsOf then has nothing to look up.
  DropPairsOf(rb->body_.get());
  impl_->world.removeRigidBody(rb->body_.get());
  rb->inWorld_ = false;
}

// Discards the cached collision data of the pairs this object is in, contact points included,
// while the pairs stay. An object outside the world has no handle and is left alone.
void PhysicsWorld::DropPairsOf(const btCollisionObject* obj) {
  if (!obj || !obj->getBroadphaseHandle()) return;
  impl_->world.getPairCache()->cleanProxyFromPairs(const_cast<btBroadphaseProxy*>(obj->getBroadphaseHandle()),
                                                   &impl_->dispatcher);
}

// Makes Bullet take out the object's broadphase proxy and create a new one, so its pairs are found
// and filtered afresh.
void PhysicsWorld::RefreshPairs(btCollisionObject* obj) {
  if (obj && obj->getBroadphaseHandle()) impl_->world.refreshBroadphaseProxy(obj);
}

// Works for any collider: one that has no static object, or is not in the world, is only looked
// for in the list. The Bullet object itself is kept for AddStatic to use again.
void PhysicsWorld::RemoveStatic(Collider* c) {
  if (c->staticObject_ && c->inWorld_) {
    impl_->world.removeCollisionObject(c->staticObject_.get());
    c->inWorld_ = false;
  }
  statics_.erase(std::remove(statics_.begin(), statics_.end(), c), statics_.end());
}

static Vector3 Abs(Vector3 v) {
  return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)};
}

// Puts a collider into the world as its own Bullet object. Sync uses this for triggers and for
// solid colliders with no body; solid colliders on a body become part of that body in RebuildBody.
void PhysicsWorld::AddStatic(Collider* c) {
  Transform* t = c->transform();
  if (!c->staticObject_) c->staticObject_ = std::make_unique<btCollisionObject>();
  btCollisionObject* o = c->staticObject_.get();
  o->setCollisionShape(c->shape_.get());
  int flags = btCollisionObject::CF_STATIC_OBJECT;
  if (c->isTrigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  // A trigger that belongs to a body moves with it, so it is kinematic and not static. Only the
  // static bit is swapped; the no-response bit set above remains.
  if (c->attached_) flags = (flags & ~btCollisionObject::CF_STATIC_OBJECT) | btCollisionObject::CF_KINEMATIC_OBJECT;
  o->setCollisionFlags(flags);
  o->setActivationState(DISABLE_DEACTIVATION);
  // Remembers the pose the object is built from, so ReadPoses touches it again only after the
  // transform has moved.
  c->writtenPos_ = t->position();
  c->writtenRot_ = t->rotation();
  // The collider's centre is in local units and must be scaled, but the rotation is applied by the
  // world pose: a centre of (0, 1, 0) at scale 2 lies 2 units along the object's own up axis.
  btTransform local(ToBt(c->shapeRotation()), ToBt(Vector3::Scale(c->center, t->lossyScale())));
  o->setWorldTransform(ToBt(c->writtenPos_, c->writtenRot_) * local);
  c->layer_ = c->gameObject()->layer();
  o->setUserIndex(c->layer_);
  o->setUserIndex2(c->attached_ ? c->attached_->collisionGroup_ : 0);
  o->setUserIndex3(kKindCollider);
  o->setUserPointer(c);
  // Comes after the flags, indexes and pointer are set, because adding the object can create pairs
  // at once and PairFilter reads those values for each.
  impl_->world.addCollisionObject(o, btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
  c->inWorld_ = true;
  statics_.push_back(c);
}

// Makes the Bullet body match the component and its solid colliders. The btRigidBody is created
// once and then reused with a new shape, so the addresses that joints hold stay valid. Expects
// each collider's shape to be built already, which Sync sees to.
void PhysicsWorld::RebuildBody(Rigidbody* rb) {
  // The shape, mass and flags are changed with the body out of the world; adding it again below
  // lets Bullet sort it by its new flags and find its pairs anew.
  RemoveBodyFromWorld(rb);
  Transform* t = rb->transform();
  const Vector3 pos = t->position();
  const Quaternion rot = t->rotation();
  const Quaternion invRot = Quaternion::Inverse(rot);
  btCollisionShape* shape = nullptr;
  rb->comLocalPos_ = Vector3::zero();
  rb->comLocalRot_ = Quaternion::identity();
  if (rb->colliders_.size() == 1) {
    // One shape: the body frame sits at the shape's centre, so the inertia
    // and the centre of mass are right without a compound.
    Collider* c = rb->colliders_[0];
    Transform* ct = c->transform();
    Vector3 centreWorld = ct->position() + ct->rotation() * Vector3::Scale(c->center, ct->lossyScale());
    // The offset from the object's frame to the shape's centre, in the object's axes. ReadPoses
    // multiplies by it going into Bullet and WritePoses by its inverse coming out. An object at
    // (0, 0, 0), unrotated, with its shape's centre at (0, 1, 0), has its Bullet body at (0, 1,
    // 0).
    rb->comLocalPos_ = invRot * (centreWorld - pos);
    rb->comLocalRot_ = (invRot * ct->rotation() * c->shapeRotation()).normalized();
    shape = c->shape_.get();
    rb->compound_.reset();
  } else {
    auto compound = std::make_unique<btCompoundShape>(true, int(rb->colliders_.size()));
    if (rb->colliders_.empty()) {
      // A body without solid colliders still needs a shape to join the world; the empty one
      // collides with nothing.
      rb->compound_ = std::make_unique<btEmptyShape>();
    } else {
      // Children are added in the order of `colliders_`. OnSubstep and Raycast use Bullet's child
      // index directly as an index into that list, so the two orders must stay the same.
      for (Collider* c : rb->colliders_) {
        Transform* ct = c->transform();
        Vector3 centreWorld = ct->position() + ct->rotation() * Vector3::Scale(c->center, ct->lossyScale());
        compound->addChildShape(ToBt(invRot * (centreWorld - pos), invRot * ct->rotation() * c->shapeRotation()),
                                c->shape_.get());
      }
      rb->compound_ = std::move(compound);
    }
    shape = rb->compound_.get();
  }
  if (!rb->body_) {
    // The mass of 1 only makes Bullet treat the new body as dynamic; ApplyMass and ApplyFlags are
    // called below for new and reused bodies alike. There is no motion state, so poses move only
    // through ReadPoses and WritePoses.
    btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, shape);
    rb->body_ = std::make_unique<btRigidBody>(info);
  } else {
    rb->body_->setCollisionShape(shape);
  }
  btRigidBody* b = rb->body_.get();
  b->setUserPointer(rb);
  b->setUserIndex3(kKindBody);
  btTransform xf = ToBt(pos, rot) * ToBt(rb->comLocalPos_, rb->comLocalRot_);
  b->setWorldTransform(xf);
  // Setting both poses makes the rebuild a placement. Bullet takes a kinematic body's speed from
  // the difference between them, and a leftover old pose would look like a move.
  b->setInterpolationWorldTransform(xf);
  rb->writtenPos_ = pos;
  rb->writtenRot_ = rot;
  rb->ApplyMass();
  rb->ApplyFlags();
  // One Bullet body has one layer, so the first collider's object decides it; the body's own
  // object counts only when there are no solid colliders. ReadPoses follows the same rule.
  rb->layer_ = rb->colliders_.empty() ? rb->gameObject()->layer() : rb->colliders_[0]->gameObject()->layer();
  b->setUserIndex(rb->layer_);
  b->setUserIndex2(rb->collisionGroup_);
  impl_->world.addRigidBody(b, btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
  // Must follow addRigidBody, which hands the world's gravity to a dynamic body as it is added and
  // would overwrite a zero set earlier.
  if (!rb->useGravity_) b->setGravity(btVector3(0, 0, 0));
  rb->inWorld_ = true;
  rb->shapeDirty_ = false;
  int depth = 0;
  for (Transform* p = t->parent(); p; p = p->parent()) ++depth;
  rb->depth_ = depth;
}

// Turns a joint's settings into a six-axis Bullet constraint between its body and the connected
// body, or between its body and the world when none is connected. Any earlier constraint is
// dropped first, so this also serves to rebuild.
void PhysicsWorld::BuildJoint(ConfigurableJoint* j) {
  DropJoint(j);
  j->dirty_ = false;
  Rigidbody* ra = j->body();
  Rigidbody* rbB = j->connectedBody.get();
  // The joint stays dirty, but Sync looks at dirty joints only when the structure has changed;
  // registering the missing body is such a change.
  if (!ra || !ra->inWorld_ || (rbB && !rbB->inWorld_)) {
    j->dirty_ = true;  // try again once the bodies exist
    return;
  }
  btRigidBody& a = *ra->body_;
  // Bullet's shared fixed body stands in for the world, so a joint without a connected body can
  // use the same constraint type.
  btRigidBody& b = rbB ? *rbB->body_ : btTypedConstraint::getFixedBody();
  Transform* ta = ra->transform();
  // The joint frame: the anchor, with this object's axes.
  Transform* tj = j->transform();
  btTransform world = ToBt(tj->TransformPoint(j->anchor), tj->rotation());
  // Bullet wants the joint frame relative to the Bullet body, whose origin may sit at a shape's
  // centre and not at the object's origin. That is why the body's own transform is inverted here
  // and not the component's.
  btTransform frameA = a.getWorldTransform().inverse() * world;
  btTransform frameB;
  if (rbB) {
    Transform* tb = rbB->transform();
    if (j->autoConfigureConnectedAnchor || j->anchorConfigured_) {
      // The connected anchor is worked out once, from the pose at the first build, and kept. A
      // rebuild while the joint is stretched then pulls back to the original point and does not
      // accept the stretch as the new rest position.
      if (!j->anchorConfigured_) j->connectedAnchor = tb->InverseTransformPoint(tj->TransformPoint(j->anchor));
      j->anchorConfigured_ = true;
    }
    btTransform target = ToBt(tb->TransformPoint(j->connectedAnchor), tj->rotation());
    frameB = b.getWorldTransform().inverse() * target;
  } else {
    if (!j->anchorConfigured_ && j->autoConfigureConnectedAnchor) j->connectedAnchor = tj->TransformPoint(j->anchor);
    j->anchorConfigured_ = true;
    // The fixed body serves as the world's frame, so a connected anchor given in world space is
    // used as it is.
    frameB = ToBt(j->connectedAnchor, tj->rotation());
  }
  (void)ta;
  auto c = std::make_unique<btGeneric6DofSpring2Constraint>(a, b, frameA, frameB, RO_XYZ);
  // Bullet reads equal limits as locked and a lower limit above the upper one as free, hence 0, 0
  // and 1, -1. A linear limit of 0.5 allows travel from -0.5 to 0.5 along the axis.
  auto lin = [&](int axis, ConfigurableJointMotion m) {
    if (m == ConfigurableJointMotion::Locked)
      c->setLimit(axis, 0, 0);
    else if (m == ConfigurableJointMotion::Limited)
      c->setLimit(axis, -j->linearLimit, j->linearLimit);
    else
      c->setLimit(axis, 1, -1);
  };
  // Bullet numbers the angular axes 3 to 5 and wants radians, while the joint holds degrees:
  // limits of -90 and 90 become about -1.571 and 1.571.
  auto ang = [&](int axis, ConfigurableJointMotion m, float lo, float hi) {
    if (m == ConfigurableJointMotion::Locked)
      c->setLimit(3 + axis, 0, 0);
    else if (m == ConfigurableJointMotion::Limited)
      c->setLimit(3 + axis, lo * Mathf::Deg2Rad, hi * Mathf::Deg2Rad);
    else
      c->setLimit(3 + axis, 1, -1);
  };
  lin(0, j->xMotion);
  lin(1, j->yMotion);
  lin(2, j->zMotion);
  ang(0, j->angularXMotion, j->lowAngularXLimit, j->highAngularXLimit);
  ang(1, j->angularYMotion, -j->angularYLimit, j->angularYLimit);
  ang(2, j->angularZMotion, -j->angularZLimit, j->angularZLimit);
  // Bullet writes the joint's load here and keeps only the pointer, so the joint owns the object
  // and holds on to it across rebuilds. OnSubstep needs it to compare the load with the break
  // limits.
  if (!j->feedback_) j->feedback_ = std::make_unique<btJointFeedback>();
  c->setJointFeedback(j->feedback_.get());
  // Locked joints (grabs) hold in one 20 ms step as stiffly as in smaller ones.
  c->setOverrideNumSolverIterations(kJointIterations);
  c->enableFeedback(true);
  impl_->world.addConstraint(c.get(), !j->enableCollision);
  // A sleeping body is not solved and would ignore the new joint until something else woke it.
  a.activate(true);
  if (rbB) b.activate(true);
  j->builtA_ = &a;
  j->builtB_ = rbB ? &b : nullptr;
  j->constraint_ = std::move(c);
}

// Removes the constraint from the world before freeing it, since the world keeps a plain pointer.
// Does nothing for a joint that is not built, so callers need not check.
void PhysicsWorld::DropJoint(ConfigurableJoint* j) {
  if (!j->constraint_) return;
  impl_->world.removeConstraint(j->constraint_.get());
  j->constraint_.reset();
  j->builtA_ = j->builtB_ = nullptr;
}

void PhysicsWorld::Sync() {
  if (structureDirty_) {
    structureDirty_ = false;
    // Which object carries which registered body, so finding a collider's
    // body does not scan every component of every object above it.
    auto& bodyOf = impl_->bodyOf;
    bodyOf.clear();
    if (!dirtyColliders_.empty()) {
      for (Rigidbody* r : bodies_)
        if (r->registered_) bodyOf.emplace_back(r->gameObject(), r);
      std::stable_sort(bodyOf.begin(), bodyOf.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    }
    auto bodyOn = [&](const GameObject* go) -> Rigidbody* {
      auto it = std::lower_bound(bodyOf.begin(), bodyOf.end(), go,
                                 [](const auto& entry, const GameObject* g) { return entry.first < g; });
      return it != bodyOf.end() && it->first == go ? it->second : nullptr;
    };
    // Colliders first: they decide which bodies need new shapes.
    for (size_t i = 0; i < dirtyColliders_.size(); ++i) {
      Collider* c = dirtyColliders_[i];
      if (!c->registered_ || c->syncSeen_) continue;
      c->syncSeen_ = true;
      if (Rigidbody* old = c->attached_) {
        auto& list = old->colliders_;
        if (std::find(list.begin(), list.end(), c) != list.end()) {
          list.erase(std::remove(list.begin(), list.end(), c), list.end());
          RemoveBodyFromWorld(old);
          old->shapeDirty_ = true;
          dirtyBodies_.push_back(old);
        }
      }
      RemoveStatic(c);
      Rigidbody* rb = nullptr;
      for (Transform* t = c->transform(); t && !rb; t = t->parent()) rb = bodyOn(t->gameObject());
      c->attached_ = rb;
      const Vector3 scale = Abs(c->transform()->lossyScale());
      if (!c->shape_ || c->shapeDirty_ || scale != c->builtScale_) {
        // A trigger is an object of its own, not part of the body's shape:
        // taking the body out for it would leave it out, its joints
        // pointing at a body the world no longer knows.
        if (rb && !c->isTrigger) RemoveBodyFromWorld(rb);
        c->shape_ = c->MakeShape(scale);
        c->builtScale_ = scale;
        c->shapeDirty_ = false;
      }
      c->triggerApplied_ = c->isTrigger;
      if (rb && !c->isTrigger) {
        rb->colliders_.push_back(c);
        RemoveBodyFromWorld(rb);
        rb->shapeDirty_ = true;
        dirtyBodies_.push_back(rb);
      } else {
        AddStatic(c);
      }
    }
    for (Collider* c : dirtyColliders_) c->syncSeen_ = false;
    dirtyColliders_.clear();
    for (Rigidbody* rb : dirtyBodies_)
      if (rb->registered_ && (rb->shapeDirty_ || !rb->inWorld_)) RebuildBody(rb);
    dirtyBodies_.clear();
    for (ConfigurableJoint* j : joints_)
      if (j->dirty_ && !j->broken_) BuildJoint(j);
  }
  if (orderDirty_) {
    orderDirty_ = false;
    for (Rigidbody* rb : bodies_) {
      int depth = 0;
      for (Transform* p = rb->transform()->parent(); p; p = p->parent()) ++depth;
      rb->depth_ = depth;
    }
    std::stable_sort(bodies_.begin(), bodies_.end(), [](Rigidbody* a, Rigidbody* b) { return a->depth_ < b->depth_; });
  }
}

// ---------------------------------------------------------------------------
// The step

namespace {
constexpr float kPlacementSpeed = 50.0f;  // metres a second; nothing in the game moves faster
}  // namespace

// Copies poses from the transforms into Bullet before the step. The last written pose serves as
// the reference: a dynamic body whose transform still equals it was left alone by game code, and
// Bullet's own pose stands.
void PhysicsWorld::ReadPoses() {
  for (Rigidbody* rb : bodies_) {
    if (!rb->inWorld_) continue;
    btRigidBody* b = rb->body_.get();
    Transform* t = rb->transform();
    const int layer = t->gameObject()->layer();
    // Both halves apply the layer rule from RebuildBody. On a change the index is set first and
    // the proxy refreshed second, since the filter reads the index when the pairs are formed
    // again.
    if (rb->colliders_.empty() ? layer != rb->layer_ : rb->colliders_[0]->gameObject()->layer() != rb->layer_) {
      rb->layer_ = rb->colliders_.empty() ? layer : rb->colliders_[0]->gameObject()->layer();
      b->setUserIndex(rb->layer_);
      impl_->world.refreshBroadphaseProxy(b);
    }
    const Vector3 p = t->position();
    const Quaternion q = t->rotation();
    if (rb->isKinematic_) {
      const btTransform xf = ToBt(p, q) * ToBt(rb->comLocalPos_, rb->comLocalRot_);
      b->setWorldTransform(xf);
      // Where game code put it before its first step is where it starts, not
      // a move from where it was built; a jump faster than anything in the
      // game is a placement too. Either way Bullet sees no speed.
      const bool placed = (p - rb->writtenPos_).magnitude() >= kPlacementSpeed * Time::fixedDeltaTime();
      if (!rb->stepped_ || placed) b->setInterpolationWorldTransform(xf);
    } else if (p != rb->writtenPos_ || q != rb->writtenRot_) {
      // Game code moved it: a teleport that keeps the velocity.
      btTransform xf = ToBt(p, q) * ToBt(rb->comLocalPos_, rb->comLocalRot_);
      b->setWorldTransform(xf);
      b->setInterpolationWorldTransform(xf);
      b->activate(true);
    }
    if (rb->isKinematic_) {
      // Moved by game code, Bullet knows no velocity: take it from the
      // step's move, so what a swinging hammer meets feels its speed. A jump
      // faster than anything in the game is a placement, not a move.
      const Vector3 v = (p - rb->writtenPos_) / Time::fixedDeltaTime();
      // A hammer that moved 0.3 units in a 0.02 s step is given 15 units a second.
      rb->preStepVelocity_ = v.magnitude() < kPlacementSpeed ? v : Vector3::zero();
    } else {
      // Taken before the solver changes it, so MakeCollision reports the speed at impact and not
      // what was left after the bounce.
      rb->preStepVelocity_ = FromBt(b->getLinearVelocity());
    }
    rb->writtenPos_ = p;
    rb->writtenRot_ = q;
    rb->stepped_ = true;
  }
  for (Collider* c : statics_) {
    Transform* t = c->transform();
    btCollisionObject* o = c->staticObject_.get();
    if (t->gameObject()->layer() != c->layer_) {
      c->layer_ = t->gameObject()->layer();
      o->setUserIndex(c->layer_);
      impl_->world.refreshBroadphaseProxy(o);
    }
    const Vector3 p = t->position();
    const Quaternion q = t->rotation();
    if (p != c->writtenPos_ || q != c->writtenRot_) {
      c->writtenPos_ = p;
      c->writtenRot_ = q;
      btTransform local(ToBt(c->shapeRotation()), ToBt(Vector3::Scale(c->center, t->lossyScale())));
      o->setWorldTransform(ToBt(p, q) * local);
      // The new pose does not reach the broadphase by itself; updating the box lets pairs and rays
      // find the object where it now is.
      impl_->world.updateSingleAabb(o);
    }
  }
}

// Copies simulated poses back to the transforms. Kinematic bodies are left out because game code
// drives them, and sleeping bodies because they have not moved.
void PhysicsWorld::WritePoses() {
  for (Rigidbody* rb : bodies_) {
    if (!rb->inWorld_ || rb->isKinematic_) continue;
    btRigidBody* b = rb->body_.get();
    if (!b->isActive()) continue;
    // Undoes the offset stored by RebuildBody, turning the Bullet body's pose back into the
    // object's.
    btTransform xf = b->getWorldTransform() * ToBt(rb->comLocalPos_, rb->comLocalRot_).inverse();
    Transform* t = rb->transform();
    t->SetPositionAndRotation(FromBt(xf.getOrigin()), FromBt(xf.getRotation()).normalized());
    // Reads the pose back from the transform instead of keeping the value just sent. Rounding in
    // the transform could make the two differ slightly, and ReadPoses compares exactly, so it
    // would take the difference for a teleport.
    rb->writtenPos_ = t->position();
    rb->writtenRot_ = t->rotation();
  }
}

// Bullet calls this twice per substep, with `pre` true before solving and false after. It runs
// inside Bullet's step, so it only takes notes and switches joints off; removing joints and
// calling components wait for DeliverEvents.
void PhysicsWorld::OnSubstep(float h, bool pre) {
  if (pre) {
    for (ConfigurableJoint* j : joints_) {
      // A joint whose bodies sleep is not solved and gets no new load written, so the old one is
      // cleared to keep a past peak from breaking it later.
      if (j->feedback_) *j->feedback_ = btJointFeedback();
      // The solver lets go of a row at this impulse, so the bodies get what
      // the joint could not hold within the substep it breaks in.
      if (j->constraint_) j->constraint_->setBreakingImpulseThreshold(std::max(j->breakForce, j->breakTorque) * h);
    }
    for (PhysicsStepListener* l : listeners_) l->PhysicsSubstep(h);
    return;
  }
  // Joints over their limits this substep.
  for (ConfigurableJoint* j : joints_) {
    if (!j->constraint_ || j->broken_ || !j->feedback_) continue;
    j->lastForce_ = FromBt(j->feedback_->m_appliedForceBodyA);
    j->lastTorque_ = FromBt(j->feedback_->m_appliedTorqueBodyA);
    // A joint breaks by any of four signs: a break force of 0 or less, a constraint the solver has
    // already switched off at its impulse threshold, too much force, or too much torque. With a
    // break force of 500, a load of 600 breaks it and one of exactly 500 does not.
    if (j->breakForce <= 0 || !j->constraint_->isEnabled() || j->lastForce_.magnitude() > j->breakForce ||
        j->lastTorque_.magnitude() > j->breakTorque) {
      j->broken_ = true;
      // Switched off, not removed, because Bullet is still in the middle of its step; the
      // remaining substeps then leave it unsolved.
      j->constraint_->setEnabled(false);
      impl_->broken.push_back(j);
    }
  }
  // Pairs touching in this substep.
  btDispatcher& d = impl_->dispatcher;
  for (int i = 0, n = d.getNumManifolds(); i < n; ++i) {
    btPersistentManifold* m = d.getManifoldByIndexInternal(i);
    int k = 0;
    // Bullet also keeps points that are merely close, with a positive distance. A manifold counts
    // only if at least one point is at or below 0: 0.01 alone is no touch, -0.002 is.
    for (; k < m->getNumContacts(); ++k)
      if (m->getContactPoint(k).getDistance() <= 0.0f) break;
    if (k == m->getNumContacts()) continue;
    const btManifoldPoint& pt = m->getContactPoint(k);
    Collider* a = nullptr;
    Collider* b = nullptr;
    for (int side = 0; side < 2; ++side) {
      const btCollisionObject* o = side == 0 ? m->getBody0() : m->getBody1();
      // For a body made of several shapes, the point's index names the child that was hit. A body
      // with one collider has no compound, so the index is not used there.
      const int child = side == 0 ? pt.m_index0 : pt.m_index1;
      Collider* c = nullptr;
      if (o->getUserIndex3() == kKindCollider) {
        c = static_cast<Collider*>(o->getUserPointer());
      } else if (o->getUserIndex3() == kKindBody) {
        auto* rb = static_cast<Rigidbody*>(o->getUserPointer());
        if (rb->colliders_.size() == 1)
          c = rb->colliders_[0];
        else if (child >= 0 && size_t(child) < rb->colliders_.size())
          c = rb->colliders_[size_t(child)];
      }
      (side == 0 ? a : b) = c;
    }
    if (!a || !b || a == b) continue;
    // The same pair may be added again in each substep, up to four times with four substeps.
    // DeliverEvents sorts and merges them. A touch that starts and ends within one step is
    // therefore still reported.
    impl_->current.push_back(Touch{PairKey(a, b), a, b});
  }
}

void PhysicsWorld::FixedStep(float dt) {
  if (impl_->refused) return;
  stepping_ = true;
  for (size_t i = 0; i < listeners_.size(); ++i) listeners_[i]->PrePhysicsStep(dt);
  Sync();
  ReadPoses();
  impl_->current.clear();
  BreakReleasedJoints();
  const float h = dt / float(substeps_);
  impl_->world.stepSimulation(dt, substeps_ + 1, h);
  ReportCrowding();
  for (ConfigurableJoint* j : joints_)
    if (j->constraint_ && j->projectionMode == JointProjectionMode::PositionAndRotation && !j->broken_) {
      // Pull a stretched joint's body back onto its anchor.
      auto* c = static_cast<btGeneric6DofSpring2Constraint*>(j->constraint_.get());
      c->calculateTransforms();
      btVector3 err = c->getCalculatedTransformB().getOrigin() - c->getCalculatedTransformA().getOrigin();
      if (err.length() > j->projectionDistance) {
        btTransform xf = j->builtA_->getWorldTransform();
        xf.setOrigin(xf.getOrigin() + err);
        j->builtA_->setWorldTransform(xf);
      }
    }
  WritePoses();
  if (steps_ % 50 == 0) ReportStrays(bodies_, impl_->strayReported);
  stepping_ = false;
  ++steps_;
  for (size_t i = 0; i < listeners_.size(); ++i) listeners_[i]->PostPhysicsStep(dt);
  if (impl_->dump) DumpStep();
  DeliverEvents();
}

// A joint whose break force was set to 0 or below lets go before the solver
// sees it again: solved once more, it would drag its bodies together.
void PhysicsWorld::BreakReleasedJoints() {
  for (ConfigurableJoint* j : joints_) {
    // A joint already marked broken is passed over, which keeps it from entering the list twice.
    if (j->broken_ || j->breakForce > 0) continue;
    j->broken_ = true;
    DropJoint(j);
    impl_->broken.push_back(j);
  }
}

void PhysicsWorld::SceneLoaded(const Scene&) {
  impl_->crowdReported = false;
  impl_->strayReported = false;
  impl_->refused = false;
  if (bodies_.size() > size_t(kMaxBodies)) {
    // Refused before Bullet pairs them up: that alone could fill the memory.
    impl_->refused = impl_->crowdReported = true;
    Engine::Get().ReportContentError("Physics: scene \"" + SceneManager::GetActiveScene().name + "\" holds " +
                                     std::to_string(bodies_.size()) + " bodies, more than the " +
                                     std::to_string(kMaxBodies) + " a scene may have; it is not stepped");
    return;
  }
  Sync();
}

// Bullet tests every overlapping pair every substep; that cost is its own and
// grows with the square of a crowd, so a scene past the limit is refused the
// way a broken file is, instead of crawling.
void PhysicsWorld::ReportCrowding() {
  if (impl_->crowdReported) return;
  const int pairs = impl_->world.getPairCache()->getNumOverlappingPairs();
  if (pairs <= kMaxOverlappingPairs) return;
  impl_->crowdReported = impl_->refused = true;
  Engine::Get().ReportContentError(
      "Physics: " + std::to_string(pairs) + " pairs of colliders overlap in scene \"" +
      SceneManager::GetActiveScene().name + "\", more than the " + std::to_string(kMaxOverlappingPairs) +
      " a scene may have: every step would test each pair, so it is not stepped on. Spread them out or use fewer");
}

Collision PhysicsCallbacks::MakeCollision(Collider* self, Collider* other, const btPersistentManifold* m,
                                          bool selfIsBody0) {
  Collision c;
  c.collider = other;
  c.gameObject = other->gameObject();
  c.rigidbody = other->attachedRigidbody();
  c.transform = other->transform();
  // An exit has no contact to describe: it carries only the other side's objects, with contacts,
  // impulse and velocity left at their defaults.
  if (!m) return c;
  btVector3 impulse(0, 0, 0);
  // Stops at the contact limit, so the impulse is the sum over the points recorded and not over
  // the ones left out.
  for (int i = 0; i < m->getNumContacts() && c.contactCount < Collision::kMaxContacts; ++i) {
    const btManifoldPoint& p = m->getContactPoint(i);
    if (p.getDistance() > 0) continue;
    // Bullet's normal points from body1 to body0.
    btVector3 n = selfIsBody0 ? p.m_normalWorldOnB : -p.m_normalWorldOnB;
    ContactPoint& cp = c.contacts[size_t(c.contactCount++)];
    cp.point = FromBt(selfIsBody0 ? p.getPositionWorldOnA() : p.getPositionWorldOnB());
    cp.normal = FromBt(n);
    cp.separation = p.getDistance();
    impulse += n * p.getAppliedImpulse();
  }
  c.impulse = FromBt(impulse);
  Rigidbody* rs = self->attachedRigidbody();
  Rigidbody* ro = other->attachedRigidbody();
  Vector3 vs = rs ? rs->preStepVelocity_ : Vector3::zero();
  Vector3 vo = ro ? ro->preStepVelocity_ : Vector3::zero();
  // The other's velocity as seen from `self`. If `self` moves at 3 and the other at -2 along an
  // axis, the result is -5. A side without a body counts as standing still.
  c.relativeVelocity = vo - vs;
  return c;
}

// Announces broken joints, then touches that ended, then touches that began. The callbacks are
// engine and game code that may disable or destroy things, so the lists are settled before the
// first contact callback and registration is checked again for each event.
void PhysicsWorld::DeliverEvents() {
  auto& cur = impl_->current;
  auto& prev = impl_->previous;
  std::sort(cur.begin(), cur.end());
  // Needs the sort before it, as only neighbours are compared. Of several substeps' entries for
  // one pair, a single one remains.
  cur.erase(std::unique(cur.begin(), cur.end(), [](const Touch& x, const Touch& y) { return x.key == y.key; }),
            cur.end());
  // Broken joints first: the joint is gone before anyone hears of contacts.
  auto& broken = impl_->broken;
  for (size_t i = 0; i < broken.size(); ++i) {
    ConfigurableJoint* j = broken[i];
    DropJoint(j);
    // The joint is announced to the components on its own object, with the limit it broke at and
    // not the load measured.
    const float force = j->breakForce;
    PhysicsCallbacks::ForEach(j->gameObject(), nullptr, [&](Component* c) { PhysicsCallbacks::JointBreak(c, force); });
    Object::Destroy(j);
  }
  broken.clear();

  auto find = [](const std::vector<Touch>& v, uint64_t key) {
    auto it = std::lower_bound(v.begin(), v.end(), Touch{key, nullptr, nullptr});
    return it != v.end() && it->key == key;
  };
  // Contacts are cached per Bullet object and not per collider, so the search goes by the object
  // that carries each collider: the body for a solid collider on a body, otherwise its own object.
  // The flag tells which side Bullet called body 0, which decides the direction of the normal.
  auto findManifold = [this](Collider* a, Collider* b, bool& aIsBody0) -> const btPersistentManifold* {
    const btCollisionObject* oa = a->attached_ && !a->isTrigger ? a->attached_->body_.get() : a->staticObject_.get();
    const btCollisionObject* ob = b->attached_ && !b->isTrigger ? b->attached_->body_.get() : b->staticObject_.get();
    btDispatcher& d = impl_->dispatcher;
    for (int i = 0, n = d.getNumManifolds(); i < n; ++i) {
      const btPersistentManifold* m = d.getManifoldByIndexInternal(i);
      if (m->getBody0() == oa && m->getBody1() == ob) return aIsBody0 = true, m;
      if (m->getBody0() == ob && m->getBody1() == oa) return aIsBody0 = false, m;
    }
    return nullptr;
  };
  auto deliver = [&](const Touch& t, bool enter) {
    Collider* a = t.a;
    Collider* b = t.b;
    // An earlier callback in this same loop may have unregistered either collider; the pair is
    // then dropped without a word.
    if (!a->registered_ || !b->registered_) return;
    if (a->isTrigger || b->isTrigger) {
      // Trigger events need a body on at least one side.
      if (!a->attached_ && !b->attached_) return;
      GameObject* ga = a->gameObject();
      GameObject* gb = b->gameObject();
      GameObject* ra = a->attached_ ? a->attached_->gameObject() : nullptr;
      GameObject* rbo = b->attached_ ? b->attached_->gameObject() : nullptr;
      PhysicsCallbacks::ForEach(ga, ra, [&](Component* c) {
        enter ? PhysicsCallbacks::TriggerEnter(c, b) : PhysicsCallbacks::TriggerExit(c, b);
      });
      PhysicsCallbacks::ForEach(gb, rbo, [&](Component* c) {
        enter ? PhysicsCallbacks::TriggerEnter(c, a) : PhysicsCallbacks::TriggerExit(c, a);
      });
      return;
    }
    const bool aDynamic = a->attached_ && !a->attached_->isKinematic_;
    const bool bDynamic = b->attached_ && !b->attached_->isKinematic_;
    // Collision events need at least one body that moves by simulation; a kinematic body against a
    // wall or another kinematic body gives none.
    if (!aDynamic && !bDynamic) return;
    bool aIsBody0 = true;
    const btPersistentManifold* m = enter ? findManifold(a, b, aIsBody0) : nullptr;
    Collision ca = PhysicsCallbacks::MakeCollision(a, b, m, aIsBody0);
    Collision cb = PhysicsCallbacks::MakeCollision(b, a, m, !aIsBody0);
    // Listeners hear of the contact before the components do, and only of its beginning.
    if (enter)
      for (size_t i = 0; i < listeners_.size(); ++i) listeners_[i]->ContactEntered(a, ca);
    GameObject* ra = a->attached_ ? a->attached_->gameObject() : nullptr;
    GameObject* rbo = b->attached_ ? b->attached_->gameObject() : nullptr;
    PhysicsCallbacks::ForEach(a->gameObject(), ra, [&](Component* c) {
      enter ? PhysicsCallbacks::CollisionEnter(c, ca) : PhysicsCallbacks::CollisionExit(c, ca);
    });
    // The callbacks for the first collider may have removed the second, whose side is then
    // skipped.
    if (!b->registered_) return;
    PhysicsCallbacks::ForEach(b->gameObject(), rbo, [&](Component* c) {
      enter ? PhysicsCallbacks::CollisionEnter(c, cb) : PhysicsCallbacks::CollisionExit(c, cb);
    });
  };
  // Callbacks may disable colliders, which edits `previous`: diff into scratch first.
  auto& events = impl_->scratch;
  events.clear();
  // If A-B and B-C touched last step and B-C and C-D touch now, this gives an exit for A-B and an
  // enter for C-D, and nothing for B-C. Exits are listed first, so an object leaving one trigger
  // for another hears the leaving first.
  for (const Touch& t : prev)
    if (!find(cur, t.key)) events.push_back(Touch{0, t.a, t.b});
  for (const Touch& t : cur)
    if (!find(prev, t.key)) events.push_back(Touch{1, t.a, t.b});
  // This step's touches become the remembered ones before any callback runs. A collider disabled
  // in a callback is then erased from the very list the next step compares with.
  prev.swap(cur);
  cur.clear();
  for (size_t i = 0; i < events.size(); ++i) {
    const Touch t = events[i];
    deliver(t, t.key == 1);
  }
  events.clear();
}

// ---------------------------------------------------------------------------

void PhysicsWorld::SetLayerCollision(int a, int b, bool collide) {
  // Wraps the layer into 0 to 31, which keeps the index and the shift in range; 33 becomes 1. The
  // matrix is written both ways, so the filter can ask about a pair in either order.
  a &= 31;
  b &= 31;
  if (collide) {
    layerMask_[a] |= 1u << b;
    layerMask_[b] |= 1u << a;
  } else {
    layerMask_[a] &= ~(1u << b);
    layerMask_[b] &= ~(1u << a);
  }
  // The pair filter is asked only when a pair appears: ask again.
  auto& w = impl_->world;
  for (int i = 0; i < w.getNumCollisionObjects(); ++i) w.refreshBroadphaseProxy(w.getCollisionObjectArray()[i]);
}

// Sync comes first because a collider registered a moment ago has no Bullet object yet. The
// setting belongs to Bullet objects: for a solid collider on a body, it covers all the solid
// colliders of that body.
void PhysicsWorld::SetIgnore(Collider* a, Collider* b, bool ignore) {
  Sync();
  if (!a || !b) return;
  auto objectOf = [](Collider* c) -> btCollisionObject* {
    if (c->attached_ && !c->isTrigger) return c->attached_->body_.get();
    return c->staticObject_.get();
  };
  btCollisionObject* oa = objectOf(a);
  btCollisionObject* ob = objectOf(b);
  // Two solid colliders of one body share one Bullet object, so there is no pair to ignore.
  if (!oa || !ob || oa == ob) return;
  oa->setIgnoreCollisionCheck(ob, ignore);
  ob->setIgnoreCollisionCheck(oa, ignore);
  // The pair may already exist with contacts in it; removing it ends them now.
  if (ignore && oa->getBroadphaseHandle() && ob->getBroadphaseHandle())
    impl_->world.getPairCache()->removeOverlappingPair(oa->getBroadphaseHandle(), ob->getBroadphaseHandle(),
                                                       &impl_->dispatcher);
}

namespace {
// A ray's or a sweep's filter: the object's layer in the mask, and a trigger
// only when asked for.
bool Wanted(const btBroadphaseProxy* proxy, int layers, bool hitTriggers) {
  auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
  if (!((layers >> (o->getUserIndex() & 31)) & 1)) return false;
  return hitTriggers || o->hasContactResponse();
}

struct MaskedRay final : btCollisionWorld::ClosestRayResultCallback {
  MaskedRay(const btVector3& from, const btVector3& to, int mask, bool triggers)
      : ClosestRayResultCallback(from, to), layers(mask), hitTriggers(triggers) {}
  int layers;
  bool hitTriggers;
  int child = -1;
  bool needsCollision(btBroadphaseProxy* proxy) const override { return Wanted(proxy, layers, hitTriggers); }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    btScalar f = ClosestRayResultCallback::addSingleResult(r, normalInWorldSpace);
    child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
    return f;
  }
};

struct MaskedSweep final : btCollisionWorld::ClosestConvexResultCallback {
  MaskedSweep(const btVector3& from, const btVector3& to, int mask, bool triggers)
      : ClosestConvexResultCallback(from, to), layers(mask), hitTriggers(triggers) {}
  int layers;
  bool hitTriggers;
  int child = -1;
  bool needsCollision(btBroadphaseProxy* proxy) const override { return Wanted(proxy, layers, hitTriggers); }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
    btScalar f = ClosestConvexResultCallback::addSingleResult(r, normalInWorldSpace);
    child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
    return f;
  }
};

}  // namespace

// The collider a hit names: a static one, or the child of a body's compound.
Collider* PhysicsWorld::HitCollider(const btCollisionObject* o, int child) {
  if (o->getUserIndex3() == kKindCollider) return static_cast<Collider*>(o->getUserPointer());
  auto* rb = static_cast<Rigidbody*>(o->getUserPointer());
  if (rb->colliders_.size() == 1) return rb->colliders_[0];
  if (child >= 0 && size_t(child) < rb->colliders_.size()) return rb->colliders_[size_t(child)];
  return nullptr;
}

bool PhysicsWorld::Raycast(Vector3 origin, Vector3 dir, RaycastHit& hit, float maxDistance, int layerMask,
                           bool hitTriggers) {
  Sync();
  Vector3 d = dir.normalized();
  if (d.sqrMagnitude() == 0 || !(maxDistance > 0)) return false;
  const float len = std::isfinite(maxDistance) ? maxDistance : 1e5f;
  btVector3 from = ToBt(origin), to = ToBt(origin + d * len);
  MaskedRay cb(from, to, layerMask, hitTriggers);
  impl_->world.rayTest(from, to, cb);
  if (!cb.hasHit()) return false;
  Collider* c = HitCollider(cb.m_collisionObject, cb.child);
  if (!c) return false;
  hit.point = FromBt(cb.m_hitPointWorld);
  hit.normal = FromBt(cb.m_hitNormalWorld).normalized();
  hit.distance = cb.m_closestHitFraction * len;
  hit.collider = c;
  hit.rigidbody = c->attachedRigidbody();
  hit.transform = c->transform();
  return true;
}

bool PhysicsWorld::SphereCast(Vector3 origin, float radius, Vector3 dir, RaycastHit& hit, float maxDistance,
                              int layerMask, bool hitTriggers) {
  Sync();
  Vector3 d = dir.normalized();
  if (d.sqrMagnitude() == 0 || !(maxDistance > 0) || !(radius > 0)) return false;
  const float len = std::isfinite(maxDistance) ? maxDistance : 1e5f;
  const btSphereShape sphere(radius);
  btTransform from(btQuaternion::getIdentity(), ToBt(origin)), to(btQuaternion::getIdentity(), ToBt(origin + d * len));
  MaskedSweep cb(from.getOrigin(), to.getOrigin(), layerMask, hitTriggers);
  impl_->world.convexSweepTest(&sphere, from, to, cb);
  if (!cb.hasHit()) return false;
  Collider* c = HitCollider(cb.m_hitCollisionObject, cb.child);
  if (!c) return false;
  hit.point = FromBt(cb.m_hitPointWorld);
  hit.normal = FromBt(cb.m_hitNormalWorld).normalized();
  hit.distance = cb.m_closestHitFraction * len;
  hit.collider = c;
  hit.rigidbody = c->attachedRigidbody();
  hit.transform = c->transform();
  return true;
}

// ---------------------------------------------------------------------------
// The debug dump: one JSON line per step.

bool PhysicsWorld::OpenDump(const std::string& path, std::string* error) {
  // Any dump already running is closed first, so at most one file is open. If the new one cannot
  // be opened, none is running afterwards.
  CloseDump();
  impl_->dump = std::fopen(path.c_str(), "w");
  if (!impl_->dump) {
    if (error) *error = path + ": cannot open for writing";
    return false;
  }
  impl_->dumpPath = path;
  return true;
}

void PhysicsWorld::CloseDump() {
  if (impl_->dump) std::fclose(impl_->dump);
  impl_->dump = nullptr;
}

static void PutJsonString(FILE* f, const std::string& s) {
  std::fputc('"', f);
  for (char ch : s) {
    if (ch == '"' || ch == '\\') std::fputc('\\', f);
    if (static_cast<unsigned char>(ch) < 0x20) {
      std::fprintf(f, "\\u%04x", ch);
      continue;
    }
    std::fputc(ch, f);
  }
  std::fputc('"', f);
}

void PhysicsWorld::DumpStep() {
  FILE* f = impl_->dump;
  std::fprintf(f, "{\"step\":%llu,\"time\":%.4f,\"bodies\":[", static_cast<unsigned long long>(steps_), Time::time());
  bool first = true;
  for (Rigidbody* rb : bodies_) {
    if (!rb->inWorld_) continue;
    const btRigidBody* b = rb->body_.get();
    // This is the Bullet body's own origin, so for a body with one collider it is the shape's
    // centre and may differ from the object's position.
    const btVector3& p = b->getWorldTransform().getOrigin();
    const btVector3& v = b->getLinearVelocity();
    std::fputs(first ? "{\"name\":" : ",{\"name\":", f);
    first = false;
    std::string path = rb->gameObject()->name;
    if (Transform* parent = rb->transform()->parent()) path = parent->gameObject()->name + "/" + path;
    PutJsonString(f, path);
    std::fprintf(f, ",\"id\":%u,\"p\":[%.4f,%.4f,%.4f],\"v\":[%.3f,%.3f,%.3f]}", rb->slot(), p.x(), p.y(), p.z(), v.x(),
                 v.y(), v.z());
  }
  std::fputs("]}\n", f);
  // Tested once per step, after the whole line. Closing the dump makes it null, so a full disk
  // gives one error message and not one every step.
  if (std::ferror(f)) {
    Debug::LogError(impl_->dumpPath, ": write failed; physics dump stopped");
    CloseDump();
  }
}

ENDZONE_SYSTEM(PhysicsWorld, SystemOrder::Physics);

}  // namespace endzone
