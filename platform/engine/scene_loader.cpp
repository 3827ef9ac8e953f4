/*
 * Builds a tree of game objects from a JSON scene or from one prefab. Load and LoadPrefab both run
 * Build, which makes an object, applies its keys and components and recurses into children and
 * prefabs. References met on the way are queued, ResolveAll links them once the ids are known, and
 * ComputeActive settles the active flags last. Errors at any depth are thrown as LoadFailure and
 * reach the caller as text. The loader owns the documents and id scopes, since the queue points
 * into them. InstantiatePrefab runs this on the active scene and activates the new components
 * after placing the object.
 */
#include "platform/engine/scene_loader.h"

#include <algorithm>
#include <cmath>
#include <typeindex>
#include <unordered_set>

#include "platform/json.h"
#include "platform/registration.h"

namespace endzone {
namespace {

// Carries a finished message, place included, up to Load or LoadPrefab, which turn it into their
// error text. Build catches it on the way when a prefab cannot be opened, to add where that prefab
// was placed.
struct LoadFailure {
  std::string message;
};

// Build refuses a key that is not listed here, so a key newly handled in ApplyObjectKeys must be
// added too.
const char* const kObjectKeys[] = {"id",       "name",  "tag",        "layer",    "active", "position",
                                   "rotation", "scale", "components", "children", "prefab", "overrides"};

// The largest field reaches a few hundred units; past this an object is lost
// from play, which is almost always a typo in the file.
constexpr float kWorldReach = 1000.0f;

// A component's vector past this: no screen or field is so large.
constexpr float kFieldReach = 100000.0f;

void WarnIfBeyond(const JsonDocument& doc, const Json& at, const char* what, Vector3 v, float reach = kWorldReach) {
  // The largest single part counts, not the length: (900, 900, 0) passes a reach of 1000. Past the
  // reach this warns and no more; the value still stands.
  const float m = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
  if (m > reach)
    Debug::LogWarning(doc.Where(at), ": \"", what, "\" ", m, " is beyond the world (", reach,
                      reach == kWorldReach ? "); the object is far from play" : "); it is almost surely a typo");
}

bool IsObjectKey(std::string_view k) {
  return std::find(std::begin(kObjectKeys), std::end(kObjectKeys), k) != std::end(kObjectKeys);
}

}  // namespace

class SceneLoader::Reader final : public FieldReader {
 public:
  // `context` names what is being read ("Probe.speed: ") in every error.
  Reader(SceneLoader& loader, const JsonDocument& doc, Scope& scope, std::string context = {})
      : loader_(loader), doc_(doc), scope_(scope), context_(std::move(context)) {}
  [[noreturn]] void Fail(const Json& at, const std::string& message) override {
    throw LoadFailure{doc_.Where(at) + ": " + context_ + message};
  }
  void ResolveLater(const Json& at, std::string ref, std::function<std::string(GameObject*)> set) override {
    // The queue takes addresses, not copies, of the document, the JSON value and the scope, so all
    // three must live until ResolveAll. The context is copied, as the Reader is gone by then.
    loader_.pending_.push_back(Pending{&doc_, &at, &scope_, std::move(ref), std::move(set), context_});
  }

 private:
  SceneLoader& loader_;
  const JsonDocument& doc_;
  Scope& scope_;
  std::string context_;
};

SceneLoader::SceneLoader(Engine& engine, Scene& scene) : engine_(engine), scene_(scene) {}
SceneLoader::~SceneLoader() = default;

// Read once per load: a level places the same prefab a dozen times, and
// parsing it again for each was a third of loading the level.
const JsonDocument& SceneLoader::Open(const std::string& relativePath) {
  if (auto it = opened_.find(relativePath); it != opened_.end()) return *it->second;
  auto doc = std::make_unique<JsonDocument>();
  std::string error;
  // Once a run per file, in the log only: what a run read, for the fuzzer
  // to know a changed file was played.
  static std::unordered_set<std::string> told;
  if (told.insert(relativePath).second) Debug::Log("Read ", relativePath);
  if (!doc->Load(engine_.ContentPath(relativePath), relativePath, &error)) throw LoadFailure{error};
  // docs_ owns the document and opened_ points at it. The unique_ptr keeps its address fixed as
  // docs_ grows, which the queued references rely on.
  docs_.push_back(std::move(doc));
  opened_.emplace(relativePath, docs_.back().get());
  return *docs_.back();
}

bool SceneLoader::Load(const std::string& relativePath, std::string* error) {
  try {
    const JsonDocument& doc = Open(relativePath);
    const Json& root = doc.root();
    if (!root.is_object()) throw LoadFailure{doc.Where(root) + ": a scene file holds an object {\"objects\": [...]}"};
    for (const auto& [k, v] : root.items())
      if (k != "objects") throw LoadFailure{doc.Where(v) + ": unknown scene key \"" + k + "\""};
    // The contains test goes first, because operator[] on a const object needs the key to exist.
    if (!root.contains("objects") || !root["objects"].is_array())
      throw LoadFailure{doc.Where(root) + ": the scene has no \"objects\" list"};
    scopes_.push_back(std::make_unique<Scope>());
    // Objects written in this file share one id scope; each prefab placed gets its own in Build.
    Scope& scope = *scopes_.back();
    for (const Json& obj : root["objects"]) roots_.push_back(Build(doc, obj, nullptr, scope, 0));
    ResolveAll();
    for (GameObject* r : roots_) ComputeActive(r, true);
    return true;
  } catch (const LoadFailure& f) {
    *error = f.message;
    return false;
  }
}

GameObject* SceneLoader::LoadPrefab(std::string_view prefabName, std::string* error) {
  try {
    scopes_.push_back(std::make_unique<Scope>());
    // A one-object document {"prefab": name} sends the request through Build, with the same name
    // checks and limits as a prefab placed in a scene file.
    Json instance = Json::object();
    instance["prefab"] = std::string(prefabName);
    JsonDocument& holder = *docs_.emplace_back(std::make_unique<JsonDocument>());
    std::string e;
    holder.Parse(instance.dump(), "prefab '" + std::string(prefabName) + "'", &e);
    GameObject* go = Build(holder, holder.root(), nullptr, *scopes_.back(), 0);
    roots_.push_back(go);
    ResolveAll();
    ComputeActive(go, true);
    return go;
  } catch (const LoadFailure& f) {
    *error = f.message;
    // Nothing of it woke; take the pieces away quietly.
    for (GameObject* go : created_)
      if (!go->transform()->parent()) Object::Destroy(go);
    return nullptr;
  }
}

// Where the scene file placed the prefab the loader is inside, for a limit's line.
std::string SceneLoader::PlacedAt() const {
  // The front is the outermost placement: if A places B and B places C, this names the place of A.
  return placedAt_.empty() ? std::string() : " (the one past it placed at " + placedAt_.front() + ")";
}

void SceneLoader::ComputeActive(GameObject* go, bool parentActive) {
  // A child needs its parent's finished result, so this walks from the top down. An object active
  // in itself under an inactive parent comes out inactive, while its activeSelf_ is left alone.
  go->activeInHierarchy_ = parentActive && go->activeSelf_;
  for (int i = 0; i < go->transform()->childCount(); ++i)
    ComputeActive(go->transform()->GetChild(i)->gameObject(), go->activeInHierarchy_);
}

GameObject* SceneLoader::Build(const JsonDocument& doc, const Json& obj, Transform* parent, Scope& scope, int depth) {
  if (!obj.is_object()) throw LoadFailure{doc.Where(obj) + ": an object description must be {...}"};
  for (const auto& [k, v] : obj.items())
    if (!IsObjectKey(k)) throw LoadFailure{doc.Where(v) + ": unknown object key \"" + k + "\""};
  // Children and prefabs both add a level: a prefab placed by a scene root has its own root at
  // depth 1 and that object's children at 2. Depth 64 is still accepted.
  if (depth > 64) throw LoadFailure{doc.Where(obj) + ": objects are nested too deeply"};

  GameObject* go = nullptr;
  if (obj.contains("prefab")) {
    const Json& p = obj["prefab"];
    if (!p.is_string()) throw LoadFailure{doc.Where(p) + ": \"prefab\" names a file in scenes/prefabs/"};
    std::string name = p.get<std::string>();
    // The name becomes part of a path, so ".." and a leading "/" are refused. A slash inside is
    // allowed: "a/b" reads scenes/prefabs/a/b.json.
    if (name.empty() || name.find("..") != std::string::npos || name.front() == '/')
      throw LoadFailure{doc.Where(p) + ": \"" + name + "\" is not a prefab name"};
    // prefabStack_ holds the prefabs now being built, so A placing B placing A stops at the second
    // A instead of recursing. The same prefab placed twice side by side passes, since its name is
    // popped after each build.
    if (std::find(prefabStack_.begin(), prefabStack_.end(), name) != prefabStack_.end())
      throw LoadFailure{doc.Where(p) + ": prefab \"" + name + "\" contains itself"};
    std::string path = "scenes/prefabs/" + name + ".json";
    const JsonDocument* pdoc = nullptr;
    try {
      pdoc = &Open(path);
    } catch (const LoadFailure& f) {
      throw LoadFailure{doc.Where(p) + ": prefab \"" + name + "\": " + f.message};
    }
    prefabStack_.push_back(name);
    placedAt_.push_back(doc.Where(p));
    // A fresh scope per placement lets two copies of a prefab use the same ids, and keeps the
    // prefab's references to its own objects.
    scopes_.push_back(std::make_unique<Scope>());
    go = Build(*pdoc, pdoc->root(), parent, *scopes_.back(), depth + 1);
    placedAt_.pop_back();
    prefabStack_.pop_back();
    // Runs after the prefab's own keys, so the instance's values replace them. The outer scope is
    // passed because the instance's id belongs to the file that places it.
    ApplyObjectKeys(doc, obj, go, scope, true, depth);
  } else {
    std::string name = "GameObject";
    if (obj.contains("name")) {
      if (!obj["name"].is_string()) throw LoadFailure{doc.Where(obj["name"]) + ": \"name\" must be a string"};
      name = obj["name"].get<std::string>();
    }
    // Checked before the object is made. created_ counts objects from prefabs too, so one loader
    // can make exactly kMaxObjects.
    if (created_.size() >= size_t(kMaxObjects))
      throw LoadFailure{doc.Where(obj) + ": the scene makes more than " + std::to_string(kMaxObjects) +
                        " objects with its prefabs" + PlacedAt() + "; it is left out"};
    go = engine_.NewObject(name, parent ? nullptr : &scene_);
    // Recorded at once, so that LoadPrefab can find it if a later key fails.
    created_.push_back(go);
    if (parent) go->transform()->SetParent(parent, false);
    ApplyObjectKeys(doc, obj, go, scope, false, depth);
  }
  return go;
}

// An absent key leaves the object as it is, which keeps a prefab's value where the instance names
// none. Overrides come last, so their paths can also reach children that the instance adds itself.
void SceneLoader::ApplyObjectKeys(const JsonDocument& doc, const Json& obj, GameObject* go, Scope& scope,
                                  bool isPrefabInstance, int depth) {
  Reader r(*this, doc, scope);
  if (obj.contains("id")) {
    const Json& id = obj["id"];
    if (!id.is_string() || id.get<std::string>().empty()) r.Fail(id, "\"id\" must be a non-empty string");
    std::string key = id.get<std::string>();
    // ResolveAll cuts a reference at its first '/', so an id holding one could not be found.
    if (key.find('/') != std::string::npos) r.Fail(id, "an id cannot contain '/'");
    if (!scope.ids.emplace(key, go).second) r.Fail(id, "the id \"" + key + "\" is used twice");
  }
  if (isPrefabInstance && obj.contains("name")) {
    if (!obj["name"].is_string()) r.Fail(obj["name"], "\"name\" must be a string");
    go->name = obj["name"].get<std::string>();
  }
  if (obj.contains("tag")) {
    if (!obj["tag"].is_string()) r.Fail(obj["tag"], "\"tag\" must be a string");
    go->tag = obj["tag"].get<std::string>();
  }
  if (obj.contains("layer")) {
    const Json& l = obj["layer"];
    // Compared at 64 bits before the narrowing: 4294967301 would become 5 as an int and pass.
    if (!l.is_number_integer() || l.get<int64_t>() < 0 || l.get<int64_t>() > 31) r.Fail(l, "\"layer\" must be 0..31");
    go->layer_ = l.get<int>();
  }
  if (obj.contains("active")) {
    if (!obj["active"].is_boolean()) r.Fail(obj["active"], "\"active\" must be true or false");
    go->activeSelf_ = obj["active"].get<bool>();
  }
  Transform* t = go->transform();
  if (obj.contains("position")) {
    Vector3 p;
    FieldCodec<Vector3>::Read(obj["position"], p, r);
    WarnIfBeyond(doc, obj["position"], "position", p);
    t->SetLocalPosition(p);
  }
  if (obj.contains("rotation")) {
    Quaternion q;
    FieldCodec<Quaternion>::Read(obj["rotation"], q, r);
    t->SetLocalRotation(q);
  }
  if (obj.contains("scale")) {
    Vector3 s;
    FieldCodec<Vector3>::Read(obj["scale"], s, r);
    WarnIfBeyond(doc, obj["scale"], "scale", s);
    t->SetLocalScale(s);
  }
  if (obj.contains("components")) AddComponents(doc, obj["components"], go, scope);
  if (obj.contains("children")) {
    const Json& kids = obj["children"];
    if (!kids.is_array()) r.Fail(kids, "\"children\" must be a list");
    for (const Json& k : kids) Build(doc, k, t, scope, depth + 1);
  }
  if (obj.contains("overrides")) {
    if (!isPrefabInstance) r.Fail(obj["overrides"], "\"overrides\" belongs to a prefab instance");
    ApplyOverrides(doc, obj["overrides"], go, scope);
  }
}

void SceneLoader::AddComponents(const JsonDocument& doc, const Json& list, GameObject* go, Scope& scope) {
  Reader r(*this, doc, scope);
  if (!list.is_array()) r.Fail(list, "\"components\" must be a list");
  for (const Json& c : list) {
    if (!c.is_object()) r.Fail(c, "a component is {\"type\": \"Name\", fields...}");
    if (!c.contains("type") || !c["type"].is_string()) r.Fail(c, "a component needs \"type\"");
    std::string typeName = c["type"].get<std::string>();
    const TypeInfo* type = Registry::Find(typeName);
    if (!type || !type->create) r.Fail(c["type"], "unknown component type \"" + typeName + "\"");
    if (typeName == "Transform") r.Fail(c["type"], "every object has its Transform already");
    // Counted across the whole load, prefabs included, and before the comparison: with a limit of
    // 2, the third brings the count to 3 and fails. Types without a limit are not counted.
    if (type->maxPerScene > 0 && ++counts_[type] > type->maxPerScene)
      r.Fail(c["type"], "the scene holds more than " + std::to_string(type->maxPerScene) + " " + typeName + " (" +
                            type->countedAs + ") with its prefabs" + PlacedAt() + "; it is left out");
    Component* comp = go->AddComponent(*type);
    if (c.contains("enabled")) {
      if (!c["enabled"].is_boolean()) r.Fail(c["enabled"], "\"enabled\" must be true or false");
      comp->enabled_ = c["enabled"].get<bool>();
    }
    SetFields(doc, c, comp, scope, true);
  }
}

void SceneLoader::SetFields(const JsonDocument& doc, const Json& fields, Component* c, Scope& scope,
                            bool skipReserved) {
  Reader r(*this, doc, scope);
  const TypeInfo* type = c->typeInfo();
  for (const auto& [k, v] : fields.items()) {
    // A component entry carries type and enabled beside its fields, and AddComponents has dealt
    // with both. Overrides pass skipReserved as false: enabled is then set below, and type is
    // looked up like a field.
    if (skipReserved && (k == "type" || k == "enabled")) continue;
    if (!skipReserved && k == "enabled") {
      if (!v.is_boolean()) r.Fail(v, "\"enabled\" must be true or false");
      c->enabled_ = v.get<bool>();
      continue;
    }
    const FieldInfo* f = type->FindField(k);
    if (!f) r.Fail(v, type->name + " has no field \"" + k + "\"");
    // Each field has its own reader, so an error found as late as ResolveAll still names the
    // field.
    Reader fieldReader(*this, doc, scope, type->name + "." + k + ": ");
    f->read(c, v, fieldReader);
    // A vector no field or screen reaches (a canvas is a few thousand pixels
    // wide, the field a few hundred units) is almost always a typo.
    if (f->type == std::type_index(typeid(Vector2))) {
      // Read back from the component after the codec has stored it. The cast from void* relies on
      // the type comparison just above.
      const Vector2 p = *static_cast<const Vector2*>(f->address(c));
      WarnIfBeyond(doc, v, (type->name + "." + k).c_str(), Vector3{p.x, p.y, 0}, kFieldReach);
    } else if (f->type == std::type_index(typeid(Vector3))) {
      WarnIfBeyond(doc, v, (type->name + "." + k).c_str(), *static_cast<const Vector3*>(f->address(c)), kFieldReach);
    }
  }
}

void SceneLoader::ApplyOverrides(const JsonDocument& doc, const Json& overrides, GameObject* root, Scope& scope) {
  Reader r(*this, doc, scope);
  if (!overrides.is_object()) r.Fail(overrides, "\"overrides\" is {\"child/path\": {\"Type\": {fields}}}");
  for (const auto& [path, byType] : overrides.items()) {
    // An empty path means the instance's root object itself.
    Transform* t = path.empty() ? root->transform() : root->transform()->Find(path);
    if (!t) r.Fail(byType, "the prefab has no child \"" + path + "\"");
    if (!byType.is_object()) r.Fail(byType, "an override is {\"Type\": {fields}}");
    for (const auto& [typeName, fields] : byType.items()) {
      const TypeInfo* type = Registry::Find(typeName);
      if (!type) r.Fail(fields, "unknown component type \"" + typeName + "\"");
      Component* target = nullptr;
      // The match is on the exact type, so naming a base does not reach a derived component; of
      // several with the same type, the first is taken.
      for (const auto& comp : t->gameObject()->components())
        if (comp->typeInfo() == type) {
          target = comp.get();
          break;
        }
      if (!target) r.Fail(fields, "\"" + t->gameObject()->name + "\" has no " + typeName + " to override");
      if (!fields.is_object()) r.Fail(fields, "override fields are {\"field\": value}");
      // The scope is that of the file placing the prefab, so a reference in an override names ids
      // there, not ids inside the prefab.
      SetFields(doc, fields, target, scope, false);
    }
  }
}

void SceneLoader::ResolveAll() {
  // Index loop: nothing adds while resolving, but keep it safe.
  for (size_t i = 0; i < pending_.size(); ++i) {
    Pending& p = pending_[i];
    const std::string& ref = p.ref;
    // For "door/hinge/pin" cut is 4: the id is "door" and the child path "hinge/pin". Without a
    // slash cut is npos, and substr takes the whole text as the id.
    size_t cut = ref.find('/');
    std::string id = ref.substr(0, cut);
    auto it = p.scope->ids.find(id);
    const std::string where = p.doc->Where(*p.at) + ": " + p.context;
    if (it == p.scope->ids.end()) throw LoadFailure{where + "no object with the id \"" + id + "\""};
    GameObject* go = it->second;
    if (cut != std::string::npos) {
      Transform* t = go->transform()->Find(std::string_view(ref).substr(cut + 1));
      if (!t) throw LoadFailure{where + "\"" + id + "\" has no child \"" + ref.substr(cut + 1) + "\""};
      go = t->gameObject();
    }
    // The setter can still refuse the object it is given; a text from it ends the load like an
    // unknown id.
    std::string err = p.set(go);
    if (!err.empty()) throw LoadFailure{where + err};
  }
  pending_.clear();
}

GameObject* InstantiatePrefab(std::string_view prefabName, Vector3 position, Quaternion rotation, Transform* parent) {
  Engine& e = Engine::Get();
  Scene& scene = e.activeScene();
  // The prefab's components are taken to be those added past this point: with 40 live before and
  // 43 after, entries 40 to 42.
  size_t firstComponent = e.liveComponents().size();
  std::string error;
  e.SetLoading(true);
  GameObject* go = nullptr;
  {
    SceneLoader loader(e, scene);
    go = loader.LoadPrefab(prefabName, &error);
  }
  e.SetLoading(false);
  if (!go) {
    Debug::LogError(error);
    return nullptr;
  }
  // Position and parent are set before activation, so code run by ActivateComponent finds the
  // object already in place.
  go->transform()->SetPositionAndRotation(position, rotation);
  if (parent) go->transform()->SetParent(parent, true);
  // A copy, because activation may add components, and growing the live list could invalidate
  // iterators into it.
  std::vector<Component*> fresh(e.liveComponents().begin() + std::ptrdiff_t(firstComponent), e.liveComponents().end());
  for (Component* c : fresh)
    if (c) e.ActivateComponent(c);
  return go;
}

}  // namespace endzone
