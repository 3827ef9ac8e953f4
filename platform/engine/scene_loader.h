// Reads a scene file (and the prefabs it names) into inert objects of a scene.
// The engine wakes them once the whole file has been read and every
// reference resolved. The format is in docs/scene-format.md.
#pragma once

#include "platform/engine.h"

#include <memory>
#include <unordered_map>

namespace endzone {

class JsonDocument;

class SceneLoader {
 public:
  // Objects one scene file may make with its prefabs: the largest level makes
  // about 1150. Past it, a file of prefabs placing prefabs would make millions.
  static constexpr int kMaxObjects = 10000;

  SceneLoader(Engine& engine, Scene& scene);
  ~SceneLoader();

  // False with "file:line: what is wrong" in `error`.
  bool Load(const std::string& relativePath, std::string* error);
  // Builds one prefab instance as a root of the scene; nullptr on error.
  GameObject* LoadPrefab(std::string_view prefabName, std::string* error);

 private:
  struct Scope {
    std::unordered_map<std::string, GameObject*> ids;
  };
  struct Pending {
    const JsonDocument* doc;
    const Json* at;
    Scope* scope;
    std::string ref;
    std::function<std::string(GameObject*)> set;
    std::string context;
  };
  class Reader;

  const JsonDocument& Open(const std::string& relativePath);
  GameObject* Build(const JsonDocument& doc, const Json& obj, Transform* parent, Scope& scope, int depth);
  void ApplyObjectKeys(const JsonDocument& doc, const Json& obj, GameObject* go, Scope& scope, bool isPrefabInstance,
                       int depth);
  void AddComponents(const JsonDocument& doc, const Json& list, GameObject* go, Scope& scope);
  void SetFields(const JsonDocument& doc, const Json& fields, Component* c, Scope& scope, bool skipReserved);
  void ApplyOverrides(const JsonDocument& doc, const Json& overrides, GameObject* root, Scope& scope);
  void ResolveAll();
  static void ComputeActive(GameObject* go, bool parentActive);
  std::string PlacedAt() const;

  Engine& engine_;
  Scene& scene_;
  std::vector<std::unique_ptr<JsonDocument>> docs_;
  std::unordered_map<std::string, const JsonDocument*> opened_;  // by relative path
  std::vector<std::unique_ptr<Scope>> scopes_;
  std::vector<Pending> pending_;
  std::vector<std::string> prefabStack_;
  std::vector<std::string> placedAt_;  // file:line of each prefab placement being built
  std::vector<GameObject*> roots_;
  std::vector<GameObject*> created_;
  std::unordered_map<const TypeInfo*, int> counts_;  // of the types with a limit
};

// Builds a prefab into the active scene at run time and wakes it.
GameObject* InstantiatePrefab(std::string_view prefabName, Vector3 position, Quaternion rotation,
                              Transform* parent = nullptr);

}  // namespace endzone
