// Objects, weak-reference slots, GameObject and Transform.
#include "platform/engine.h"

#include <algorithm>

namespace endzone {

// ---------------------------------------------------------------------------
// Slots: a generation per slot makes a stale Ref answer null.
namespace {
// One entry of the table that weak references are resolved through. A live object owns its entry,
// and the generation tells the entry's successive owners apart.
struct Slot {
  Object* ptr = nullptr;
  uint32_t generation = 1;
};
std::vector<Slot>& slots() {
  static std::vector<Slot> s(1);  // slot 0 means "null"
  return s;
}
std::vector<uint32_t>& freeSlots() {
  static std::vector<uint32_t> f;
  return f;
}
}  // namespace

// Takes the most recently freed slot, or grows the table when none is free, and copies the slot's
// current generation. That (slot, generation) pair identifies this object for good. Slots are
// reached by index, so growth of the table does not disturb them.
Object::Object() {
  auto& s = slots();
  auto& f = freeSlots();
  if (!f.empty()) {
    slot_ = f.back();
    f.pop_back();
  } else {
    slot_ = uint32_t(s.size());
    s.emplace_back();
  }
  s[slot_].ptr = this;
  generation_ = s[slot_].generation;
}

Object::~Object() {
  auto& s = slots();
  s[slot_].ptr = nullptr;
  // Raised on destruction, before the slot can be reused, so pairs taken from this object stop
  // matching at once.
  ++s[slot_].generation;
  freeSlots().push_back(slot_);
}

// Answers null for a pair whose object is gone. Example: an object in slot 5 with generation 1
// dies and the slot moves to generation 2; looking up (5, 1) now fails the comparison, while the
// slot's next owner is found as (5, 2). Slot 0 matches with generation 1 but holds a null pointer.
Object* Object::Lookup(uint32_t slot, uint32_t generation) {
  const auto& s = slots();
  if (slot >= s.size() || s[slot].generation != generation) return nullptr;
  return s[slot].ptr;
}

// Frees nothing itself: the engine gets the object and the delay converted to ticks. Null is
// ignored.
void Object::Destroy(Object* obj, float delay) {
  if (!obj) return;
  Engine::Get().MarkDestroy(obj, detail::SecondsToTicks(delay));
}

// Moves the whole tree that contains the object, not just the object: scene membership is kept per
// root, so a child passed here takes its root and all siblings along. A tree already in the
// persistent scene is left as it is.
void Object::DontDestroyOnLoad(GameObject* obj) {
  if (!obj) return;
  Transform* root = obj->transform()->root();
  GameObject* go = root->gameObject();
  Engine& e = Engine::Get();
  Scene* from = go->scene_;
  Scene* to = &e.persistentScene();
  if (from == to) return;
  if (from) std::erase(from->roots_, go);
  to->roots_.push_back(go);
  // Every object stores its own scene pointer, so the subtree is walked with an explicit stack to
  // update each one.
  std::vector<Transform*> stack{root};
  while (!stack.empty()) {
    Transform* t = stack.back();
    stack.pop_back();
    t->gameObject()->scene_ = to;
    for (Transform* c : t->children_) stack.push_back(c);
  }
}

// ---------------------------------------------------------------------------
// GameObject

GameObject::GameObject() = default;

GameObject* GameObject::Create(std::string name) {
  Engine& e = Engine::Get();
  return e.NewObject(std::move(name), &e.activeScene());
}

void GameObject::SetLayer(int layer) {
  if (layer < 0 || layer > 31) {
    Debug::LogError("GameObject '", name, "': layer ", layer, " is outside 0..31");
    return;
  }
  layer_ = layer;
}

// Takes ownership of the component. Its owner and type are set before it is registered and
// activated, because activation can run callbacks that use them. While a scene is being read,
// activation is skipped here.
void GameObject::AttachComponent(std::unique_ptr<Component> c, const TypeInfo* type) {
  Component* raw = c.get();
  raw->gameObject_ = this;
  raw->type_ = type;
  components_.push_back(std::move(c));
  Engine& e = Engine::Get();
  e.RegisterComponent(raw);
  if (!e.loadingScene()) e.ActivateComponent(raw);
}

Component* GameObject::AddComponent(const TypeInfo& type) {
  auto c = type.create();
  Component* raw = c.get();
  AttachComponent(std::move(c), &type);
  return raw;
}

// Changes the object's own flag, then recomputes the effective state from the parent's; a root
// counts as having an active parent. Under an inactive parent the flag is stored but nothing else
// changes.
void GameObject::SetActive(bool on) {
  if (activeSelf_ == on) return;
  activeSelf_ = on;
  Transform* p = transform_->parent();
  PropagateActive(p ? p->gameObject()->activeInHierarchy_ : true);
}

void GameObject::PropagateActive(bool parentActive) {
  bool now = parentActive && activeSelf_;
  // Descendants depend on this object only through its effective state, so if that is unchanged
  // the whole subtree can be skipped.
  if (now == activeInHierarchy_) return;
  // Stored before the callbacks run, so they already see the new state.
  activeInHierarchy_ = now;
  Engine& e = Engine::Get();
  // During a scene load, or once this object is marked for destruction, only the flag changes.
  // Each descendant makes this test for itself.
  bool lifecycle = !e.loadingScene() && !destroyPending_;
  // Index loops: callbacks may add components or children.
  if (lifecycle) {
    for (size_t i = 0; i < components_.size(); ++i) {
      Component* c = components_[i].get();
      if (now) {
        e.ActivateComponent(c);
      } else {
        e.DeactivateComponent(c);
        e.StopSequences(c);
      }
    }
  }
  for (size_t i = 0; i < transform_->children_.size(); ++i)
    transform_->children_[i]->gameObject()->PropagateActive(activeInHierarchy_);
}

namespace {
// Depth-first search, parent before children. An inactive or destroyed object hides its whole
// branch, even if the name occurs below it.
GameObject* FindByNameIn(Transform* t, std::string_view name) {
  GameObject* go = t->gameObject();
  if (!go->activeInHierarchy() || go->destroyed()) return nullptr;
  if (go->name == name) return go;
  for (int i = 0; i < t->childCount(); ++i)
    if (GameObject* f = FindByNameIn(t->GetChild(i), name)) return f;
  return nullptr;
}
}  // namespace

// A name without a slash is searched at any depth; one with a slash is a path that starts at a
// root. The active scene is searched before the persistent one, and inactive objects are not
// found.
GameObject* GameObject::Find(std::string_view nameOrPath) {
  Engine& e = Engine::Get();
  Scene* scenes[] = {&e.activeScene(), &e.persistentScene()};
  if (nameOrPath.find('/') != std::string_view::npos) {
    if (nameOrPath.front() == '/') nameOrPath.remove_prefix(1);
    size_t cut = nameOrPath.find('/');
    std::string_view rootName = nameOrPath.substr(0, cut);
    // For "/A/B/C" the root name is "A" and the rest "B/C"; for "/A" the rest is empty and the
    // root itself is the answer.
    std::string_view rest = cut == std::string_view::npos ? std::string_view{} : nameOrPath.substr(cut + 1);
    for (Scene* s : scenes)
      for (GameObject* r : s->rootObjects()) {
        if (r->name != rootName || !r->activeInHierarchy() || r->destroyed()) continue;
        Transform* t = rest.empty() ? r->transform() : r->transform()->Find(rest);
        // The root was active, but an object further down the path may not be. In that case the
        // search goes on with the next root of the same name.
        if (t && t->gameObject()->activeInHierarchy()) return t->gameObject();
      }
    return nullptr;
  }
  for (Scene* s : scenes)
    for (GameObject* r : s->rootObjects())
      if (GameObject* f = FindByNameIn(r->transform(), nameOrPath)) return f;
  return nullptr;
}

namespace {
// Objects of the loaded scenes only: not those of a scene still being read.
bool Findable(const GameObject* go) {
  Engine& e = Engine::Get();
  return go->activeInHierarchy() && !go->destroyed() &&
         (go->scene() == &e.activeScene() || go->scene() == &e.persistentScene());
}
}  // namespace

// Returns the earliest created match. The null test is needed because destroyed objects leave
// empty entries in the list until it is compacted.
GameObject* GameObject::FindWithTag(std::string_view tag) {
  for (const auto& go : Engine::Get().objects())
    if (go && go->tag == tag && Findable(go.get())) return go.get();
  return nullptr;
}

// Appends to `out` without clearing it, this object's components first and then each child's
// subtree.
void GameObject::GetComponentsInChildren(std::string_view typeName, std::vector<Component*>& out,
                                         bool includeInactive) const {
  if (!includeInactive && !activeInHierarchy_) return;
  for (const auto& c : components_) {
    if (c->destroying_) continue;
    // Climbs from the component's own type through its bases, so asking for a base type also finds
    // derived components. A component without type info matches nothing.
    for (const TypeInfo* t = c->typeInfo(); t; t = t->base())
      if (t->name == typeName) {
        out.push_back(c.get());
        break;
      }
  }
  for (int i = 0; i < transform_->childCount(); ++i)
    transform_->GetChild(i)->gameObject()->GetComponentsInChildren(typeName, out, includeInactive);
}

void GameObject::FindGameObjectsWithTag(std::string_view tag, std::vector<GameObject*>& out) {
  for (const auto& go : Engine::Get().objects())
    if (go && go->tag == tag && Findable(go.get())) out.push_back(go.get());
}

// ---------------------------------------------------------------------------
// Transform

void Transform::MarkDirty() {
  if (dirty_) return;  // children of a dirty node are dirty already
  dirty_ = true;
  for (Transform* c : children_) c->MarkDirty();
}

// Recomputes the cached world values on demand. Scale applies first, then rotation, then the
// parent's position: with an unrotated parent at x = 10 with scale 2, a child at local x = 3 lands
// at 10 + 2 * 3 = 16.
void Transform::UpdateWorld() const {
  if (!dirty_) return;
  if (parent_) {
    // Cleaning the ancestors first lets the parent's cached fields be read directly below, and
    // keeps the rule MarkDirty stops on: no clean node under a dirty one.
    parent_->UpdateWorld();
    worldRotation_ = (parent_->worldRotation_ * localRotation_).normalized();
    worldScale_ = Vector3::Scale(parent_->worldScale_, localScale_);
    worldPosition_ =
        parent_->worldPosition_ + parent_->worldRotation_ * Vector3::Scale(parent_->worldScale_, localPosition_);
  } else {
    worldRotation_ = localRotation_;
    worldScale_ = localScale_;
    worldPosition_ = localPosition_;
  }
  dirty_ = false;
}

Vector3 Transform::position() const {
  UpdateWorld();
  return worldPosition_;
}
Quaternion Transform::rotation() const {
  UpdateWorld();
  return worldRotation_;
}
Vector3 Transform::lossyScale() const {
  UpdateWorld();
  return worldScale_;
}

void Transform::SetLocalPosition(Vector3 p) {
  localPosition_ = p;
  dirty_ = false;  // force the walk below to reach the children
  MarkDirty();
}
void Transform::SetLocalRotation(Quaternion q) {
  localRotation_ = q.normalized();
  dirty_ = false;
  MarkDirty();
}
void Transform::SetLocalScale(Vector3 s) {
  localScale_ = s;
  dirty_ = false;
  MarkDirty();
}

// Inverts the formula in UpdateWorld: under an unrotated parent at x = 10 with scale 2, world x =
// 16 gives (16 - 10) / 2 = 3.
void Transform::SetPosition(Vector3 p) {
  if (parent_) {
    parent_->UpdateWorld();
    Vector3 local = Quaternion::Inverse(parent_->worldRotation_) * (p - parent_->worldPosition_);
    Vector3 s = parent_->worldScale_;
    // A parent axis with scale 0 cannot be inverted, so the local coordinate becomes 0 there
    // instead of dividing by zero.
    SetLocalPosition({s.x != 0 ? local.x / s.x : 0, s.y != 0 ? local.y / s.y : 0, s.z != 0 ? local.z / s.z : 0});
  } else {
    SetLocalPosition(p);
  }
}

// World rotation is parent times local, so the parent's inverse goes on the left.
void Transform::SetRotation(Quaternion q) {
  SetLocalRotation(parent_ ? Quaternion::Inverse(parent_->rotation()) * q : q);
}

void Transform::SetPositionAndRotation(Vector3 p, Quaternion q) {
  SetRotation(q);
  SetPosition(p);
}

void Transform::LookAt(Vector3 target, Vector3 worldUp) {
  Vector3 d = target - position();
  // Closer than about 0.00001 units there is no usable direction, so the rotation stays as it was.
  if (d.sqrMagnitude() < 1e-10f) return;
  SetRotation(Quaternion::LookRotation(d, worldUp));
}

// The side of the product picks the axes: on the right of the local rotation it turns about the
// object's own axes, on the left of the world rotation about the world's.
void Transform::Rotate(Vector3 euler, Space space) {
  Quaternion q = Quaternion::Euler(euler);
  if (space == Space::Self)
    SetLocalRotation(localRotation_ * q);
  else
    SetRotation(q * rotation());
}

void Transform::Rotate(Vector3 axis, float degrees, Space space) {
  Quaternion q = Quaternion::AngleAxis(degrees, axis);
  if (space == Space::Self)
    SetLocalRotation(localRotation_ * q);
  else
    SetRotation(q * rotation());
}

void Transform::Translate(Vector3 delta, Space space) {
  // Self turns the delta by the object's rotation but does not scale it, so its length is in world
  // units.
  SetPosition(position() + (space == Space::Self ? rotation() * delta : delta));
}

Vector3 Transform::TransformPoint(Vector3 p) const {
  UpdateWorld();
  return worldPosition_ + worldRotation_ * Vector3::Scale(worldScale_, p);
}

// Undoes TransformPoint in reverse order: position, rotation, then scale. An axis with zero scale
// answers 0.
Vector3 Transform::InverseTransformPoint(Vector3 p) const {
  UpdateWorld();
  Vector3 l = Quaternion::Inverse(worldRotation_) * (p - worldPosition_);
  Vector3 s = worldScale_;
  return {s.x != 0 ? l.x / s.x : 0, s.y != 0 ? l.y / s.y : 0, s.z != 0 ? l.z / s.z : 0};
}

Matrix4x4 Transform::localToWorldMatrix() const {
  UpdateWorld();
  return Matrix4x4::TRS(worldPosition_, worldRotation_, worldScale_);
}

Transform* Transform::root() {
  Transform* t = this;
  while (t->parent_) t = t->parent_;
  return t;
}

// Relinks the node and carries its subtree into the new parent's scene. With `worldPositionStays`
// the world position and rotation are restored; the local scale is kept, so the world scale may
// change with the parent.
void Transform::SetParent(Transform* parent, bool worldPositionStays) {
  if (parent == parent_) return;
  // Walks up from the new parent; meeting this node, also when it is the parent itself, would
  // close a loop that the recursive walks never leave.
  for (Transform* p = parent; p; p = p->parent_)
    if (p == this) {
      Debug::LogError("SetParent: '", name(), "' cannot become a child of its own descendant");
      return;
    }
  // Read before relinking, since both are computed through the current parent.
  Vector3 wp = position();
  Quaternion wr = rotation();
  GameObject* go = gameObject();
  if (parent_) {
    std::erase(parent_->children_, this);
  } else if (go->scene_) {
    // A node is listed either among its parent's children or among its scene's roots, so it leaves
    // one list before joining the other.
    std::erase(go->scene_->roots_, go);
  }
  parent_ = parent;
  if (parent_) {
    parent_->children_.push_back(this);
    Scene* s = parent_->gameObject()->scene_;
    std::vector<Transform*> stack{this};
    while (!stack.empty()) {
      Transform* t = stack.back();
      stack.pop_back();
      t->gameObject()->scene_ = s;
      for (Transform* c : t->children_) stack.push_back(c);
    }
  } else if (go->scene_) {
    // A detached node becomes a root of the scene it was already in.
    go->scene_->roots_.push_back(go);
  }
  dirty_ = false;
  MarkDirty();
  if (worldPositionStays) {
    SetRotation(wr);
    SetPosition(wp);
  }
  // Comes last, so callbacks set off by the change of active state see the new parent and final
  // pose.
  go->PropagateActive(parent_ ? parent_->gameObject()->activeInHierarchy() : true);
}

// A root answers 0, whatever its place in the scene's root list.
int Transform::GetSiblingIndex() const {
  if (!parent_) return 0;
  auto it = std::find(parent_->children_.begin(), parent_->children_.end(), this);
  return int(it - parent_->children_.begin());
}

// Follows child names one level per step and gives null at the first step without a match. Among
// children of the same name the first is taken, with no return to try the others. An empty path
// yields this transform.
Transform* Transform::Find(std::string_view path) const {
  const Transform* t = this;
  while (!path.empty()) {
    size_t cut = path.find('/');
    std::string_view step = path.substr(0, cut);
    path = cut == std::string_view::npos ? std::string_view{} : path.substr(cut + 1);
    // Empty steps are skipped, so "A//B" and "A/B/" both mean "A/B".
    if (step.empty()) continue;
    const Transform* next = nullptr;
    for (Transform* c : t->children_)
      if (c->gameObject()->name == step) {
        next = c;
        break;
      }
    if (!next) return nullptr;
    t = next;
  }
  return const_cast<Transform*>(t);
}

// A transform counts as a child of itself, since the walk starts at this node.
bool Transform::IsChildOf(const Transform* t) const {
  for (const Transform* p = this; p; p = p->parent_)
    if (p == t) return true;
  return false;
}

}  // namespace endzone
