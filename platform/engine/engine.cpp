// The frame loop, lifecycle, scheduled calls, sequences, time and random.
#include "platform/engine.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "platform/engine/scene_loader.h"
#include "platform/json.h"

namespace endzone {

namespace {
// Set by the constructor and cleared near the end of the destructor. Engine::Get() asserts on it,
// so everything that runs during teardown, such as Time::ticks() inside EndOfFrame, needs it still
// set.
Engine* g_current = nullptr;
std::string SceneNameOf(const std::string& path);

struct SystemEntry {
  int order;
  std::string name;
  Systems::Factory make;
};
// The list is a function-local static, so it is built on first use and a Register call made during
// static initialisation finds it ready whatever the order of the translation units.
std::vector<SystemEntry>& SystemFactories() {
  static std::vector<SystemEntry> list;
  return list;
}

// The standard heap functions keep the largest element in front, so this answers true when a comes
// later than b. Equal due ticks fall back to seq: with (due 10, seq 3) and (due 10, seq 1) the
// front is seq 1, the call scheduled first.
bool CallBefore(const auto& a, const auto& b) {  // heap order: earliest first
  return a.due != b.due ? a.due > b.due : a.seq > b.seq;
}
}  // namespace

// Sorted again on every registration, by order and then by name, so systems that share an order
// number run in the same sequence however the registrations arrived. An engine reads the list
// once, in its constructor; later registrations reach only the next engine.
void Systems::Register(int order, const char* name, Factory make) {
  auto& list = SystemFactories();
  list.push_back({order, name, make});
  std::stable_sort(list.begin(), list.end(), [](const SystemEntry& a, const SystemEntry& b) {
    return a.order != b.order ? a.order < b.order : a.name < b.name;
  });
}

int64_t detail::SecondsToTicks(double seconds) {
  return std::llround(seconds * double(kTicksPerSecond));
}

void detail::SuspendRunningSequence(std::coroutine_handle<> at, int64_t ticks, bool nextFrame) {
  Engine::Get().SuspendRunning(at, ticks, nextFrame);
}

// Sets up an empty loaded scene first, so active_ is valid before any scene file is read, then
// makes the registered systems in their sorted order.
Engine::Engine(Settings settings) : settings_(std::move(settings)) {
  ENDZONE_ASSERT(!g_current, "one engine at a time");
  g_current = this;
  // The serial is static and outlives an engine. Moving it here makes the per-type component lists
  // cached under an earlier engine stale.
  ++componentListSerial_;
  activeOwned_ = std::make_unique<Scene>();
  activeOwned_->name = "Untitled";
  activeOwned_->isLoaded = true;
  active_ = activeOwned_.get();
  persistent_.name = "DontDestroyOnLoad";
  // Slot 0 is a placeholder: runningSequence_ == 0 means that no sequence is running, and
  // StopSequence ignores index 0.
  sequences_.resize(1);
  SeedRandom(settings_.seed);
  for (const auto& entry : SystemFactories()) {
    ownedSystems_.push_back(entry.make());
    systems_.push_back(ownedSystems_.back().get());
  }
  // Set only after the last factory has run. Until then GetSystem searches afresh each time, so a
  // "none" answer given while systems are still being made is not cached.
  systemsMade_ = true;
}

Engine::~Engine() {
  // Quit: every object is disabled and destroyed, persistent ones last.
  UnloadScenes();
  std::vector<Ref<GameObject>> kept(persistent_.roots_.begin(), persistent_.roots_.end());
  // With flushing_ set, a Destroy asked for inside these callbacks only joins destroyQueue_; the
  // EndOfFrame below then works it off instead of running nested inside DestroyNow.
  flushing_ = true;
  for (const auto& r : kept)
    if (GameObject* go = r.get()) DestroyNow(go);
  flushing_ = false;
  EndOfFrame();
  for (size_t i = 1; i < sequences_.size(); ++i)
    if (sequences_[i].live) FreeSequence(uint32_t(i));
  objects_.clear();
  systems_.clear();
  systemsMade_ = false;                                     // each one freed is gone from the answers
  while (!ownedSystems_.empty()) ownedSystems_.pop_back();  // last made, first freed
  g_current = nullptr;
  ++componentListSerial_;
}

Engine& Engine::Get() {
  ENDZONE_ASSERT(g_current, "no engine is running");
  return *g_current;
}
Engine* Engine::Current() {
  return g_current;
}

// A root of "data" and "scenes/a.json" give "data/scenes/a.json". An empty root leaves the
// relative path as it is.
std::string Engine::ContentPath(std::string_view relative) const {
  if (relative.starts_with('/')) return std::string(relative);  // a scene file named on the command line
  std::string p = settings_.contentRoot;
  if (!p.empty() && p.back() != '/') p.push_back('/');
  p.append(relative);
  return p;
}

// The engine keeps only the raw pointer and does not own it, so the caller must call RemoveSystem
// before freeing the system. GetSystem searches the owned systems and does not find one added
// here.
void Engine::AddSystem(System* s) {
  systems_.push_back(s);
}
void Engine::RemoveSystem(System* s) {
  std::erase(systems_, s);
}

// ---------------------------------------------------------------------------
// Objects and lifecycle

GameObject* Engine::NewObject(std::string name, Scene* scene) {
  // Every object gets its Transform here, as its first component. It is not passed to
  // RegisterComponent, so it takes no part in the frame's phases, and awoken_ is preset because
  // there is no Awake to run for it. With a null scene the object is listed as nobody's root.
  auto go = std::unique_ptr<GameObject>(new GameObject());
  GameObject* raw = go.get();
  raw->name = std::move(name);
  raw->scene_ = scene;
  if (scene) scene->roots_.push_back(raw);
  auto t = std::make_unique<Transform>();
  t->gameObject_ = raw;
  t->type_ = Registry::Find(std::type_index(typeid(Transform)));
  t->awoken_ = true;
  raw->transform_ = t.get();
  raw->components_.push_back(std::move(t));
  raw->objectIndex_ = objects_.size();
  objects_.push_back(std::move(go));
  return raw;
}

// components_ and componentCalls_ are parallel arrays and must be pushed, holed and compacted
// together; listIndex_ lets DestroyComponentNow find the entry without a search. A component
// without a registered type is given every callback bit, so no phase skips it.
void Engine::RegisterComponent(Component* c) {
  c->listIndex_ = components_.size();
  components_.push_back(c);
  componentCalls_.push_back(c->type_ ? c->type_->calls : uint8_t(kCallsAll));
  ++componentListSerial_;
}

void Engine::BeginActivation() {
  ++activationDepth_;
}

void Engine::EndActivation() {
  // What was destroyed from inside the callbacks goes once they are done.
  if (--activationDepth_ == 0 && !time_.inFrame && !loading_ && !flushing_ && !destroyQueue_.empty()) EndOfFrame();
}

// Brings a component as far along Awake, OnEnable and the Start queue as its state allows;
// repeated calls do nothing twice because each step has its own flag. A disabled component still
// gets Awake, but OnEnable and Start wait until it is enabled.
void Engine::ActivateComponent(Component* c) {
  GameObject* go = c->gameObject_;
  if (!go->activeInHierarchy_ || c->destroying_) return;
  BeginActivation();
  // The guard ends the activation on the early returns as well. EndActivation may run EndOfFrame
  // and free c, so c must not be used once this scope has closed.
  struct Done {
    Engine* e;
    ~Done() { e->EndActivation(); }
  } done{this};
  if (!c->awoken_) {
    c->awoken_ = true;
    c->Awake();
    // Awake may have switched the object off or destroyed this component, so both conditions are
    // tested again before OnEnable.
    if (!go->activeInHierarchy_ || c->destroying_) return;
  }
  if (c->enabled_ && !c->onEnableCalled_) {
    c->onEnableCalled_ = true;
    c->OnEnable();
  }
  if (c->enabled_ && !c->started_ && !c->startQueued_) {
    c->startQueued_ = true;
    startQueue_.push_back(c);
  }
}

// Clearing the flag before the call pairs each OnDisable with one OnEnable and makes a second call
// harmless. DestroyNow relies on that: it disables all components first, and DestroyComponentNow
// then comes through here again.
void Engine::DeactivateComponent(Component* c) {
  if (c->onEnableCalled_) {
    c->onEnableCalled_ = false;
    c->OnDisable();
  }
}

void Engine::RunStarts() {
  // Index loop: a Start may create objects whose Start then runs too.
  for (size_t i = 0; i < startQueue_.size(); ++i) {
    Component* c = startQueue_[i];
    // DestroyComponentNow nulls the entries of freed components instead of erasing them, which
    // keeps this index loop valid.
    if (!c) continue;
    // Cleared before the checks, so a component skipped now because it is inactive or disabled can
    // be queued again by a later ActivateComponent.
    c->startQueued_ = false;
    if (c->started_ || c->destroying_ || !c->enabled_ || !c->gameObject_->activeInHierarchy_) continue;
    c->started_ = true;
    c->Start();
  }
  startQueue_.clear();
}

// Marks the target at once but frees it later: at the end of the frame, of the load, of the
// running flush or of the outermost activation. Outside all of these EndOfFrame runs straight
// away, so the object may be gone when this returns.
void Engine::MarkDestroy(Object* obj, int64_t delayTicks) {
  // A delayed target is not marked, so it keeps running normally until EndOfFrame finds its tick
  // reached. The lists hold weak Refs, because the target may be freed by other means before then.
  if (delayTicks > 0) {
    if (auto* go = dynamic_cast<GameObject*>(obj))
      delayedObjectDestroys_.emplace_back(Time::ticks() + delayTicks, go);
    else if (auto* c = dynamic_cast<Component*>(obj))
      delayedComponentDestroys_.emplace_back(Time::ticks() + delayTicks, c);
    return;
  }
  if (auto* go = dynamic_cast<GameObject*>(obj)) {
    if (go->destroyPending_) return;
    // The whole subtree is marked so that the frame's phases skip the descendants from now on too.
    // Only the top object is queued, since DestroyNow takes its children with it.
    std::vector<Transform*> stack{go->transform()};
    while (!stack.empty()) {
      Transform* t = stack.back();
      stack.pop_back();
      t->gameObject()->destroyPending_ = true;
      for (Transform* ch : t->children_) stack.push_back(ch);
    }
    destroyQueue_.push_back(go);
  } else if (auto* c = dynamic_cast<Component*>(obj)) {
    if (dynamic_cast<Transform*>(c)) {
      Debug::LogError("Destroy: a Transform cannot be removed from '", c->name(), "'; destroy its object instead");
      return;
    }
    if (c->destroying_) return;
    c->destroying_ = true;
    destroyQueue_.push_back(c);
  }
  if (!time_.inFrame && !loading_ && !flushing_ && activationDepth_ == 0) EndOfFrame();
}

// Ends a component's life without freeing its memory; the caller does that. OnDestroy runs only if
// Awake did, so a component that never woke goes without it.
void Engine::DestroyComponentNow(Component* c) {
  DeactivateComponent(c);
  c->destroying_ = true;
  if (c->awoken_ && !dynamic_cast<Transform*>(c)) c->OnDestroy();
  StopSequences(c);
  // The entry becomes a null hole because a phase loop may be walking the list by index. The
  // comparison leaves the list alone for a component that is not in it, such as a Transform.
  if (c->listIndex_ < components_.size() && components_[c->listIndex_] == c) {
    components_[c->listIndex_] = nullptr;
    componentCalls_[c->listIndex_] = 0;
    ++freedComponents_;
    ++componentListSerial_;
  }
  std::replace(startQueue_.begin(), startQueue_.end(), c, static_cast<Component*>(nullptr));
}

// The loop over children ends because each child erases itself from its parent's list further
// down. All components are disabled before the first is destroyed, so an OnDestroy finds its
// siblings still present but already disabled.
void Engine::DestroyNow(GameObject* go) {
  go->destroyPending_ = true;
  // Children first, then this object's components, then the object.
  while (!go->transform_->children_.empty()) DestroyNow(go->transform_->children_.back()->gameObject());
  for (size_t i = 0; i < go->components_.size(); ++i) DeactivateComponent(go->components_[i].get());
  for (size_t i = 0; i < go->components_.size(); ++i) DestroyComponentNow(go->components_[i].get());
  Transform* t = go->transform_;
  if (t->parent_) {
    std::erase(t->parent_->children_, t);
    t->parent_ = nullptr;
  } else if (go->scene_) {
    std::erase(go->scene_->roots_, go);
  }
  go->scene_ = nullptr;
  // Found by its index and left as a hole: searching and closing the list
  // for each object made unloading a level quadratic in its objects.
  const size_t i = go->objectIndex_;
  if (i < objects_.size() && objects_[i].get() == go) {
    objects_[i].reset();  // frees components, stale Refs now answer null
    ++freedObjects_;
  }
}

// Moves delayed destructions that have come due into the queue, works the queue off, then closes
// the holes left in the lists. Compaction comes last because the destruction steps find their
// entries by index.
void Engine::EndOfFrame() {
  flushing_ = true;
  for (size_t i = 0; i < delayedObjectDestroys_.size();) {
    if (delayedObjectDestroys_[i].first <= Time::ticks()) {
      if (GameObject* go = delayedObjectDestroys_[i].second.get()) MarkDestroy(go, 0);
      delayedObjectDestroys_.erase(delayedObjectDestroys_.begin() + std::ptrdiff_t(i));
    } else {
      ++i;
    }
  }
  for (size_t i = 0; i < delayedComponentDestroys_.size();) {
    if (delayedComponentDestroys_[i].first <= Time::ticks()) {
      if (Component* c = delayedComponentDestroys_[i].second.get()) MarkDestroy(c, 0);
      delayedComponentDestroys_.erase(delayedComponentDestroys_.begin() + std::ptrdiff_t(i));
    } else {
      ++i;
    }
  }
  // Index loop: OnDestroy may destroy more.
  for (size_t i = 0; i < destroyQueue_.size(); ++i) {
    Object* obj = destroyQueue_[i].get();
    if (!obj) continue;  // went with an object destroyed before it
    if (auto* go = dynamic_cast<GameObject*>(obj)) {
      DestroyNow(go);
    } else if (auto* c = static_cast<Component*>(obj)) {
      // The owner is read first because the erase below frees c. A Component entry whose object
      // went earlier does not get this far, as its Ref already answers null.
      GameObject* owner = c->gameObject_;
      DestroyComponentNow(c);
      auto& list = owner->components_;
      list.erase(std::find_if(list.begin(), list.end(), [c](const auto& p) { return p.get() == c; }));
    }
  }
  destroyQueue_.clear();
  flushing_ = false;
  // Compact the component list now and then, keeping creation order.
  if (!components_.empty()) {
    // Compacts only when more than 32 entries are holes and they make up over a quarter of the
    // list: 40 holes in 150 entries qualify (160 > 150), 40 in 200 do not. The serial stays as it
    // is, since the same components remain in the same order.
    if (freedComponents_ > 32 && freedComponents_ * 4 > components_.size()) {
      freedComponents_ = 0;
      size_t kept = 0;
      for (size_t i = 0; i < components_.size(); ++i) {
        if (!components_[i]) continue;
        components_[kept] = components_[i];
        componentCalls_[kept] = componentCalls_[i];
        components_[kept]->listIndex_ = kept;
        ++kept;
      }
      components_.resize(kept);
      componentCalls_.resize(kept);
    }
  }
  if (freedObjects_ > 0) {
    freedObjects_ = 0;
    // Only the owning pointers move, not the objects, so raw GameObject pointers stay valid. Each
    // objectIndex_ must be rewritten, because DestroyNow trusts it to find the slot.
    std::erase(objects_, nullptr);
    for (size_t i = 0; i < objects_.size(); ++i) objects_[i]->objectIndex_ = i;
  }
}

// ---------------------------------------------------------------------------
// Scheduled calls

void Engine::ScheduleCall(Component* c, std::string_view op, int64_t delay, int64_t period) {
  const OpInfo* info = c->type_ ? c->type_->FindOp(op) : nullptr;
  if (!info) {
    Debug::LogError("Invoke: ", c->type_ ? c->type_->name : std::string("component"), " on '", c->name(),
                    "' has no operation '", op, "'");
    return;
  }
  if (info->arg != ArgKind::None) {
    Debug::LogError("Invoke: ", c->type_->name, ".", op, " takes an argument and cannot be scheduled");
    return;
  }
  calls_.push_back(Call{Time::ticks() + std::max<int64_t>(delay, 0), period, ++callSeq_, c, info, false});
  std::push_heap(calls_.begin(), calls_.end(), [](const Call& a, const Call& b) { return CallBefore(a, b); });
}

// Both lists are searched because RunCalls moves the due calls into dueScratch_ while it works. An
// empty op matches any operation of the component.
bool Engine::HasCall(const Component* c, std::string_view op) const {
  auto match = [&](const Call& k) { return !k.cancelled && k.owner.get() == c && (op.empty() || k.op->name == op); };
  return std::any_of(calls_.begin(), calls_.end(), match) || std::any_of(dueScratch_.begin(), dueScratch_.end(), match);
}

// Calls are only flagged, not erased: erasing would break the heap order of calls_ and the index
// loop over dueScratch_. A flagged call is dropped when RunCalls next takes it out.
void Engine::CancelCalls(const Component* c, std::string_view op) {
  for (auto* list : {&calls_, &dueScratch_})
    for (Call& k : *list)
      if (k.owner.get() == c && (op.empty() || k.op->name == op)) k.cancelled = true;
}

// Works in three steps: pop the due calls into dueScratch_, run them from there, then push back
// those still wanted. Callbacks can therefore schedule new calls into calls_ without disturbing
// the loop.
void Engine::RunCalls() {
  auto order = [](const Call& a, const Call& b) { return CallBefore(a, b); };
  const int64_t now = time_.time;
  const uint64_t lastSeq = callSeq_;
  dueScratch_.clear();
  // Take what is due now; calls made while these run wait for the next pass.
  while (!calls_.empty() && calls_.front().due <= now) {
    std::pop_heap(calls_.begin(), calls_.end(), order);
    Call k = calls_.back();
    calls_.pop_back();
    if (k.seq > lastSeq) {  // cannot happen: new calls are never due before now
      dueScratch_.push_back(k);
      continue;
    }
    if (!k.cancelled && k.owner) dueScratch_.push_back(k);
  }
  size_t held = dueScratch_.size();  // entries past this index are re-queued
  for (size_t i = 0; i < held; ++i) {
    Call& k = dueScratch_[i];
    Component* c = k.owner.get();
    if (k.cancelled || !c || c->destroying_) {
      k.cancelled = true;
      continue;
    }
    // A one-time call keeps its old due tick and so runs in the first pass after the object is
    // active again. For a repeating call with due 100, period 30 and now 170, due moves through
    // 130 and 160 to 190 without a call.
    if (!c->gameObject_->activeInHierarchy_) {
      // Held while inactive; a repeating call skips the periods it missed.
      if (k.period > 0)
        while (k.due <= now) k.due += k.period;
      continue;
    }
    const OpInfo* op = k.op;
    if (k.period == 0) {
      k.cancelled = true;  // consumed: IsInvoking answers false inside the call
      op->call(c, {});
      continue;
    }
    // Catches up on missed periods: with due 100, period 10 and now 125 it calls three times and
    // leaves due at 130. At most 16 calls are made in a pass; what remains stays due for the next
    // one.
    for (int n = 0; n < 16 && k.due <= now; ++n) {
      k.due += k.period;
      op->call(c, {});
      // The operation may have cancelled its own repetition, so this is tested after every call.
      if (dueScratch_[i].cancelled || !dueScratch_[i].owner) break;
    }
  }
  // Repeating calls and those held for inactive objects go back with their original seq, so ties
  // on the same tick still resolve in the order of scheduling.
  for (Call& k : dueScratch_) {
    if (k.cancelled || !k.owner) continue;
    calls_.push_back(k);
    std::push_heap(calls_.begin(), calls_.end(), order);
  }
  dueScratch_.clear();
}

// ---------------------------------------------------------------------------
// Timed sequences

Coroutine Engine::StartSequence(Component* owner, Task task) {
  if (!task.valid()) return {};
  if (!owner->gameObject_->activeInHierarchy_ || owner->destroying_) {
    Debug::LogWarning("StartCoroutine: '", owner->name(), "' is inactive; the sequence does not start");
    return {};
  }
  uint32_t idx;
  if (!freeSequences_.empty()) {
    idx = freeSequences_.back();
    freeSequences_.pop_back();
  } else {
    idx = uint32_t(sequences_.size());
    sequences_.emplace_back();
  }
  Sequence& s = sequences_[idx];
  s.owner = owner;
  s.root = task.Release();
  s.resumeAt = s.root;
  s.live = true;
  s.stopRequested = false;
  // The start tick is the base from which the first timed wait is counted.
  s.wakeTick = Time::ticks();
  s.wakeFrame = 0;
  // A slot is reused after its sequence ends, so the handle carries the generation too;
  // StopSequence ignores a handle whose generation has passed.
  Coroutine handle{idx, s.generation};
  // Runs at once up to its first wait.
  int prev = runningSequence_;
  // The previous value is restored afterwards because a running sequence may start another, and
  // its own next wait must be recorded in its own slot.
  runningSequence_ = int(idx);
  // resumeAt is emptied before resuming, and only SuspendRunning fills it again. If it is still
  // null afterwards, nothing would ever wake the sequence, so the slot is freed.
  std::coroutine_handle<> h = std::exchange(sequences_[idx].resumeAt, nullptr);
  h.resume();
  runningSequence_ = prev;
  // Looked up again because the sequence may have started others and made sequences_ reallocate,
  // which would leave s dangling.
  Sequence& after = sequences_[idx];
  if (after.root.done() || after.stopRequested || !after.resumeAt) {
    FreeSequence(idx);
    return {};
  }
  return handle;
}

// Records in the running sequence's slot where and when to resume. A wait of 50 begun at tick 1000
// is set for 1050; if a frame at 1060 notices it, the next wait of 50 is set for 1100, not 1110.
// After a next-frame wait the count starts from the current tick.
void Engine::SuspendRunning(std::coroutine_handle<> at, int64_t ticks, bool nextFrame) {
  if (!ENDZONE_ASSERT(runningSequence_ != 0, "awaited a wait outside StartCoroutine")) return;
  Sequence& s = sequences_[size_t(runningSequence_)];
  s.resumeAt = at;
  if (nextFrame) {
    s.wakeFrame = time_.frameCount + 1;
    s.wakeTick = Time::ticks();
  } else {
    // Chained waits count from the previous wake, not from the frame that
    // noticed it: N waits of d end at exactly N*d.
    s.wakeTick = (s.wakeFrame == 0 ? s.wakeTick : Time::ticks()) + ticks;
    // Cleared only after the line above has read it. Zero tells RunSequences to compare ticks
    // instead of frame numbers.
    s.wakeFrame = 0;
  }
}

void Engine::RunSequences() {
  // Slots appended by sequences started in this pass wait for the next one. A slot is resumed at
  // most once per pass, so after a long frame several overdue chained waits finish one frame at a
  // time.
  const size_t n = sequences_.size();
  for (size_t i = 1; i < n; ++i) {
    Sequence& s = sequences_[i];
    if (!s.live || !s.resumeAt || s.stopRequested) continue;
    Component* owner = s.owner.get();
    if (!owner || owner->destroying_) {
      FreeSequence(uint32_t(i));
      continue;
    }
    bool due = s.wakeFrame ? time_.frameCount >= s.wakeFrame : time_.time >= s.wakeTick;
    if (!due) continue;
    // A frame wait has no tick of its own, so the tick at which it ended is recorded here.
    if (s.wakeFrame) s.wakeTick = time_.time;
    int prev = runningSequence_;
    runningSequence_ = int(i);
    std::coroutine_handle<> h = std::exchange(s.resumeAt, nullptr);
    h.resume();
    runningSequence_ = prev;
    Sequence& after = sequences_[i];
    if (after.root.done() || after.stopRequested || !after.resumeAt) FreeSequence(uint32_t(i));
  }
}

// The slot is fully reset and the root moved to a local before destroy(), since destructors in the
// coroutine frame may call back into the engine. Raising the generation invalidates the handles
// given out for this slot.
void Engine::FreeSequence(uint32_t index) {
  Sequence& s = sequences_[index];
  if (!s.live) return;
  s.live = false;
  Task::Handle root = std::exchange(s.root, {});
  s.resumeAt = nullptr;
  s.owner.reset();
  ++s.generation;
  freeSequences_.push_back(index);
  if (root) root.destroy();
}

void Engine::StopSequence(Coroutine c) {
  if (c.index == 0 || c.index >= sequences_.size()) return;
  Sequence& s = sequences_[c.index];
  if (!s.live || s.generation != c.generation) return;
  // A coroutine cannot be destroyed while it is executing, so the running one is only flagged
  // here.
  if (int(c.index) == runningSequence_)
    s.stopRequested = true;  // freed when it yields back
  else
    FreeSequence(c.index);
}

void Engine::StopSequences(const Component* owner) {
  for (size_t i = 1; i < sequences_.size(); ++i) {
    Sequence& s = sequences_[i];
    if (!s.live) continue;
    Component* o = s.owner.get();
    // Sequences whose owner no longer exists are stopped along with those of the given owner.
    if (o != owner && o) continue;
    if (int(i) == runningSequence_)
      s.stopRequested = true;
    else
      FreeSequence(uint32_t(i));
  }
}

// ---------------------------------------------------------------------------
// The frame

void Engine::RunFrame(int64_t dtTicks) {
  UpdateFrame(dtTicks);
  RenderFrame();
}

// Runs the game part of a frame in a fixed order: Starts, fixed steps, Update, scheduled calls,
// sequences, LateUpdate, destruction, and last a requested scene load. Systems get their turns in
// between.
void Engine::UpdateFrame(int64_t dtTicks) {
  // A long stall counts as at most a third of a second, which also bounds the number of fixed
  // steps it can cause at a given time scale.
  dtTicks = std::clamp<int64_t>(dtTicks, 0, kTicksPerSecond / 3);
  time_.inFrame = true;
  for (System* s : systems_) s->BeginFrame();
  time_.unscaledDelta = dtTicks;
  // A time scale of 0 gives a delta of 0: no time is added for fixed steps and timed waits stand
  // still, but Update and LateUpdate still run.
  time_.delta = int64_t(std::llround(double(dtTicks) * double(time_.timeScale)));
  time_.unscaledTime += time_.unscaledDelta;
  time_.time += time_.delta;

  RunStarts();

  time_.fixedAccumulator += time_.delta;
  const int64_t step = settings_.fixedStepTicks;
  const float stepSeconds = float(double(step) / kTicksPerSecond);
  // With a step of 20 and 50 accumulated, two steps run and 10 carries over to the next frame.
  while (time_.fixedAccumulator >= step) {
    time_.fixedAccumulator -= step;
    time_.fixedTime += step;
    // While this is set, Time::ticks() and Time::deltaTime() answer with fixed time and the fixed
    // step, so FixedUpdate code can use the same calls as Update.
    time_.inFixedStep = true;
    // The count is taken beforehand, so components added by these callbacks are left out of this
    // round; they have not had their Start yet.
    const size_t n = components_.size();
    for (size_t i = 0; i < n; ++i) {
      if (!(componentCalls_[i] & kCallsFixedUpdate)) continue;
      Component* c = components_[i];
      if (c && c->started_ && c->enabled_ && !c->destroying_ && c->gameObject_->activeInHierarchy_ &&
          !c->gameObject_->destroyPending_)
        c->FixedUpdate();
    }
    for (System* s : systems_) s->FixedStep(stepSeconds);
    time_.inFixedStep = false;
    // Objects made during this step get their Start before the next step or the first Update.
    RunStarts();
  }
  time_.fixedTime = std::max(time_.fixedTime, time_.time - time_.fixedAccumulator);

  {
    const size_t n = components_.size();
    for (size_t i = 0; i < n; ++i) {
      if (!(componentCalls_[i] & kCallsUpdate)) continue;
      Component* c = components_[i];
      if (c && c->started_ && c->enabled_ && !c->destroying_ && c->gameObject_->activeInHierarchy_ &&
          !c->gameObject_->destroyPending_)
        c->Update();
    }
  }
  // Calls and sequences run after every Update and before any LateUpdate, so LateUpdate sees the
  // state they leave behind.
  RunCalls();
  RunSequences();
  const float dt = Time::deltaTime();
  for (System* s : systems_) s->AfterUpdate(dt);
  {
    const size_t n = components_.size();
    for (size_t i = 0; i < n; ++i) {
      if (!(componentCalls_[i] & kCallsLateUpdate)) continue;
      Component* c = components_[i];
      if (c && c->started_ && c->enabled_ && !c->destroying_ && c->gameObject_->activeInHierarchy_ &&
          !c->gameObject_->destroyPending_)
        c->LateUpdate();
    }
  }
  for (System* s : systems_) s->AfterLateUpdate(dt);
  EndOfFrame();
  // The load waits until here because it frees the old scene, whose components the phases above
  // were walking.
  if (pendingLoad_ >= 0) {
    // Taken out of the slot before loading, so that a request made by the new scene's callbacks is
    // kept for the next frame.
    int index = std::exchange(pendingLoad_, -1);
    auto op = std::move(pendingOp_);
    std::string error;
    // Cleared before the load so that destructions asked for by it need not wait for another
    // frame's end.
    time_.inFrame = false;
    if (!LoadSceneNow(index, &error)) {
      Debug::LogError(error);
      loadError_ = SceneError{error};
    }
    // The operation is marked done after a failed load as well; loadError_ holds the failure.
    if (op) {
      op->isDone = true;
      op->progress = 1.0f;
    }
  }
  time_.inFrame = false;
}

// The frame number moves on here, not in UpdateFrame. Next-frame waits compare against it, so each
// UpdateFrame needs its RenderFrame before such a wait can end.
void Engine::RenderFrame() {
  for (System* s : systems_) s->Render();
  ++time_.frameCount;
}

// ---------------------------------------------------------------------------
// Scenes

bool Engine::LoadBuildList(std::string* error) {
  const std::string rel = "scenes/build.json";
  JsonDocument doc;
  if (!doc.Load(ContentPath(rel), rel, error)) return false;
  const Json& root = doc.root();
  const Json* list = root.is_object() && root.contains("scenes") ? &root["scenes"] : nullptr;
  if (!list || !list->is_array()) {
    *error = doc.Where(root) + ": expected an object with a \"scenes\" list of scene files";
    return false;
  }
  // Entries are gathered in a local list and replace build_ only when all are valid, so a broken
  // file leaves the previous list in place. An entry's position becomes its build index.
  std::vector<std::string> paths;
  for (const Json& e : *list) {
    if (!e.is_string()) {
      *error = doc.Where(e) + ": a scene entry must be a file path string";
      return false;
    }
    paths.push_back(e.get<std::string>());
  }
  build_ = std::move(paths);
  return true;
}

void Engine::SetBuildList(std::vector<std::string> scenePaths) {
  build_ = std::move(scenePaths);
}

bool Engine::LoadSceneNow(int buildIndex, std::string* error) {
  if (buildIndex < 0 || buildIndex >= int(build_.size())) {
    *error = "scenes/build.json: no scene at build index " + std::to_string(buildIndex) + " (the build has " +
             std::to_string(build_.size()) + ")";
    return false;
  }
  return LoadInto(buildIndex, build_[size_t(buildIndex)], error);
}

bool Engine::LoadSceneFile(const std::string& relativePath, std::string* error) {
  return LoadInto(-1, relativePath, error);
}

void Engine::UnloadScenes() {
  // Weak: an OnDestroy may take another root with it.
  std::vector<Ref<GameObject>> roots(active_->roots_.begin(), active_->roots_.end());
  // Makes destructions asked for by OnDestroy join the queue while the roots are being walked. The
  // old value is put back, so only the outermost flush goes on to EndOfFrame.
  bool wasFlushing = std::exchange(flushing_, true);
  for (const auto& r : roots)
    if (GameObject* go = r.get()) DestroyNow(go);
  flushing_ = wasFlushing;
  active_->isLoaded = false;
  if (!flushing_) EndOfFrame();
}

bool Engine::LoadInto(int buildIndex, const std::string& relativePath, std::string* error) {
  auto scene = std::make_unique<Scene>();
  scene->path = relativePath;
  scene->buildIndex = buildIndex;
  scene->name = SceneNameOf(relativePath);

  // Build the new scene inert, beside the old one: a broken file leaves the
  // old scene untouched.
  const size_t firstObject = objects_.size();
  const size_t firstComponent = components_.size();
  loading_ = true;
  SceneLoader loader(*this, *scene);
  bool ok = loader.Load(relativePath, error);
  loading_ = false;
  if (!ok) {
    // Free what was built, silently: none of it ever woke.
    components_.resize(firstComponent);
    componentCalls_.resize(firstComponent);
    ++componentListSerial_;
    objects_.resize(firstObject);
    return false;
  }
  // The new components are set aside while the old scene goes, so the old scene's last callbacks
  // do not find them by type and compaction cannot shift them. RegisterComponent gives them new
  // indices afterwards.
  std::vector<Component*> fresh(components_.begin() + std::ptrdiff_t(firstComponent), components_.end());
  components_.resize(firstComponent);
  componentCalls_.resize(firstComponent);
  ++componentListSerial_;

  UnloadScenes();
  for (Component* c : fresh) RegisterComponent(c);
  activeOwned_ = std::move(scene);
  active_ = activeOwned_.get();
  active_->isLoaded = true;
  sceneHistory_.push_back(active_->name);

  // Awake and OnEnable everything, in file order, before any Start. A load
  // asked for from here waits for the end of the next frame: loading now
  // would free the scene these callbacks are still walking.
  BeginActivation();
  // The raw pointers in fresh stay valid through this loop because the open activation holds back
  // the destructions these callbacks ask for.
  for (Component* c : fresh)
    if (c && c->gameObject_->scene_ == active_) ActivateComponent(c);
  // Walks the whole list, not just fresh, so components on persistent objects hear of the new
  // scene too. The size is read each time round because a callback may add components.
  for (size_t i = 0; i < components_.size(); ++i) {
    Component* c = components_[i];
    if (c && c->isActiveAndEnabled()) c->OnLevelWasLoaded(buildIndex);
  }
  for (System* s : systems_) s->SceneLoaded(*active_);
  EndActivation();
  return true;
}

// Loads at once when no frame or activation is in progress, so the operation is already done when
// this returns. Otherwise the request is kept for the end of UpdateFrame; there is one slot, and a
// later request replaces an earlier one.
void Engine::RequestLoad(int buildIndex, std::shared_ptr<AsyncOperation> op) {
  if (!time_.inFrame && activationDepth_ == 0) {
    std::string error;
    if (!LoadSceneNow(buildIndex, &error)) {
      Debug::LogError(error);
      loadError_ = SceneError{error};
    }
    if (op) {
      op->isDone = true;
      op->progress = 1.0f;
    }
    return;
  }
  pendingLoad_ = buildIndex;
  pendingOp_ = std::move(op);
}

uint64_t Engine::NextRandom() {
  // xorshift128+
  uint64_t s1 = rng_[0];
  const uint64_t s0 = rng_[1];
  rng_[0] = s0;
  s1 ^= s1 << 23;
  rng_[1] = s1 ^ s0 ^ (s1 >> 17) ^ (s0 >> 26);
  return rng_[1] + s0;
}

// ---------------------------------------------------------------------------
// Facades

float Time::deltaTime() {
  auto& t = Engine::Get().time();
  return float(double(t.inFixedStep ? Engine::Get().settings().fixedStepTicks : t.delta) / kTicksPerSecond);
}
float Time::unscaledDeltaTime() {
  // This is the clamped delta, so even after a long stall it reports no more than a third of a
  // second.
  return float(double(Engine::Get().time().unscaledDelta) / kTicksPerSecond);
}
float Time::fixedDeltaTime() {
  return float(double(Engine::Get().settings().fixedStepTicks) / kTicksPerSecond);
}
// The clock used for scheduled calls, waits and delayed destruction. It follows scaled time, so
// all of them slow down and stop with the time scale.
int64_t Time::ticks() {
  auto& t = Engine::Get().time();
  return t.inFixedStep ? t.fixedTime : t.time;
}
float Time::time() {
  return float(double(ticks()) / kTicksPerSecond);
}
float Time::unscaledTime() {
  return float(double(Engine::Get().time().unscaledTime) / kTicksPerSecond);
}
int Time::frameCount() {
  return Engine::Get().time().frameCount;
}
float Time::timeScale() {
  return Engine::Get().time().timeScale;
}
void Time::SetTimeScale(float s) {
  // A negative scale becomes 0, so game time cannot run backwards.
  Engine::Get().time().timeScale = std::max(0.0f, s);
}

int Application::targetFrameRate() {
  return Engine::Get().time().targetFrameRate;
}
void Application::SetTargetFrameRate(int fps) {
  Engine::Get().time().targetFrameRate = fps;
}
void Application::Quit() {
  Engine::Get().time().quit = true;
}
bool Application::quitRequested() {
  return Engine::Get().time().quit;
}

void Engine::SeedRandom(uint64_t seed) {
  // splitmix64 spreads a small seed over both words.
  uint64_t x = seed;
  auto mix = [&x] {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  };
  // The mixing maps different inputs to different outputs and x differs between the two calls, so
  // the words cannot both be zero, the one state xorshift could never leave.
  rng_[0] = mix();
  rng_[1] = mix();
}

void Random::InitState(uint64_t seed) {
  Engine::Get().SeedRandom(seed);
}

float detail::UnitFromBits(uint32_t bits24) {
  // Over 2^24 - 1 steps, not 2^24: 0 and 1 both come out.
  return float(double(bits24 & 0xFFFFFFu) / double((1u << 24) - 1));
}

float Random::value() {
  // Keeps the top 24 bits of the 64-bit draw, the width UnitFromBits expects.
  return detail::UnitFromBits(uint32_t(Engine::Get().NextRandom() >> 40));
}

float Random::Range(float min, float max) {
  float v = min + (max - min) * value();
  // Rounding could carry the result just past a bound, so it is clamped. Taking min and max of the
  // arguments lets them come in either order.
  return std::clamp(v, std::min(min, max), std::max(min, max));
}

int Random::Range(int min, int maxExclusive) {
  // An empty range answers min without drawing a number, so the random sequence does not advance.
  if (maxExclusive <= min) return min;
  // Widened to 64 bits first, because the span from a large negative min to a large positive max
  // does not fit an int.
  uint64_t span = uint64_t(int64_t(maxExclusive) - int64_t(min));
  // Lemire's multiply-shift; the bias for spans this small is below 2^-32.
  uint64_t r = Engine::Get().NextRandom() >> 32;
  // Scales a 32-bit draw to the span: for Range(5, 15) and r = 2^31, 10 * 2^31 >> 32 is 5, giving
  // 10. The largest r still gives span - 1, so maxExclusive is not reached.
  return int(int64_t(min) + int64_t((r * span) >> 32));
}

// Draws points in the enclosing cube until one falls inside the sphere, which keeps the spread
// even. About half the tries succeed, so the count of random numbers used varies from call to
// call.
Vector3 Random::insideUnitSphere() {
  for (;;) {
    Vector3 p{Range(-1.0f, 1.0f), Range(-1.0f, 1.0f), Range(-1.0f, 1.0f)};
    if (p.sqrMagnitude() <= 1.0f) return p;
  }
}

namespace {
// "scenes/town.json" gives "town" and "a.b.json" gives "a.b". A name without a dot is kept whole,
// because rfind then returns npos and substr takes everything.
std::string SceneNameOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
  return base.substr(0, base.rfind('.'));
}
}  // namespace

// Compares against the file name without folder and extension, case included. If two entries share
// a name, the first in the build list wins.
int SceneManager::BuildIndexOf(std::string_view name) {
  const auto& build = Engine::Get().buildList();
  for (size_t i = 0; i < build.size(); ++i)
    if (SceneNameOf(build[i]) == name) return int(i);
  return -1;
}

void SceneManager::LoadScene(int buildIndex) {
  Engine::Get().RequestLoad(buildIndex, nullptr);
}

void SceneManager::LoadScene(std::string_view name) {
  int index = BuildIndexOf(name);
  if (index < 0) {
    Debug::LogError("LoadScene: no scene named '", name, "' in scenes/build.json");
    return;
  }
  LoadScene(index);
}

// The load is not done on another thread: the operation is completed either before this returns or
// at the end of the current or next UpdateFrame, as RequestLoad decides.
std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(int buildIndex) {
  auto op = std::make_shared<AsyncOperation>();
  Engine::Get().RequestLoad(buildIndex, op);
  return op;
}

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(std::string_view name) {
  int index = BuildIndexOf(name);
  if (index < 0) {
    Debug::LogError("LoadSceneAsync: no scene named '", name, "' in scenes/build.json");
    return std::make_shared<AsyncOperation>();
  }
  return LoadSceneAsync(index);
}

const Scene& SceneManager::GetActiveScene() {
  return Engine::Get().activeScene();
}
int SceneManager::sceneCountInBuildSettings() {
  return int(Engine::Get().buildList().size());
}

void Engine::ReportContentError(const std::string& message) {
  Debug::LogError(message);
  if (!loadError_) loadError_ = SceneError{message};
}

}  // namespace endzone
