// The Engine object and the template bodies of engine.h. Include engine.h.
#pragma once

#include <array>
#include <atomic>
#include <coroutine>
#include <functional>
#include <optional>
#include <type_traits>
#include <typeindex>

namespace endzone {

struct SceneError {
  std::string message;  // "scenes/x.json:12: what is wrong"
};

class Engine {
 public:
  struct Settings {
    std::string contentRoot = ".";  // holds scenes/ and assets/
    uint64_t seed = 1;
    int64_t fixedStepTicks = kTicksPerSecond / 50;
  };
  explicit Engine(Settings settings);
  Engine() : Engine(Settings{}) {}
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The live engine; there is one at a time.
  static Engine& Get();
  static Engine* Current();

  const Settings& settings() const { return settings_; }
  std::string ContentPath(std::string_view relative) const;

  // Reads scenes/build.json. False with `error` set when it is broken.
  bool LoadBuildList(std::string* error);
  void SetBuildList(std::vector<std::string> scenePaths);
  const std::vector<std::string>& buildList() const { return build_; }

  // Loads at once, outside the frame loop. False with `error` when the file
  // is broken; nothing of it stays loaded then.
  bool LoadSceneNow(int buildIndex, std::string* error);
  // A scene file not in the build (tests, tools), build index -1.
  bool LoadSceneFile(const std::string& relativePath, std::string* error);

  // Runs one frame of `dtTicks` unscaled time: UpdateFrame, then RenderFrame.
  // The app may call the two apart, to do its own work between a frame's
  // game and its drawing (showing the frame before).
  void RunFrame(int64_t dtTicks);
  void UpdateFrame(int64_t dtTicks);
  void RenderFrame();
  // A scene that failed to load during a frame; the app exits on it.
  const std::optional<SceneError>& loadError() const { return loadError_; }
  void ClearLoadError() { loadError_.reset(); }
  // Content that loaded but cannot run (a system found it past its limits):
  // logged, and kept as the load error so the app ends the run as for a
  // broken file. The first one stays.
  void ReportContentError(const std::string& message);

  void AddSystem(System* s);
  void RemoveSystem(System* s);
  // The engine's own instance of a registered system; null if none. Asked
  // for many times a frame: once the systems are all made, each type's
  // answer is kept.
  template <class T>
  T* GetSystem() const {
    const size_t slot = SystemSlot<T>();
    if (systemsMade_ && slot < kSystemSlots) {
      if (void* known = systemCache_[slot].load(std::memory_order_relaxed)) {
        return known == &systemCache_ ? nullptr : static_cast<T*>(known);
      }
    }
    T* found = nullptr;
    for (const auto& s : ownedSystems_)
      if ((found = dynamic_cast<T*>(s.get()))) break;
    // Stored as the same answer whichever thread asks first.
    if (systemsMade_ && slot < kSystemSlots)
      systemCache_[slot].store(found ? static_cast<void*>(found) : &systemCache_, std::memory_order_relaxed);
    return found;
  }
  // Scenes the engine has loaded, in order, for the run report.
  const std::vector<std::string>& loadedSceneHistory() const { return sceneHistory_; }

  // --- used by engine.h's facades and templates
  struct TimeState {
    int64_t time = 0, unscaledTime = 0, fixedTime = 0;
    int64_t delta = 0, unscaledDelta = 0, fixedAccumulator = 0;
    float timeScale = 1.0f;
    int frameCount = 0;
    int targetFrameRate = 60;
    bool inFixedStep = false;
    bool inFrame = false;
    bool quit = false;
  };
  TimeState& time() { return time_; }
  const std::vector<Component*>& liveComponents() const { return components_; }
  // Moves on whenever a component joins or leaves that list, in any engine:
  // what was found by type in it holds while this stays the same.
  static uint64_t componentListSerial() { return componentListSerial_; }
  // Every object, in creation order, including those of a scene being read;
  // one destroyed since the end of the last frame leaves a null entry.
  const std::vector<std::unique_ptr<GameObject>>& objects() const { return objects_; }
  Scene& activeScene() { return *active_; }
  Scene& persistentScene() { return persistent_; }

  // Internals for GameObject / Component.
  GameObject* NewObject(std::string name, Scene* scene);
  void RegisterComponent(Component* c);
  void ActivateComponent(Component* c);  // Awake/OnEnable/queue Start as due
  void DeactivateComponent(Component* c);
  void BeginActivation();
  void EndActivation();
  void MarkDestroy(Object* obj, int64_t delayTicks);
  void ScheduleCall(Component* c, std::string_view op, int64_t delay, int64_t period);
  bool HasCall(const Component* c, std::string_view op) const;
  void CancelCalls(const Component* c, std::string_view op);
  Coroutine StartSequence(Component* owner, Task task);
  void StopSequence(Coroutine c);
  void StopSequences(const Component* owner);
  void SuspendRunning(std::coroutine_handle<> at, int64_t ticks, bool nextFrame);
  void RequestLoad(int buildIndex, std::shared_ptr<AsyncOperation> op);
  uint64_t NextRandom();
  void SeedRandom(uint64_t seed);
  // Loading a scene suppresses lifecycle calls until every object is set up.
  bool loadingScene() const { return loading_; }
  void SetLoading(bool on) { loading_ = on; }

 private:
  struct Call {
    int64_t due;
    int64_t period;  // 0 = once
    uint64_t seq;
    Ref<Component> owner;
    const OpInfo* op;
    bool cancelled;
  };
  struct Sequence {
    Ref<Component> owner;
    Task::Handle root;
    std::coroutine_handle<> resumeAt;
    int64_t wakeTick = 0;
    int wakeFrame = 0;
    uint32_t generation = 1;
    bool live = false;
    bool stopRequested = false;
  };

  void RunStarts();
  void RunCalls();
  void RunSequences();
  void EndOfFrame();
  void DestroyNow(GameObject* go);
  void DestroyComponentNow(Component* c);
  void FreeSequence(uint32_t index);
  void UnloadScenes();
  bool LoadInto(int buildIndex, const std::string& relativePath, std::string* error);
  template <class F>
  void ForEachReady(F&& f);

  Settings settings_;
  TimeState time_;
  uint64_t rng_[2] = {0, 0};
  std::vector<std::string> build_;
  std::vector<std::unique_ptr<GameObject>> objects_;
  std::vector<Component*> components_;
  // Beside each component, the callbacks its class overrides: a frame's
  // phases skip the rest without touching them.
  std::vector<uint8_t> componentCalls_;
  inline static uint64_t componentListSerial_ = 1;
  size_t freedComponents_ = 0;  // null entries in components_, compacted now and then
  size_t freedObjects_ = 0;     // null entries in objects_, compacted at the end of the frame
  std::vector<Component*> startQueue_;
  std::vector<Ref<Object>> destroyQueue_;  // weak: an earlier entry may free a later one
  std::vector<std::pair<int64_t, Ref<GameObject>>> delayedObjectDestroys_;
  std::vector<std::pair<int64_t, Ref<Component>>> delayedComponentDestroys_;
  std::vector<Call> calls_;  // binary heap on (due, seq)
  std::vector<Call> dueScratch_;
  uint64_t callSeq_ = 0;
  std::vector<Sequence> sequences_;  // index 0 unused
  std::vector<uint32_t> freeSequences_;
  int runningSequence_ = 0;
  std::vector<System*> systems_;
  std::vector<std::unique_ptr<System>> ownedSystems_;
  // GetSystem's answers by type, while every system is made (none made or
  // freed in between); a slot holding the array's own address says "none".
  static constexpr size_t kSystemSlots = 64;
  static size_t NextSystemSlot() {
    static std::atomic<size_t> next{0};
    return next++;
  }
  template <class T>
  static size_t SystemSlot() {
    static const size_t slot = NextSystemSlot();
    return slot;
  }
  bool systemsMade_ = false;
  mutable std::array<std::atomic<void*>, kSystemSlots> systemCache_{};
  Scene persistent_;
  std::unique_ptr<Scene> activeOwned_;
  Scene* active_ = nullptr;
  int pendingLoad_ = -1;
  std::shared_ptr<AsyncOperation> pendingOp_;
  std::optional<SceneError> loadError_;
  std::vector<std::string> sceneHistory_;
  bool loading_ = false;
  // Inside Awake/OnEnable or waking a loaded scene: destruction and scene
  // loads asked for now wait until the callbacks are done.
  int activationDepth_ = 0;
  bool flushing_ = false;  // inside EndOfFrame: destruction requests join its queue
};

// ---------------------------------------------------------------------------
// Template bodies

template <class T>
T* GameObject::AddComponent() {
  static_assert(std::is_base_of_v<Component, T>);
  auto c = std::make_unique<T>();
  T* raw = c.get();
  AttachComponent(std::move(c), Registry::Find(std::type_index(typeid(T))));
  return raw;
}

template <class T>
T* GameObject::GetComponent() const {
  for (const auto& c : components_)
    if (!c->destroying_)
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
  return nullptr;
}

template <class T>
void GameObject::GetComponents(std::vector<T*>& out) const {
  for (const auto& c : components_)
    if (!c->destroying_)
      if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
}

template <class T>
T* GameObject::GetComponentInChildren(bool includeInactive) const {
  if (!includeInactive && !activeInHierarchy_) return nullptr;
  if (T* t = GetComponent<T>()) return t;
  for (int i = 0; i < transform_->childCount(); ++i)
    if (T* t = transform_->GetChild(i)->gameObject()->GetComponentInChildren<T>(includeInactive)) return t;
  return nullptr;
}

template <class T>
void GameObject::GetComponentsInChildren(std::vector<T*>& out, bool includeInactive) const {
  if (!includeInactive && !activeInHierarchy_) return;
  GetComponents<T>(out);
  for (int i = 0; i < transform_->childCount(); ++i)
    transform_->GetChild(i)->gameObject()->GetComponentsInChildren<T>(out, includeInactive);
}

template <class T>
T* GameObject::GetComponentInParent() const {
  for (const Transform* t = transform_; t; t = t->parent())
    if (T* c = t->gameObject()->GetComponent<T>()) return c;
  return nullptr;
}

template <class T>
T* Component::GetComponent() const {
  return gameObject_->GetComponent<T>();
}
template <class T>
T* Component::GetComponentInChildren(bool includeInactive) const {
  return gameObject_->GetComponentInChildren<T>(includeInactive);
}
template <class T>
T* Component::GetComponentInParent() const {
  return gameObject_->GetComponentInParent<T>();
}

namespace detail {
// The live components of one type, in creation order. A search by type runs
// every frame in places, and a cast per component of the scene was most of
// its price, so the list is kept until a component comes or goes.
template <class T>
const std::vector<T*>& LiveOfType() {
  static std::vector<T*> found;
  static uint64_t serial = 0;
  if (serial != Engine::componentListSerial()) {
    serial = Engine::componentListSerial();
    found.clear();
    for (Component* c : Engine::Get().liveComponents())
      if (auto* t = c ? dynamic_cast<T*>(c) : nullptr) found.push_back(t);
  }
  return found;
}
}  // namespace detail

template <class T>
T* Object::FindObjectOfType(bool includeInactive) {
  for (T* t : detail::LiveOfType<T>()) {
    if (t->gameObject()->destroyed()) continue;
    if (!includeInactive && !t->gameObject()->activeInHierarchy()) continue;
    return t;
  }
  return nullptr;
}

template <class T>
void Object::FindObjectsOfType(std::vector<T*>& out, bool includeInactive) {
  for (T* t : detail::LiveOfType<T>()) {
    if (t->gameObject()->destroyed()) continue;
    if (!includeInactive && !t->gameObject()->activeInHierarchy()) continue;
    out.push_back(t);
  }
}

}  // namespace endzone
