// The engine: objects, transforms, components, scheduled calls, timed
// sequences, time, random numbers, the log and scenes.
//
// Owns: every GameObject (through its Scene) and every Component (through its
// GameObject). The game never deletes anything; Object::Destroy marks and the
// frame's end frees. Keep a Ref<T> across frames, never a raw pointer: a Ref
// to a destroyed object answers null.
//
// One frame, in order (Engine::RunFrame):
//   Start of new components -> fixed steps (FixedUpdate, then the systems'
//   FixedStep: physics and its contact callbacks) -> Update -> scheduled calls
//   -> timed sequences -> systems' AfterUpdate (animation) -> LateUpdate ->
//   systems' AfterLateUpdate (cameras) -> end of frame (destruction, scene
//   loads) -> systems' Render.
// Time is counted in integer ticks (kTicksPerSecond) so it never drifts.
// Everything runs on the main thread. Steady-state frames do not allocate.
#pragma once

#include "platform/assertion.h"
#include "platform/engine/log.h"
#include "platform/engine/registry.h"
#include "platform/engine/task.h"
#include "platform/math.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace endzone {

class Collider;
struct Collision;
class Component;
class Engine;
class GameObject;
class Scene;
class Transform;

inline constexpr int64_t kTicksPerSecond = 3'600'000;  // 1/60, 1/50, 1/144 s are whole

// ---------------------------------------------------------------------------
// Objects and weak references

class Object {
 public:
  Object();
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  uint32_t slot() const { return slot_; }
  uint32_t generation() const { return generation_; }

  // Marks for destruction at the end of the frame (or after `delay` seconds).
  // A GameObject takes its children and components with it; a Component only
  // itself. Destroying twice is harmless.
  static void Destroy(Object* obj, float delay = 0.0f);
  // Keeps a root object (and its children) alive across scene loads.
  static void DontDestroyOnLoad(GameObject* obj);

  template <class T>
  static T* FindObjectOfType(bool includeInactive = false);
  template <class T>
  static void FindObjectsOfType(std::vector<T*>& out, bool includeInactive = false);

  // Looks a live object up by slot; null when gone.
  static Object* Lookup(uint32_t slot, uint32_t generation);

 private:
  uint32_t slot_ = 0;
  uint32_t generation_ = 0;
};

// A weak reference: null once the object is destroyed. Copy freely.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* p) {
    if (p) {
      slot_ = p->slot();
      gen_ = p->generation();
    }
  }
  T* get() const { return slot_ ? static_cast<T*>(Object::Lookup(slot_, gen_)) : nullptr; }
  T* operator->() const {
    T* p = get();
    ENDZONE_ASSERT(p, "dereferenced a null Ref");
    return p;
  }
  T& operator*() const { return *operator->(); }
  explicit operator bool() const { return get() != nullptr; }
  operator T*() const { return get(); }
  bool operator==(const Ref& o) const { return get() == o.get(); }
  bool operator==(const T* p) const { return get() == p; }
  void reset() { slot_ = gen_ = 0; }

 private:
  uint32_t slot_ = 0;
  uint32_t gen_ = 0;
};

// ---------------------------------------------------------------------------
// Components

// Which of the per-frame callbacks a component class overrides; the engine
// walks only those components in each phase.
enum ComponentCalls : uint8_t {
  kCallsFixedUpdate = 1,
  kCallsUpdate = 2,
  kCallsLateUpdate = 4,
  kCallsAll = 7,
};
namespace detail {
template <class T>
constexpr uint8_t CallsOf();
}

class Component : public Object {
 public:
  Component() = default;
  ~Component() override;

  GameObject* gameObject() const { return gameObject_; }
  Transform* transform() const;
  const std::string& name() const;
  const std::string& tag() const;
  bool CompareTag(std::string_view t) const;

  bool enabled() const { return enabled_; }
  void SetEnabled(bool on);
  bool isActiveAndEnabled() const;

  template <class T>
  T* GetComponent() const;
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const;
  template <class T>
  T* GetComponentInParent() const;

  // Scheduled calls, by operation name, on this component only. Due calls
  // run after Update; a delay of 0 runs at the next such processing. They
  // are held while the object is inactive and dropped when it is destroyed.
  void Invoke(std::string_view op, float delay);
  void InvokeRepeating(std::string_view op, float delay, float period);
  bool IsInvoking(std::string_view op) const;
  bool IsInvoking() const;
  void CancelInvoke(std::string_view op);
  void CancelInvoke();

  // Timed sequences owned by this component.
  Coroutine StartCoroutine(Task task);
  void StopCoroutine(Coroutine c);
  void StopAllCoroutines();

  // Runs a registered operation by name (buttons, rig events). False and a
  // log line when the operation is unknown or the argument does not fit.
  bool CallOperation(std::string_view op, const OpArg& arg = {});

  const TypeInfo* typeInfo() const { return type_; }
  // A registered field by the name scenes give it, when it is of type F;
  // null otherwise. Lets a component set another's scene fields without
  // knowing its class (a type that may not be built in).
  template <class F>
  F* FieldByName(std::string_view field) {
    return static_cast<F*>(FieldAddress(field, std::type_index(typeid(F))));
  }
  void* FieldAddress(std::string_view field, std::type_index type);

 protected:
  // Created: once, when the object is first active (at creation if it is).
  virtual void Awake() {}
  virtual void OnEnable() {}
  // Before the first Update, once.
  virtual void Start() {}
  virtual void FixedUpdate() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnTriggerEnter(Collider* /*other*/) {}
  virtual void OnTriggerExit(Collider* /*other*/) {}
  virtual void OnCollisionEnter(const Collision& /*collision*/) {}
  virtual void OnCollisionExit(const Collision& /*collision*/) {}
  // A joint on this object broke under `breakForce` and is being removed.
  virtual void OnJointBreak(float /*breakForce*/) {}
  // After a scene load finished, with the new scene's build index.
  virtual void OnLevelWasLoaded(int /*buildIndex*/) {}

 private:
  friend class Engine;
  friend class GameObject;
  friend class SceneLoader;
  friend class PhysicsCallbacks;
  template <class T>
  friend constexpr uint8_t detail::CallsOf();

  GameObject* gameObject_ = nullptr;
  const TypeInfo* type_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool startQueued_ = false;
  bool onEnableCalled_ = false;  // OnEnable ran and OnDisable has not yet
  bool destroying_ = false;
  size_t listIndex_ = SIZE_MAX;  // place in the engine's component list
};

namespace detail {
// An override that is not public cannot be named from here, while the base's
// own protected callback can (this is its friend): either way it is there.
template <class T>
constexpr uint8_t CallsOf() {
  using Base = void (Component::*)();
  uint8_t calls = 0;
  if constexpr (!requires { &T::FixedUpdate; })
    calls |= kCallsFixedUpdate;
  else if constexpr (!std::is_same_v<decltype(&T::FixedUpdate), Base>)
    calls |= kCallsFixedUpdate;
  if constexpr (!requires { &T::Update; })
    calls |= kCallsUpdate;
  else if constexpr (!std::is_same_v<decltype(&T::Update), Base>)
    calls |= kCallsUpdate;
  if constexpr (!requires { &T::LateUpdate; })
    calls |= kCallsLateUpdate;
  else if constexpr (!std::is_same_v<decltype(&T::LateUpdate), Base>)
    calls |= kCallsLateUpdate;
  return calls;
}
}  // namespace detail

// ---------------------------------------------------------------------------
// Transform: every GameObject has exactly one, its first component.

enum class Space { Self, World };

class Transform final : public Component {
 public:
  Vector3 position() const;
  void SetPosition(Vector3 p);
  Quaternion rotation() const;
  void SetRotation(Quaternion q);
  void SetPositionAndRotation(Vector3 p, Quaternion q);
  Vector3 eulerAngles() const { return rotation().eulerAngles(); }
  void SetEulerAngles(Vector3 e) { SetRotation(Quaternion::Euler(e)); }

  Vector3 localPosition() const { return localPosition_; }
  void SetLocalPosition(Vector3 p);
  Quaternion localRotation() const { return localRotation_; }
  void SetLocalRotation(Quaternion q);
  Vector3 localEulerAngles() const { return localRotation_.eulerAngles(); }
  void SetLocalEulerAngles(Vector3 e) { SetLocalRotation(Quaternion::Euler(e)); }
  Vector3 localScale() const { return localScale_; }
  void SetLocalScale(Vector3 s);
  Vector3 lossyScale() const;

  Vector3 forward() const { return rotation() * Vector3::forward(); }
  Vector3 up() const { return rotation() * Vector3::up(); }
  Vector3 right() const { return rotation() * Vector3::right(); }
  void SetForward(Vector3 f) { SetRotation(Quaternion::LookRotation(f)); }

  void LookAt(Vector3 target, Vector3 worldUp = Vector3::up());
  void LookAt(const Transform* target, Vector3 worldUp = Vector3::up()) { LookAt(target->position(), worldUp); }
  void Rotate(Vector3 eulerDegrees, Space space = Space::Self);
  void Rotate(Vector3 axis, float degrees, Space space = Space::Self);
  void Translate(Vector3 delta, Space space = Space::Self);

  Vector3 TransformPoint(Vector3 p) const;
  Vector3 InverseTransformPoint(Vector3 p) const;
  Vector3 TransformDirection(Vector3 d) const { return rotation() * d; }
  Vector3 InverseTransformDirection(Vector3 d) const { return Quaternion::Inverse(rotation()) * d; }
  Matrix4x4 localToWorldMatrix() const;

  Transform* parent() const { return parent_; }
  Transform* root();
  // Keeps the world pose by default, as the editor does when you drag.
  void SetParent(Transform* parent, bool worldPositionStays = true);
  int childCount() const { return int(children_.size()); }
  Transform* GetChild(int i) const {
    if (!ENDZONE_ASSERT(i >= 0 && i < childCount(), "child index out of range")) return nullptr;
    return children_[size_t(i)];
  }
  int GetSiblingIndex() const;
  // "a/b/c" below this transform, by names; null when any step is missing.
  Transform* Find(std::string_view path) const;
  bool IsChildOf(const Transform* t) const;

 private:
  friend class GameObject;
  friend class Engine;
  friend class Object;
  void MarkDirty();
  void UpdateWorld() const;

  Vector3 localPosition_;
  Quaternion localRotation_;
  Vector3 localScale_ = Vector3::one();
  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
  mutable Vector3 worldPosition_;
  mutable Quaternion worldRotation_;
  mutable Vector3 worldScale_ = Vector3::one();
  mutable bool dirty_ = true;
};

// ---------------------------------------------------------------------------
// GameObject

class GameObject final : public Object {
 public:
  // Creates an active root object in the active scene.
  static GameObject* Create(std::string name = "GameObject");

  std::string name;
  std::string tag = "Untagged";

  int layer() const { return layer_; }
  void SetLayer(int layer);  // 0..31

  Transform* transform() const { return transform_; }
  Scene* scene() const { return scene_; }
  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  void SetActive(bool on);
  bool CompareTag(std::string_view t) const { return tag == t; }
  bool destroyed() const { return destroyPending_; }

  template <class T>
  T* AddComponent();
  Component* AddComponent(const TypeInfo& type);
  template <class T>
  T* GetComponent() const;
  template <class T>
  void GetComponents(std::vector<T*>& out) const;
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const;
  template <class T>
  void GetComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const;
  template <class T>
  T* GetComponentInParent() const;
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
  // Components registered as `typeName` (or as a type derived from it) on
  // this object and below, depth first; none when no such type is built in.
  void GetComponentsInChildren(std::string_view typeName, std::vector<Component*>& out,
                               bool includeInactive = false) const;

  // By name, or by path "Root/Child/Leaf"; active objects only.
  static GameObject* Find(std::string_view nameOrPath);
  static GameObject* FindWithTag(std::string_view tag);
  static void FindGameObjectsWithTag(std::string_view tag, std::vector<GameObject*>& out);

 private:
  friend class Engine;
  friend class Object;
  friend class Transform;
  friend class SceneLoader;
  GameObject();
  void AttachComponent(std::unique_ptr<Component> c, const TypeInfo* type);
  void PropagateActive(bool parentActive);

  Transform* transform_ = nullptr;
  Scene* scene_ = nullptr;
  std::vector<std::unique_ptr<Component>> components_;
  int layer_ = 0;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  bool destroyPending_ = false;
  size_t objectIndex_ = 0;  // its place in the engine's list of objects
};

// ---------------------------------------------------------------------------
// Time, random

namespace Time {
float deltaTime();  // this frame's scaled length; the step length inside FixedUpdate
float unscaledDeltaTime();
float fixedDeltaTime();  // 0.02 s
float time();            // scaled game time since start; the step's time inside FixedUpdate
float unscaledTime();
int64_t ticks();  // scaled game time in ticks
int frameCount();
float timeScale();
void SetTimeScale(float s);
}  // namespace Time

namespace Application {
int targetFrameRate();
void SetTargetFrameRate(int fps);
// Asks the frame loop to stop after this frame.
void Quit();
bool quitRequested();
}  // namespace Application

namespace detail {
float UnitFromBits(uint32_t bits24);  // 0 -> 0.0f, 0xFFFFFF -> 1.0f
}

namespace Random {
void InitState(uint64_t seed);
float value();                      // 0..1, both ends included
float Range(float min, float max);  // both ends included
int Range(int min, int maxExclusive);
Vector3 insideUnitSphere();
}  // namespace Random

// ---------------------------------------------------------------------------
// Scenes

class Scene {
 public:
  std::string name;
  std::string path;
  int buildIndex = -1;
  bool isLoaded = false;
  const std::vector<GameObject*>& rootObjects() const { return roots_; }

 private:
  friend class Engine;
  friend class Object;
  friend class Transform;
  friend class GameObject;
  std::vector<GameObject*> roots_;
};

struct AsyncOperation {
  bool isDone = false;
  float progress = 0.0f;
};

namespace SceneManager {
// Both finish at the end of the current frame (at once outside a frame),
// replacing every loaded scene but the objects kept with DontDestroyOnLoad.
void LoadScene(int buildIndex);
void LoadScene(std::string_view name);
std::shared_ptr<AsyncOperation> LoadSceneAsync(int buildIndex);
std::shared_ptr<AsyncOperation> LoadSceneAsync(std::string_view name);
const Scene& GetActiveScene();
int sceneCountInBuildSettings();
// Build index of a scene name, -1 when not in the build.
int BuildIndexOf(std::string_view name);
}  // namespace SceneManager

// ---------------------------------------------------------------------------
// Systems: the engine kinds that run inside the frame (physics, animation,
// navigation, cameras, rendering). Registered with the engine, called in
// registration order at their phase.

class System {
 public:
  virtual ~System() = default;
  virtual void BeginFrame() {}
  virtual void FixedStep(float /*dt*/) {}
  virtual void AfterUpdate(float /*dt*/) {}
  virtual void AfterLateUpdate(float /*dt*/) {}
  virtual void Render() {}
  // A scene's objects exist and are awake; before their Start.
  virtual void SceneLoaded(const Scene& /*scene*/) {}
};

// Every engine makes one of each registered system, in `order`, right after
// it starts, and frees them after the last object is gone. Register in the
// system's .cpp:  ENDZONE_SYSTEM(PhysicsWorld, SystemOrder::Physics)
// and reach it with Engine::Get().GetSystem<PhysicsWorld>().
namespace SystemOrder {
inline constexpr int Input = 0;
inline constexpr int Services = 50;
inline constexpr int Physics = 100;
inline constexpr int Navigation = 200;
inline constexpr int Animation = 300;
inline constexpr int Camera = 400;
inline constexpr int Audio = 450;  // after the cameras: the listener is the main camera
inline constexpr int Render = 500;
}  // namespace SystemOrder

namespace Systems {
using Factory = std::unique_ptr<System> (*)();
void Register(int order, const char* name, Factory make);
}  // namespace Systems

}  // namespace endzone

#include "platform/engine/engine_impl.h"

#define ENDZONE_SYSTEM(Type, order)                                                                                   \
  static const int endzone_system_##Type =                                                                            \
      (::endzone::Systems::Register((order), #Type,                                                                   \
                                    []() -> std::unique_ptr<::endzone::System> { return std::make_unique<Type>(); }), \
       0)
